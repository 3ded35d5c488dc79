// CMevoAudioIndexer: examines an MPEG audio file and writes its frame index
// file on a worker thread of its own, one pass at a time, with pause, cancel
// and progress. The source is read only through the read-ahead reader.
#pragma once

#include <mevoaudec/com_ptr.h>
#include <mevoaudec/indexer.h>
#include <mevoaudec/media_file_parser.h>

#include "frame/com_object.h"
#include "indexer/index_pass_result.h"
#include "indexer/index_scan.h"
#include "indexer/read_ahead_file.h"
#include "module/mevoaudec_module.h"
#include "platform/sync.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

class CMevoAudioIndexer : public mevo::CComObjectRoot, public IMevoAudioIndexer, public IMevoIndexPassResult {
public:
    using ModuleType = CMevoAuDecModule;
    using Interfaces = mevo::InterfaceList<IMevoAudioIndexer, IMevoIndexPassResult>;

    CMevoAudioIndexer() = default;
    CMevoAudioIndexer(const CMevoAudioIndexer&) = delete;
    CMevoAudioIndexer& operator=(const CMevoAudioIndexer&) = delete;

    // Creates the reader and its media-file parser; no parser, no object.
    HRESULT FinalConstruct();
    // Cancels a pass still busy, which removes its unfinished index.
    void FinalRelease();

    STDMETHODIMP SetFile(BSTR bstrFilePath) override;
    STDMETHODIMP SetIndexFile(BSTR bstrIndexFilePath) override;
    STDMETHODIMP StartIndexing() override;
    STDMETHODIMP PauseIndexing(LONG bPause) override;
    STDMETHODIMP CancelIndexing() override;
    STDMETHODIMP GetProgress(LONG* pPercent) override;
    STDMETHODIMP GetFileDetails(BSTR* bstrInfo) override;
    STDMETHODIMP CloseFile() override;

    STDMETHODIMP GetLastPassResult(HRESULT* phr) override;

private:
    class CPassSource;

    bool IsBusy() const { return m_running && !m_done; }
    // The indexing worker's body: one pass over range of the source as start
    // describes it (nothing: it could not be examined).
    DWORD RunPass(const mevo::SIndexScanRange& range, const std::optional<mevo::FileInformation>& start);
    // The pass's scan and index; how it ended.
    HRESULT IndexPass(const mevo::SIndexScanRange& range, const std::optional<mevo::FileInformation>& start,
                      mevo::SIndexScanResult& result, bool& listed);
    // With m_passControl held, as every step below: stops a busy pass and
    // waits for its worker; the object lock is not held.
    void StopPass();
    // What CancelIndexing does.
    void CancelPass();
    // Clears the details of the last pass and the index path.
    void ClearPass();

    // Serialises starting and stopping passes, so that one worker runs and
    // one caller joins it. Taken before the object lock; the worker never
    // takes it, so a caller may wait for the worker while holding it.
    std::mutex m_passControl;
    ComPtr<IMediaFileParser> m_parser;
    std::unique_ptr<mevo::CReadAheadFile> m_reader;
    std::string m_sourcePath;
    mevo::FileInformation m_examined;        // the source when its start was examined
    std::optional<std::string> m_indexPath;  // where the next pass writes
    mevo::SIndexScanRange m_range;           // of SetFile; each pass takes a copy
    mevo::SIndexScanResult m_details;        // the last completed pass, without its positions
    std::size_t m_frameCount = 0;            // of the last completed pass
    bool m_done = false;                     // the last pass completed
    bool m_running = false;                  // a pass started and its worker has not ended
    bool m_cancelRequested = false;          // the busy pass is being stopped
    HRESULT m_passResult = E_PENDING;        // how the last pass ended
    mevo::CWorkerThread m_worker;            // the indexing worker of the last pass
};
