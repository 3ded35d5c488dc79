/*
 * Serves random and streamed reads from a small window of blocks that one worker thread fills. A
 * consumer call turns its stream position into a file position through the chunk table, then
 * BlockAt either finds a held block or posts a request and waits. WorkerLoop takes the request,
 * reads without holding m_mutex, publishes the block or the failure, and wakes the consumer. Open
 * or OpenSource has to supply the source first, and BeginPass is what makes the reader usable
 * again after Cancel.
 */
#include "indexer/read_ahead_file.h"

#include <mevoaudec/bstr.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace mevo {

namespace {

// Each Read seeks first, so calls do not depend on where the previous one stopped. The size is
// taken once, at opening, and does not follow later growth of the file.
class CPlainFileSource final : public IReadAheadSource {
public:
    CPlainFileSource(CFile file, std::uint64_t size) : m_file(std::move(file)), m_size(size) {}

    bool Read(std::uint64_t position, BYTE* destination, std::size_t count) override
    {
        if (m_file.Seek(static_cast<std::int64_t>(position), SeekOrigin::Begin) != ERROR_SUCCESS) return false;
        while (count > 0) {
            DWORD got = 0;
            // A single call takes a DWORD count, so larger requests are split into pieces of at
            // most 1 GiB; the cast can then lose no bits.
            const auto want = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
            // Success with zero bytes means the end of the file; treating it as failure also keeps
            // the loop from spinning.
            if (m_file.Read(destination, want, got) != ERROR_SUCCESS || got == 0) return false;
            destination += got;
            count -= got;
        }
        return true;
    }
    std::uint64_t Size() const override { return m_size; }
    bool Information(FileInformation& info) const override { return m_file.Information(info) == ERROR_SUCCESS; }

private:
    CFile m_file;
    const std::uint64_t m_size;
};

constexpr WORD kMpegLayer3Tag = 0x0055;

}  // namespace

namespace {

std::mutex g_openerMutex;
ReadAheadSourceOpener g_opener;  // guarded by g_openerMutex; empty: the plain file

}  // namespace

void SetReadAheadSourceOpener(ReadAheadSourceOpener opener)
{
    // Open copies the opener under the same mutex, so a change affects later opens and not one
    // that already has its copy.
    const std::lock_guard lock(g_openerMutex);
    g_opener = std::move(opener);
}

std::unique_ptr<IReadAheadSource> OpenReadAheadFileSource(const std::string& path, DWORD& error)
{
    CFile file;
    error = file.Open(path, FileAccess::Read, FileCreation::OpenExisting);
    if (error != ERROR_SUCCESS) return nullptr;
    std::uint64_t size = 0;
    error = file.Size(size);
    if (error != ERROR_SUCCESS) return nullptr;
    return std::make_unique<CPlainFileSource>(std::move(file), size);
}

// Runs on whichever thread drops the last reference, sometimes with the reader's m_mutex held
// while the worker evicts a block. spares is still null if taking the buffer threw, and then there
// is nothing to hand back.
CReadAheadFile::SBlock::~SBlock()
{
    if (spares) spares->Give(std::move(data));
}

void CReadAheadFile::CSpareBuffers::Give(CLargeBuffer buffer)
{
    // The reader holds two blocks and reads a third: more spares than two
    // would only add to that.
    const std::lock_guard lock(m_mutex);
    // A third buffer is not stored and is freed with the parameter.
    if (m_buffers.size() < 2) m_buffers.push_back(std::move(buffer));
}

CLargeBuffer CReadAheadFile::CSpareBuffers::Take(std::size_t capacity)
{
    {
        const std::lock_guard lock(m_mutex);
        for (auto i = m_buffers.begin(); i != m_buffers.end(); ++i) {
            // First fit: a 4 MiB spare can serve a 256 KiB block, but not the reverse. A block
            // therefore keeps its own size apart from the buffer's capacity.
            if (i->Capacity() < capacity) continue;
            CLargeBuffer buffer = std::move(*i);
            m_buffers.erase(i);
            return buffer;
        }
    }
    // Allocated after the lock is released; a bad_alloc from here is caught in WorkerLoop.
    return CLargeBuffer(capacity);
}

CReadAheadFile::CReadAheadFile()
{
    // Without its worker the reader can read nothing: creation fails with it.
    if (FAILED(m_worker.Start([this] { return WorkerLoop(); }, ThreadPriority::BelowNormal))) throw std::bad_alloc();
}

CReadAheadFile::~CReadAheadFile()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
        m_cancel = true;
    }
    m_stopWaits.Set();
    m_wake.notify_all();
    m_arrived.notify_all();
    // A paused worker has to run again to see m_stop; otherwise Join would wait for it for ever.
    m_worker.Resume();
    m_worker.Join();
}

HRESULT CReadAheadFile::Open(const std::string& path, IMediaFileParser* parser, bool requireMp3)
{
    if (!PathFileExists(path)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    // Directories, FIFOs and devices are no sources: reading them could wait
    // for ever or never end.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return E_FAIL;

    std::vector<SReadAheadChunk> chunks;
    if (parser) {
        const CBstr bstrPath(path);
        const auto opened = [&](HRESULT hr) {
            LONG streams = 0;
            // Only S_OK counts, so a success code such as S_FALSE is treated as not opened.
            return hr == S_OK && parser->GetStreamCount(&streams) == S_OK ? std::optional<LONG>(streams) : std::nullopt;
        };
        std::optional<LONG> streams = opened(parser->OpenAudioStream(bstrPath.Get()));
        // The general Open is the second attempt. If it fails too, chunks stays empty and the file
        // is read as it is; once either succeeds, later parser errors fail the whole call instead
        // of falling back.
        if (!streams) streams = opened(parser->Open(bstrPath.Get()));
        if (streams) {
            if (*streams < 1) return E_FAIL;
            std::array<BYTE, 18> format{};
            LONG formatSize = 0;
            if (parser->GetStreamFormat(0, format.data(), static_cast<LONG>(format.size()), &formatSize) != S_OK) return E_FAIL;
            // The tag is stored low byte first: bytes 55 00 (hex) give 0x0055. Without a parser
            // description no tag is checked, even with requireMp3.
            const auto tag = static_cast<WORD>(format[0] | (format[1] << 8));
            if (requireMp3 && tag != kMpegLayer3Tag) return E_INVALIDARG;
            LONG count = 0;
            if (parser->GetChunkCount(0, &count) != S_OK || count < 1) return E_FAIL;
            std::uint64_t offset = 0;
            for (LONG i = 0; i < count; ++i) {
                DWORD high = 0, low = 0, size = 0;
                if (parser->GetChunk(0, i, &high, &low, &size) != S_OK) return E_FAIL;
                if (size == 0) continue;  // adds nothing to the stream
                // Offsets count stream bytes only: sizes 100, 0 and 50 leave two chunks, at stream
                // offsets 0 and 100. This keeps streamOffset strictly rising, which both chunk
                // searches rely on.
                chunks.push_back({(std::uint64_t{high} << 32) | low, size, offset});
                offset += size;
            }
            if (chunks.empty()) return E_FAIL;
        }
    }
    ReadAheadSourceOpener opener;
    {
        const std::lock_guard lock(g_openerMutex);
        // Copied so that the opener runs outside the lock; it may take long or install another
        // opener itself.
        opener = g_opener;
    }
    DWORD error = ERROR_SUCCESS;
    std::unique_ptr<IReadAheadSource> source = opener ? opener(path, error) : OpenReadAheadFileSource(path, error);
    if (!source) return E_FAIL;
    OpenSource(std::move(source), std::move(chunks));
    return S_OK;
}

void CReadAheadFile::OpenSource(std::unique_ptr<IReadAheadSource> source, std::vector<SReadAheadChunk> chunks)
{
    const std::lock_guard lock(m_mutex);
    // Size is asked for before the next statement moves source away.
    m_fileSize = source->Size();
    m_source = std::move(source);
    m_chunks = std::move(chunks);
    m_chunkHint = 0;
}

std::uint64_t CReadAheadFile::StreamSize() const
{
    return m_chunks.empty() ? m_fileSize : m_chunks.back().streamOffset + m_chunks.back().size;
}

std::optional<std::size_t> CReadAheadFile::ChunkAt(std::uint64_t position)
{
    if (m_chunks.empty()) return std::nullopt;
    // The table may be shorter than when the hint was stored, hence the clamp. The search steps
    // back while position lies before the chunk, then forward, so sequential reading finds its
    // chunk in a step or two.
    std::size_t i = std::min(m_chunkHint, m_chunks.size() - 1);
    while (i > 0 && position < m_chunks[i].streamOffset) --i;
    for (; i < m_chunks.size(); ++i) {
        if (position < m_chunks[i].streamOffset + m_chunks[i].size) {
            if (position < m_chunks[i].streamOffset) return std::nullopt;
            m_chunkHint = i;
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> CReadAheadFile::FilePosition(std::uint64_t streamPosition) const
{
    if (m_chunks.empty()) return streamPosition < m_fileSize ? std::optional(streamPosition) : std::nullopt;
    // upper_bound finds the first chunk starting after the position, so the one before it is the
    // candidate. With chunks of 100 bytes at file position 500 and 50 bytes at 900, stream
    // position 120 selects the second and gives 900 + 20 = 920. Unlike ChunkAt, this leaves the
    // hint alone.
    const auto after = std::upper_bound(m_chunks.begin(), m_chunks.end(), streamPosition,
                                        [](std::uint64_t p, const SReadAheadChunk& c) { return p < c.streamOffset; });
    if (after == m_chunks.begin()) return std::nullopt;
    const SReadAheadChunk& chunk = *(after - 1);
    if (streamPosition >= chunk.streamOffset + chunk.size) return std::nullopt;
    return chunk.filePosition + (streamPosition - chunk.streamOffset);
}

DWORD CReadAheadFile::WorkerLoop()
{
    for (;;) {
        SRange request;
        std::uint64_t fileSize = 0;
        std::uint64_t pass = 0;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || m_requestPending; });
            if (m_stop) return 0;
            m_requestPending = false;
            request = m_request;
            fileSize = m_fileSize;
            pass = m_pass;
            // The request was already marked as taken, so an unusable one is simply discarded and
            // the loop waits again.
            if (request.length == 0 || !m_source || request.position >= fileSize) continue;
        }
        m_worker.PausePoint();
        // The last block is cut at the end of the file: in a 10 MiB file the request at 8 MiB for
        // 4 MiB reads 2 MiB.
        const std::uint64_t n = std::min<std::uint64_t>(request.length, fileSize - request.position);
        std::shared_ptr<SBlock> block;
        bool read = false;
        try {
            block = std::make_shared<SBlock>();
            block->position = request.position;
            block->data = m_spares->Take(n);
            block->spares = m_spares;
            block->size = n;
            read = m_source->Read(request.position, block->data.Data(), n);
        } catch (const std::bad_alloc&) {
            read = false;  // reported as a failed read
        }
        {
            const std::lock_guard lock(m_mutex);
            // Bytes read for an earlier pass may be of the file as it was then.
            if (pass != m_pass) continue;
            if (read) {
                // Uses the uncut request length, so the last block can exceed 100 (12 of 10 MiB is
                // 120) and is capped below.
                const double percent = static_cast<double>(request.position + request.length) * 100.0 / static_cast<double>(fileSize);
                m_progress = static_cast<int>(std::min(percent, 100.0));
                m_blocks.push_back(std::move(block));
                while (m_blocks.size() > 2) m_blocks.erase(m_blocks.begin());
            } else {
                m_failed = request;
            }
            // Counted for failures as well, since a waiting consumer must look again in either
            // case.
            ++m_arrivals;
        }
        m_arrived.notify_all();
        // Throttled after the notification, so the consumer can scan this block while the worker
        // waits out the limit.
        m_limiter.Throttle(static_cast<LONG>(n), &m_stopWaits);
    }
}

std::uint32_t CReadAheadFile::BlockLength() const { return m_limiter.IsLimited() ? kLimitedBlockSize : kBlockSize; }

void CReadAheadFile::PostLocked(std::uint64_t position, std::uint32_t length)
{
    if (!m_source || length < 1 || position >= m_fileSize) return;
    const SRange request{position, length};
    // m_request stays set after the worker takes it, so repeated lookups in the newest block do
    // not read the next one again. m_failed also survives such a repeat, which lets BlockAt
    // recognise the failure.
    if (request == m_request) return;
    m_request = request;
    m_requestPending = true;
    m_failed.reset();
    m_wake.notify_one();
}

std::shared_ptr<const CReadAheadFile::SBlock> CReadAheadFile::BlockAt(std::uint64_t position)
{
    if (!m_source || position >= m_fileSize) return nullptr;
    const std::uint32_t blockLength = BlockLength();
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Held blocks are searched before m_cancel is tested, so bytes already read are still
        // served after a cancel.
        for (std::size_t i = 0; i < m_blocks.size(); ++i) {
            const std::shared_ptr<const SBlock>& block = m_blocks[i];
            if (position < block->position || position >= block->End()) continue;
            // Entering the newest block asks for the one after it, so that it
            // is read while this one is scanned.
            if (i + 1 == m_blocks.size()) PostLocked(block->End(), blockLength);
            return block;
        }
        if (m_cancel) return nullptr;
        // The block being read may hold position: asking for one there would
        // read its bytes a second time.
        const bool coming = !m_failed && position >= m_request.position && position - m_request.position < m_request.length;
        if (!coming) PostLocked(position, blockLength);
        // Only a failure of exactly this range is final. If a read-ahead of 4 MiB at 8 MiB failed
        // and the consumer wants 9 MiB, PostLocked has just cleared that failure and a new read
        // starting at 9 MiB is tried.
        if (m_failed && *m_failed == SRange{position, blockLength}) {
            m_readFailed = true;
            return nullptr;
        }
        // Sampled under the lock that wait releases, so an arrival in between cannot be missed and
        // a spurious wake-up does not end the wait.
        const std::uint64_t arrivals = m_arrivals;
        m_arrived.wait(lock, [&] { return m_arrivals != arrivals || m_cancel; });
    }
}

bool CReadAheadFile::ReadAt(BYTE* destination, std::uint64_t position, std::size_t length)
{
    // Subtracting after the position check avoids the overflow that position + length could have:
    // with 10 bytes, 3 at position 8 fail because 2 < 3.
    if (!m_source || length < 1 || position >= m_fileSize || m_fileSize - position < length) return false;
    while (length > 0) {
        const std::shared_ptr<const SBlock> block = BlockAt(position);
        if (!block) return false;
        const std::size_t n = std::min<std::uint64_t>(length, block->End() - position);
        std::memcpy(destination, block->data.Data() + (position - block->position), n);
        destination += n;
        position += n;
        length -= n;
    }
    return true;
}

std::size_t CReadAheadFile::ReadStream(BYTE* destination, std::uint64_t position, std::size_t length)
{
    if (!m_source) return 0;
    if (m_chunks.empty()) return ReadAt(destination, position, length) ? length : 0;
    std::size_t delivered = 0;
    while (delivered < length) {
        const std::optional<std::size_t> i = ChunkAt(position);
        if (!i) break;
        const SReadAheadChunk& chunk = m_chunks[*i];
        const std::size_t n = std::min<std::uint64_t>(length - delivered, chunk.streamOffset + chunk.size - position);
        // A failed read discards the count of earlier chunks too, although destination may already
        // hold their bytes.
        if (!ReadAt(destination + delivered, chunk.filePosition + (position - chunk.streamOffset), n)) return 0;
        delivered += n;
        position += n;
    }
    return delivered;
}

std::span<const BYTE> CReadAheadFile::View(std::uint64_t position)
{
    std::uint64_t filePosition = position;
    std::uint64_t end = m_fileSize;
    if (!m_chunks.empty()) {
        const std::optional<std::size_t> i = ChunkAt(position);
        if (!i) return {};
        const SReadAheadChunk& chunk = m_chunks[*i];
        filePosition = chunk.filePosition + (position - chunk.streamOffset);
        end = std::min(end, chunk.filePosition + chunk.size);
    }
    // Keeping the block here keeps the returned span valid; the next View replaces it, so a span
    // must not be used beyond that call.
    m_viewBlock = BlockAt(filePosition);
    if (!m_viewBlock || filePosition >= end) return {};
    // The view stops at the end of the chunk or the block, whichever comes first, and the caller
    // asks again from there.
    const std::uint64_t viewEnd = std::min(end, m_viewBlock->End());
    return m_viewBlock->Bytes().subspan(filePosition - m_viewBlock->position, viewEnd - filePosition);
}

bool CReadAheadFile::Cancelled() { return m_cancel; }

void CReadAheadFile::BeginPass(std::optional<std::uint64_t> changedSize)
{
    {
        const std::lock_guard lock(m_mutex);
        ++m_pass;
        m_cancel = false;
        m_failed.reset();
        m_readFailed = false;
        // Cleared so that the new pass can ask for the same range again; PostLocked would
        // otherwise drop it as a repeat. Held blocks stay usable unless changedSize is given.
        m_request = {};
        m_requestPending = false;
        if (changedSize) {
            m_blocks.clear();
            m_fileSize = *changedSize;
        }
    }
    // The event is manual-reset, so left set it would cut short every limiter wait of the new
    // pass.
    m_stopWaits.Reset();
}

bool CReadAheadFile::ReadFailed() const
{
    const std::lock_guard lock(m_mutex);
    return m_readFailed;
}

void CReadAheadFile::Cancel()
{
    {
        // Set under the lock, so that a consumer about to wait sees it.
        const std::lock_guard lock(m_mutex);
        m_cancel = true;
    }
    m_stopWaits.Set();
    m_arrived.notify_all();
}

int CReadAheadFile::GetProgress() const
{
    const std::lock_guard lock(m_mutex);
    return m_progress;
}

void CReadAheadFile::SetProgress(int percent)
{
    const std::lock_guard lock(m_mutex);
    // The next block the worker publishes overwrites this value.
    m_progress = percent;
}

}  // namespace mevo
