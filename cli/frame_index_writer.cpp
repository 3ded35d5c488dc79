#include "frame_index_writer.h"

#include "failure.h"

// The indexer's private pass result, which this module's own tools may ask.
#include "indexer/index_pass_result.h"

#include <mevoaudec/activation.h>
#include <mevoaudec/bstr.h>
#include <mevoaudec/com_ptr.h>
#include <mevoaudec/indexer.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <unistd.h>

namespace mevo::cli {
namespace {

HRESULT LastPassResult(IMevoAudioIndexer* indexer)
{
    ComPtr<IMevoIndexPassResult> pass;
    HRESULT hr = E_UNEXPECTED;
    if (FAILED(indexer->QueryInterface(IID_IMevoIndexPassResult, reinterpret_cast<void**>(&pass))) || !pass ||
        FAILED(pass->GetLastPassResult(&hr)))
        return E_UNEXPECTED;
    return hr;
}

// Why a pass left no index. A pass that listed frames failed at the index;
// one that did not, at the file.
[[noreturn]] void FailPass(const std::string& path, const std::string& indexPath, HRESULT hr, bool listed)
{
    const std::string writing = "the index cannot be written to " + indexPath;
    // A file changed, deleted or replaced during its scan fails the pass
    // before the index, so whatever it listed.
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_INVALID) || hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
        Fail(path, "changed while it was indexed", hr, "index it again once nothing writes it");
    if (listed) {
        switch (hr) {
        case HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION): Fail(path, writing, hr, "that is the file itself");
        case HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED): Fail(path, writing, hr, "that is no regular file");
        case HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE): Fail(path, writing, hr, "the name is too long");
        case HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED):
            if (std::error_code ec; std::filesystem::is_directory(indexPath, ec)) Fail(path, writing, hr, "that is a folder");
            [[fallthrough]];
        default: Fail(path, writing, hr);
        }
    }
    switch (hr) {
    case HRESULT_FROM_WIN32(ERROR_INVALID_DATA):
        Fail(path, "no MPEG audio frames found", hr, "no frame header is followed by another");
    case HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED):
        Fail(path, "no MPEG audio frames found", hr, "free-format audio, whose headers give no frame length");
    case HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE):
        Fail(path, "cannot be indexed", hr, "4 GiB or more, beyond the 32-bit positions of a frame index");
    case HRESULT_FROM_WIN32(ERROR_READ_FAULT): Fail(path, "cannot be indexed", hr, "a read of it failed");
    default: Fail(path, "cannot be indexed", hr);
    }
}

// Why SetFile refused path: the indexer gives one result for every file it
// cannot open, and another for a container whose audio is not MPEG audio.
[[noreturn]] void FailOpen(const std::string& path, HRESULT hr)
{
    if (hr == E_INVALIDARG) Fail(path, "cannot be indexed", hr, "its audio stream is not MPEG audio");
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (std::filesystem::is_directory(status)) Fail(path, "cannot open", hr, "that is a folder");
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        Fail(path, "cannot open", hr, "that is no regular file");
    if (hr != E_FAIL || !std::filesystem::exists(status)) Fail(path, "cannot open", hr);
    if (::access(path.c_str(), R_OK) != 0) Fail(path, "cannot open", hr, "permission denied");
    // A container the media-file parser opens without a stream it can describe.
    Fail(path, "cannot open", hr, "no audio stream can be read from it");
}

}  // namespace

std::string WriteFrameIndex(const std::string& path, const std::string& indexPath,
                            const std::function<void(unsigned)>& progress, const std::function<bool()>& cancelled)
{
    ComPtr<IMevoAudioIndexer> indexer;
    Check(CoCreateInstance(CLSID_MevoAudioIndexer, nullptr, CLSCTX_ALL, &indexer), path, "the audio indexer cannot be created");
    if (const HRESULT hr = indexer->SetFile(ComponentPath(path).Get()); FAILED(hr)) FailOpen(path, hr);
    Check(indexer->SetIndexFile(ComponentPath(indexPath).Get()), indexer.Get(), path, "cannot use the index path");
    Check(indexer->StartIndexing(), indexer.Get(), path, "cannot start indexing");
    // The indexer is a worker of its own; a host polls it.
    unsigned shown = 0;
    for (LONG percent = 0; indexer->GetProgress(&percent) == S_OK;) {
        if (cancelled()) {
            indexer->CancelIndexing();
            Fail(path, "interrupted", E_ABORT, "the pass was cancelled");
        }
        if (percent > LONG(shown)) {
            progress(unsigned(percent) - shown);
            shown = unsigned(percent);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    CBstr text;
    const bool listed = indexer->GetFileDetails(&text) == S_OK;
    if (const HRESULT hr = LastPassResult(indexer.Get()); hr != S_OK) FailPass(path, indexPath, hr, listed);
    if (shown < 100) progress(100 - shown);
    const std::string lines = text.Utf8();
    std::string details;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i] != '\r' || i + 1 == lines.size() || lines[i + 1] != '\n') details += lines[i];
    return details + "\n";
}

}  // namespace mevo::cli
