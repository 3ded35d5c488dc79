#include "indexer/mevo_audio_indexer.h"

#include "indexer/file_details.h"
#include "indexer/frame_index_file.h"

#include <mevoaudec/activation.h>
#include <mevoaudec/bstr.h>

#include <algorithm>
#include <mutex>
#include <new>

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

constexpr std::uint64_t kLargestSource = std::uint64_t{1} << 32;  // index positions are 32-bit

// S_OK while path still names the file a pass started on, as it was then;
// no sharing lock keeps writers away on Linux.
HRESULT SourceUnchanged(const std::string& path, const mevo::FileInformation& start)
{
    mevo::FileInformation now;
    if (const DWORD error = mevo::GetFileInformation(path, now); error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
    const bool same = mevo::SameFile(now, start) && now.size == start.size &&
                      mevo::FileTimeValue(now.lastWriteTime) == mevo::FileTimeValue(start.lastWriteTime);
    return same ? S_OK : HRESULT_FROM_WIN32(ERROR_FILE_INVALID);
}

}  // namespace

// The scan's view of the reader, which also pauses the indexing worker
// between frames, where it holds no lock.
class CMevoAudioIndexer::CPassSource final : public mevo::IIndexScanSource {
public:
    CPassSource(mevo::CReadAheadFile& reader, mevo::CWorkerThread& worker) : m_reader(reader), m_worker(worker) {}
    std::span<const BYTE> View(std::uint64_t position) override { return m_reader.View(position); }
    bool Cancelled() override
    {
        m_worker.PausePoint();
        return m_reader.Cancelled();
    }

private:
    mevo::CReadAheadFile& m_reader;
    mevo::CWorkerThread& m_worker;
};

HRESULT CMevoAudioIndexer::FinalConstruct()
{
    try {
        m_reader = std::make_unique<mevo::CReadAheadFile>();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return CoCreateInstance(CLSID_MevoMediaFileParser, nullptr, CLSCTX_ALL, &m_parser);
}

void CMevoAudioIndexer::FinalRelease()
{
    if (!m_reader) return;
    {
        const std::lock_guard control(m_passControl);
        bool busy = false;
        {
            const Guard guard(ObjectLock());
            busy = IsBusy();
        }
        if (busy) CancelPass();
        StopPass();
        ClearPass();
    }
    m_reader.reset();
}

STDMETHODIMP CMevoAudioIndexer::SetFile(BSTR bstrFilePath)
{
    try {
        const Guard guard(ObjectLock());
        if (m_reader->IsOpen()) return S_FALSE;
        const std::string path = mevo::BstrToUtf8(bstrFilePath);
        const HRESULT hr = m_reader->Open(path, m_parser.Get(), true);
        if (FAILED(hr)) {
            // A parser left half-open by a refused file is not used again.
            ComPtr<IMediaFileParser> fresh;
            if (SUCCEEDED(CoCreateInstance(CLSID_MevoMediaFileParser, nullptr, CLSCTX_ALL, &fresh))) m_parser = std::move(fresh);
            return hr;
        }
        m_sourcePath = path;
        m_reader->FileInfo(m_examined);
        // The tags of a container are not the stream's: its stream is scanned
        // whole, and the MPEG reader, which would search the container's own
        // chunks for frames, is not asked.
        m_range = m_reader->IsChunked() ? mevo::SIndexScanRange{0, m_reader->StreamSize(), -1, false}
                                        : mevo::ExamineAudioRange(mevo::Utf8ToUtf16(path));
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

STDMETHODIMP CMevoAudioIndexer::SetIndexFile(BSTR bstrIndexFilePath)
{
    try {
        const Guard guard(ObjectLock());
        if (bstrIndexFilePath)
            m_indexPath = mevo::BstrToUtf8(bstrIndexFilePath);
        else
            m_indexPath.reset();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

STDMETHODIMP CMevoAudioIndexer::StartIndexing()
{
    // The settings are read before the lock is taken: the store may wait for
    // another process's write.
    const LONG limit = mevo::CDataRateLimiter::RegistryLimit();
    const std::lock_guard control(m_passControl);
    const Guard guard(ObjectLock());
    if (!m_reader->IsOpen()) return E_FAIL;
    if (IsBusy()) return E_PENDING;
    // The last pass's worker has set its marks and takes no lock any more;
    // let it end before the next starts.
    m_worker.Join();
    m_running = true;
    m_done = false;
    m_cancelRequested = false;
    m_passResult = E_PENDING;
    // The pass is of the file as it is now: its index records this size and
    // time, and is not written when they, or the file a path names, change.
    std::optional<mevo::FileInformation> start;
    if (mevo::FileInformation now; m_reader->FileInfo(now)) start = now;
    // A file changed since it was examined is examined again, and what an
    // earlier pass read of it is no longer its bytes.
    const bool changed = !start || start->size != m_examined.size ||
                         mevo::FileTimeValue(start->lastWriteTime) != mevo::FileTimeValue(m_examined.lastWriteTime);
    if (changed && start) {
        if (!m_reader->IsChunked()) {
            const std::int64_t firstFrame = m_range.firstFrame;
            m_range = mevo::ExamineAudioRange(mevo::Utf8ToUtf16(m_sourcePath));
            if (firstFrame < 0) m_range.firstFrame = -1;
        }
        m_examined = *start;
        m_reader->BeginPass(start->size);
    } else {
        m_reader->BeginPass();
    }
    // A pause ends with its pass, also one asked for as the pass ended.
    m_reader->Resume();
    m_worker.Resume();
    m_reader->Limiter().ResetLimit(limit);
    m_reader->SetProgress(0);
    if (FAILED(m_worker.Start([this, range = m_range, start] { return RunPass(range, start); }, mevo::ThreadPriority::Normal)))
        return E_UNEXPECTED;
    return S_OK;
}

HRESULT CMevoAudioIndexer::IndexPass(const mevo::SIndexScanRange& range, const std::optional<mevo::FileInformation>& start,
                                     mevo::SIndexScanResult& result, bool& listed)
{
    listed = false;
    if (!start) return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
    if (start->size >= kLargestSource) return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    CPassSource source(*m_reader, m_worker);
    result = mevo::ScanIndexFrames(source, range);
    if (result.cancelled || m_reader->Cancelled()) return E_ABORT;
    // A read that failed fails the pass: the frames after it are unknown.
    if (m_reader->ReadFailed()) return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
    // So does a source changed, deleted or replaced during the scan: the
    // frames listed may be of no file at all.
    if (const HRESULT hr = SourceUnchanged(m_sourcePath, *start); hr != S_OK) return hr;
    listed = true;
    if (result.positions.empty()) return HRESULT_FROM_WIN32(result.freeFormat ? ERROR_NOT_SUPPORTED : ERROR_INVALID_DATA);
    // Positions of a container's stream are positions in its file.
    for (DWORD& position : result.positions) {
        const std::optional<std::uint64_t> filePosition = m_reader->FilePosition(position);
        if (!filePosition || *filePosition >= kLargestSource) return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
        position = static_cast<DWORD>(*filePosition);
    }
    std::optional<std::string> indexPath;
    {
        const Guard guard(ObjectLock());
        indexPath = m_indexPath;
    }
    if (!indexPath) return S_FALSE;
    return mevo::CFrameIndexFile::Write(*indexPath, m_sourcePath, *start, mevo::IndexFormatOf(result),
                                        static_cast<DWORD>(result.positions.size()), result.positions.data());
}

DWORD CMevoAudioIndexer::RunPass(const mevo::SIndexScanRange& range, const std::optional<mevo::FileInformation>& start)
{
    mevo::SIndexScanResult result;
    bool listed = false;
    HRESULT hr = E_FAIL;
    try {
        hr = IndexPass(range, start, result, listed);
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
        listed = false;
    }
    const Guard guard(ObjectLock());
    m_passResult = hr;
    if (listed) {
        m_frameCount = result.positions.size();
        result.positions = {};
        m_details = std::move(result);
        m_indexPath.reset();  // the finished index is no longer the pass's to remove
        m_reader->SetProgress(100);
        m_done = true;
    }
    m_running = false;
    return 0;
}

STDMETHODIMP CMevoAudioIndexer::GetLastPassResult(HRESULT* phr)
{
    if (!phr) return E_POINTER;
    const Guard guard(ObjectLock());
    *phr = IsBusy() ? E_PENDING : m_passResult;
    return S_OK;
}

STDMETHODIMP CMevoAudioIndexer::PauseIndexing(LONG bPause)
{
    const Guard guard(ObjectLock());
    // A pass being cancelled is ending: a pause now would hold the worker
    // that the cancel waits for.
    if (!IsBusy() || m_cancelRequested) return E_PENDING;
    if (bPause) {
        m_reader->Pause();
        m_worker.Pause();
    } else {
        m_reader->Resume();
        m_worker.Resume();
    }
    return S_OK;
}

void CMevoAudioIndexer::StopPass()
{
    {
        const Guard guard(ObjectLock());
        if (IsBusy()) {
            m_cancelRequested = true;
            m_reader->Cancel();
        }
    }
    // Resumed once the cancel is set, so that no pause holds the worker again.
    m_reader->Resume();
    m_worker.Resume();
    m_worker.Join();
}

STDMETHODIMP CMevoAudioIndexer::CancelIndexing()
{
    const std::lock_guard control(m_passControl);
    CancelPass();
    return S_OK;
}

void CMevoAudioIndexer::CancelPass()
{
    StopPass();
    std::optional<std::string> indexPath;
    std::string sourcePath;
    {
        const Guard guard(ObjectLock());
        if (IsBusy()) m_passResult = E_ABORT;  // a pass whose worker never started
        m_done = false;
        m_running = false;
        indexPath = m_indexPath;
        sourcePath = m_sourcePath;
    }
    if (indexPath) {
        // Whatever stands at the index path goes, unless it is the source itself.
        mevo::FileInformation index, source;
        const bool isSource = mevo::GetFileInformation(*indexPath, index) == ERROR_SUCCESS &&
                              mevo::GetFileInformation(sourcePath, source) == ERROR_SUCCESS && mevo::SameFile(index, source);
        if (!isSource && mevo::PathFileExists(*indexPath)) mevo::DeleteFile(*indexPath);
    }
    ClearPass();
}

STDMETHODIMP CMevoAudioIndexer::GetProgress(LONG* pPercent)
{
    const Guard guard(ObjectLock());
    const bool busy = IsBusy();
    // 100 only once the pass has completed: the reader is at 100 when the
    // last block is in, before the scan and the index are done.
    if (pPercent) *pPercent = std::min(m_reader->GetProgress(), m_done ? 100 : 99);
    return busy ? S_OK : S_FALSE;
}

STDMETHODIMP CMevoAudioIndexer::GetFileDetails(BSTR* bstrInfo)
{
    if (!bstrInfo) return E_POINTER;
    try {
        const Guard guard(ObjectLock());
        if (m_frameCount < 1) return E_FAIL;
        const std::u16string text = mevo::FileDetailsText(m_details, m_frameCount);
        BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        if (!b) return E_OUTOFMEMORY;
        *bstrInfo = b;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

void CMevoAudioIndexer::ClearPass()
{
    const Guard guard(ObjectLock());
    m_indexPath.reset();
    m_frameCount = 0;
    m_details = {};
    m_range.firstFrame = -1;
    m_range.startInconsistent = false;
}

STDMETHODIMP CMevoAudioIndexer::CloseFile()
{
    const std::lock_guard control(m_passControl);
    bool busy = false;
    {
        const Guard guard(ObjectLock());
        busy = IsBusy();
    }
    // The pass must not scan on while its details go.
    if (busy)
        CancelPass();
    else
        ClearPass();
    return S_OK;
}
