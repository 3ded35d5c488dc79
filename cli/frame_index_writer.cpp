#include "frame_index_writer.h"

#include "failure.h"

#include <mevoaudec/activation.h>
#include <mevoaudec/bstr.h>
#include <mevoaudec/com_ptr.h>
#include <mevoaudec/indexer.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace mevo::cli {

std::string WriteFrameIndex(const std::string& path, const std::string& indexPath,
                            const std::function<void(unsigned)>& progress, const std::function<bool()>& cancelled)
{
    ComPtr<IMevoAudioIndexer> indexer;
    Check(CoCreateInstance(CLSID_MevoAudioIndexer, nullptr, CLSCTX_ALL, &indexer), path, "the audio indexer cannot be created");
    Check(indexer->SetFile(ComponentPath(path).Get()), indexer.Get(), path, "cannot open");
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
    if (indexer->GetFileDetails(&text) != S_OK)
        Fail(path, "no MPEG audio frames found", HRESULT_FROM_WIN32(ERROR_INVALID_DATA),
             "no frame header is followed by another");
    std::error_code ec;
    if (!std::filesystem::exists(indexPath, ec)) Fail(path, "the index could not be written to " + indexPath, E_FAIL);
    if (shown < 100) progress(100 - shown);
    const std::string lines = text.Utf8();
    std::string details;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i] != '\r' || i + 1 == lines.size() || lines[i + 1] != '\n') details += lines[i];
    return details + "\n";
}

}  // namespace mevo::cli
