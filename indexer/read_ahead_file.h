// The indexer's reader of its source: it serves small reads from large
// blocks that a worker thread of its own reads ahead of need, throttled by a
// data-rate limiter. When the media-file parser describes the file, the
// stream it presents is the concatenation of the audio stream's chunks;
// otherwise it is the file itself. It also keeps the progress the indexer
// reports.
#pragma once

#include "indexer/data_rate_limiter.h"
#include "indexer/index_scan.h"
#include "platform/file.h"
#include "platform/large_buffer.h"
#include "platform/sync.h"

#include <mevoaudec/media_file_parser.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace mevo {

// The bytes the reader reads: the source file, or a stand-in in tests.
class IReadAheadSource {
public:
    virtual ~IReadAheadSource() = default;
    // Reads count bytes at position; false when the read fails or fewer come.
    virtual bool Read(std::uint64_t position, BYTE* destination, std::size_t count) = 0;
    // Bytes of the source when it was opened.
    virtual std::uint64_t Size() const = 0;
    virtual bool Information(FileInformation& info) const = 0;
};

// The plain file at path, opened for sequential reading; the Win32 error
// when it cannot be opened.
std::unique_ptr<IReadAheadSource> OpenReadAheadFileSource(const std::string& path, DWORD& error);

// The test seam: how every reader of the process opens its plain file. Tests
// that reach the reader only through an indexer created by CoCreateInstance
// install an opener that wraps OpenReadAheadFileSource's source, to hold,
// fail or count its reads; an empty opener restores the plain file. Install
// it before the files are opened. Internal: the module exports none of it.
using ReadAheadSourceOpener = std::function<std::unique_ptr<IReadAheadSource>(const std::string& path, DWORD& error)>;
void SetReadAheadSourceOpener(ReadAheadSourceOpener opener);

// One chunk of the stream in the file.
struct SReadAheadChunk {
    std::uint64_t filePosition = 0;
    std::uint32_t size = 0;
    std::uint64_t streamOffset = 0;  // sum of the sizes of the chunks before it
};

class CReadAheadFile final : public IIndexScanSource {
public:
    static constexpr std::uint32_t kBlockSize = 4 << 20;         // bytes a block holds
    static constexpr std::uint32_t kLimitedBlockSize = 256 << 10;  // while a rate limit is set

    // Starts the worker, which lives as long as the object at below-normal
    // priority.
    CReadAheadFile();
    ~CReadAheadFile();
    CReadAheadFile(const CReadAheadFile&) = delete;
    CReadAheadFile& operator=(const CReadAheadFile&) = delete;

    // Opens the file, through parser when it can open it (parser may be null).
    // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when path does not exist;
    // E_FAIL for a path that is no regular file, a parser without a usable
    // stream, or a file that cannot be opened; E_INVALIDARG when requireMp3
    // and the parser describes a stream that is not MPEG Layer 3.
    HRESULT Open(const std::string& path, IMediaFileParser* parser, bool requireMp3);
    // Opens source as the file, with the stream's chunks (none: the file itself).
    void OpenSource(std::unique_ptr<IReadAheadSource> source, std::vector<SReadAheadChunk> chunks);
    bool IsOpen() const { return m_source != nullptr; }
    std::uint64_t FileSize() const { return m_fileSize; }
    bool FileInfo(FileInformation& info) const { return m_source && m_source->Information(info); }
    bool IsChunked() const { return !m_chunks.empty(); }
    // Bytes of the stream: the sum of the chunks, else the file size.
    std::uint64_t StreamSize() const;
    // The file position of a stream position; nothing beyond the stream.
    std::optional<std::uint64_t> FilePosition(std::uint64_t streamPosition) const;

    // Reads length bytes of the stream at position: length, or fewer when
    // the chunks end first; 0 when the plain file ends first or a read fails.
    std::size_t ReadStream(BYTE* destination, std::uint64_t position, std::size_t length);
    // Reads length bytes of the file at position, waiting for the worker;
    // false when they do not all lie in the file, a read fails, or the pass
    // is cancelled.
    bool ReadAt(BYTE* destination, std::uint64_t position, std::size_t length);

    // The scan's view of the stream.
    std::span<const BYTE> View(std::uint64_t position) override;
    bool Cancelled() override;

    // A pass begins: the cancel is cleared, and so is a failed read, which
    // the new pass tries again; a read still under way for an earlier pass
    // is dropped when it arrives. changedSize, for a file that changed
    // since, drops what earlier passes read and is the file's size now.
    void BeginPass(std::optional<std::uint64_t> changedSize = std::nullopt);
    // Whether a read of this pass failed (not merely ended with the file).
    bool ReadFailed() const;
    // Ends every wait of the reader and of its limiter until BeginPass.
    void Cancel();

    int GetProgress() const;
    void SetProgress(int percent);
    void Pause() { m_worker.Pause(); }
    void Resume() { m_worker.Resume(); }
    CDataRateLimiter& Limiter() { return m_limiter; }

private:
    // The buffers of dropped blocks, which the worker reads the next blocks
    // into: filling memory already mapped costs no page faults.
    class CSpareBuffers {
    public:
        CSpareBuffers() { m_buffers.reserve(2); }  // Give runs in destructors: it must not allocate
        void Give(CLargeBuffer buffer);
        // A spare of at least capacity bytes, else a new buffer.
        CLargeBuffer Take(std::size_t capacity);

    private:
        std::mutex m_mutex;  // taken last, around nothing but the list
        std::vector<CLargeBuffer> m_buffers;
    };
    struct SBlock {
        std::uint64_t position = 0;  // of the first byte in the file
        CLargeBuffer data;           // left uninitialised: the read fills it
        std::size_t size = 0;
        // Where the buffer goes when the last holder drops the block, once
        // nothing can read it any more.
        std::shared_ptr<CSpareBuffers> spares;
        SBlock() = default;
        SBlock(const SBlock&) = delete;
        SBlock& operator=(const SBlock&) = delete;
        ~SBlock();
        std::uint64_t End() const { return position + size; }
        std::span<const BYTE> Bytes() const { return {data.Data(), size}; }
    };
    struct SRange {
        std::uint64_t position = 0;
        std::uint32_t length = 0;
        bool operator==(const SRange&) const = default;
    };

    DWORD WorkerLoop();
    // The held block with the file byte at position, waiting for the worker;
    // null when none can come. Entering the newest block asks for the next.
    std::shared_ptr<const SBlock> BlockAt(std::uint64_t position);
    // Under the lock: asks the worker for the block at position.
    void PostLocked(std::uint64_t position, std::uint32_t length);
    std::uint32_t BlockLength() const;
    // Index of the chunk with the stream byte at position; the last search's
    // chunk is tried first.
    std::optional<std::size_t> ChunkAt(std::uint64_t position);

    // Set before the worker reads and not changed while it runs; the file
    // size changes between passes, under the lock, so the worker reads it
    // under the lock.
    std::unique_ptr<IReadAheadSource> m_source;
    std::uint64_t m_fileSize = 0;
    std::vector<SReadAheadChunk> m_chunks;
    std::size_t m_chunkHint = 0;                 // the consumer's last chunk
    // Shared with the blocks, which may be dropped after the reader.
    const std::shared_ptr<CSpareBuffers> m_spares = std::make_shared<CSpareBuffers>();
    std::shared_ptr<const SBlock> m_viewBlock;   // holds the scan's last view

    mutable std::mutex m_mutex;  // guards what follows
    std::condition_variable m_wake;     // the worker: a request, or stop
    std::condition_variable m_arrived;  // the consumer: a block, a failure, cancel
    std::vector<std::shared_ptr<const SBlock>> m_blocks;  // oldest first, at most 2 after a read
    SRange m_request;                   // the last block asked for
    bool m_requestPending = false;      // not yet taken by the worker
    std::optional<SRange> m_failed;     // the last request the worker could not read
    std::uint64_t m_arrivals = 0;       // blocks and failures so far
    std::uint64_t m_pass = 0;           // counts BeginPass: a read of an earlier pass is dropped
    bool m_readFailed = false;          // a read of this pass failed
    int m_progress = 0;                 // percent of the file read
    std::atomic<bool> m_cancel{false};  // also read without the lock, once a frame
    bool m_stop = false;

    CEvent m_stopWaits{EventReset::Manual};  // ends the limiter's wait
    CDataRateLimiter m_limiter;
    CWorkerThread m_worker;  // last: it ends before the rest goes
};

}  // namespace mevo
