/*
 * Describes a wave file as one stream cut into chunks, without handing out the sample data itself.
 * OpenFile, behind both open calls, has ReadWaveLayout find the format and the data, then fixes
 * the chunk size and count. The queries answer from these stored values under the lock and return
 * E_ACCESSDENIED while no file is open. ChunkRange holds the chunk arithmetic for the single-chunk
 * queries and for the whole table, so their answers agree.
 */
#include "components/media_file_parser.h"

#include <mevoaudec/bstr.h>
#include <mevoaudec/wave_format.h>

#include "components/wave/container_reader.h"
#include "platform/error_report.h"
#include "platform/file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace {
// Size query (null buffer, size 0) or a fill of up to nSize bytes.
HRESULT CopyOut(const void* data, std::size_t dataSize, BYTE* pBuffer, LONG nSize, LONG* pnSize)
{
    // A size query must pass size 0 and a place for the answer; a null buffer with another size is
    // refused.
    if (!pBuffer) {
        if (nSize != 0) return E_INVALIDARG;
        if (!pnSize) return E_POINTER;
        *pnSize = static_cast<LONG>(dataSize);
        return S_OK;
    }
    if (nSize < 0) return E_INVALIDARG;
    // A short buffer gets the leading bytes and still S_OK: 40 bytes of data with nSize 18 copy 18
    // and report 18. Only a size query reveals the full length.
    std::size_t n = std::min(dataSize, static_cast<std::size_t>(nSize));
    std::memcpy(pBuffer, data, n);
    if (pnSize) *pnSize = static_cast<LONG>(n);
    return S_OK;
}

void SplitPosition(std::uint64_t position, DWORD* high, DWORD* low)
{
    if (high) *high = static_cast<DWORD>(position >> 32);
    if (low) *low = static_cast<DWORD>(position);
}
}  // namespace

HRESULT CMediaFileParser::Refuse(HRESULT hr, const std::string& why)
{
    return mevo::ReportError(hr, IID_IMediaFileParser, why, "MevoComponents.MevoMediaFileParser");
}

HRESULT CMediaFileParser::OpenFile(BSTR bstrPath)
{
    std::lock_guard lock(m_lock);
    // The old description goes first, so a failed open leaves the parser closed instead of
    // answering for the previous file.
    m_open = false;
    m_layout = {};
    m_chunkBytes = 0;
    m_chunkCount = 0;

    // An error object left by an earlier call must not explain this one.
    SetErrorInfo(0, nullptr);
    mevo::CFile file;
    if (DWORD err = file.Open(mevo::BstrToUtf8(bstrPath), mevo::FileAccess::Read, mevo::FileCreation::OpenExisting))
        return HRESULT_FROM_WIN32(err);
    mevo::components::WaveLayout layout;
    std::string reason;
    // Only the two layout verdicts get an error object; other failures pass through as a bare
    // code.
    if (HRESULT hr = mevo::components::ReadWaveLayout(file, layout, reason); FAILED(hr)) {
        if (hr == mevo::components::kDamaged) return Refuse(hr, "the file is damaged: " + reason);
        if (hr == mevo::components::kNotWave) return Refuse(hr, "not a WAV, RF64 or Wave64 file");
        return hr;
    }

    const DWORD unit = layout.unitBytes;
    // The largest multiple of the unit within 1 MiB, or a single unit when that alone is larger. A
    // unit of 6 bytes gives 174762 x 6 = 1048572. The unit must not be zero.
    DWORD chunkBytes = std::max<DWORD>(kMaxChunkBytes / unit, 1) * unit;
    // Rounded up so that a short tail gets a chunk of its own: 2400000 bytes in chunks of 1048572
    // make 3, the last of 302856. Empty data makes none.
    std::uint64_t chunks = (layout.dataSize + chunkBytes - 1) / chunkBytes;
    if (chunks > static_cast<std::uint64_t>(std::numeric_limits<LONG>::max()))
        return Refuse(mevo::components::kDamaged, "the file is damaged: its data needs more chunks than a count holds");

    // Members are filled only after the last refusal, so m_open implies a complete layout, chunk
    // size and count.
    m_layout = std::move(layout);
    m_chunkBytes = chunkBytes;
    m_chunkCount = static_cast<LONG>(chunks);
    m_open = true;
    return S_OK;
}

STDMETHODIMP CMediaFileParser::Open(BSTR bstrPath)
try {
    return OpenFile(bstrPath);
}
MEVO_CATCH_RETURN_HRESULT

STDMETHODIMP CMediaFileParser::OpenAudioStream(BSTR bstrPath)
try {
    return OpenFile(bstrPath);
}
MEVO_CATCH_RETURN_HRESULT

STDMETHODIMP CMediaFileParser::GetDecodedStreamCount(LONG* pnCount)
try {
    if (!pnCount) return E_POINTER;
    std::lock_guard lock(m_lock);
    if (!m_open) return E_ACCESSDENIED;
    *pnCount = 0;  // WAVE data is stream data as stored
    return S_OK;
}
MEVO_CATCH_RETURN_HRESULT

STDMETHODIMP CMediaFileParser::GetStreamCount(LONG* pnCount)
try {
    if (!pnCount) return E_POINTER;
    std::lock_guard lock(m_lock);
    if (!m_open) return E_ACCESSDENIED;
    *pnCount = 1;
    return S_OK;
}
MEVO_CATCH_RETURN_HRESULT

STDMETHODIMP CMediaFileParser::GetStreamHeader(LONG nStream, BYTE* pBuffer, LONG nSize, LONG* pnSize, LONG, LONG)
try {
    std::lock_guard lock(m_lock);
    if (!m_open) return E_ACCESSDENIED;
    if (nStream != 0) return E_INVALIDARG;
    WAVEFORMATEX wfx;
    // The stored record is raw bytes, so its fixed part is copied into a typed local. It must be
    // at least that long, and its nBlockAlign, a divisor below, must not be zero.
    std::memcpy(&wfx, m_layout.format.data(), sizeof wfx);
    std::uint64_t frames = m_layout.dataSize / wfx.nBlockAlign;

    MediaStreamHeader header{};
    std::memcpy(&header.fccType, "auds", 4);
    // Rate over scale gives blocks per second: 176400 / 4 = 44100 for 16-bit stereo at 44100 Hz.
    header.dwScale = wfx.nBlockAlign;
    header.dwRate = wfx.nAvgBytesPerSec;
    // The field has 32 bits; a longer stream saturates instead of wrapping to a small count.
    header.dwLength = static_cast<DWORD>(std::min<std::uint64_t>(frames, 0xFFFFFFFFu));
    header.dwSuggestedBufferSize = static_cast<DWORD>(std::min<std::uint64_t>(m_chunkBytes, m_layout.dataSize));
    header.dwQuality = 0xFFFFFFFFu;
    header.dwSampleSize = wfx.nBlockAlign;
    return CopyOut(&header, sizeof header, pBuffer, nSize, pnSize);
}
MEVO_CATCH_RETURN_HRESULT

STDMETHODIMP CMediaFileParser::GetChunkCount(LONG nStream, LONG* pnCount)
try {
    if (!pnCount) return E_POINTER;
    std::lock_guard lock(m_lock);
    if (!m_open) return E_ACCESSDENIED;
    if (nStream != 0) return E_INVALIDARG;
    *pnCount = m_chunkCount;
    return S_OK;
}
MEVO_CATCH_RETURN_HRESULT

HRESULT CMediaFileParser::ChunkRange(LONG nStream, LONG nChunk, std::uint64_t& position, DWORD& size) const
{
    if (!m_open) return E_ACCESSDENIED;
    if (nStream != 0 || nChunk < 0 || nChunk >= m_chunkCount) return E_INVALIDARG;
    // Widened before multiplying, as the product can pass 32 bits: chunk 5000 of 1048576 bytes
    // starts at 5242880000.
    std::uint64_t start = std::uint64_t{static_cast<std::uint32_t>(nChunk)} * m_chunkBytes;
    position = m_layout.dataOffset + start;
    // The last chunk takes what remains. An index below m_chunkCount keeps start below dataSize,
    // so the subtraction cannot wrap.
    size = static_cast<DWORD>(std::min<std::uint64_t>(m_chunkBytes, m_layout.dataSize - start));
    return S_OK;
}

STDMETHODIMP CMediaFileParser::GetChunk(LONG nStream, LONG nChunk, DWORD* pdwPositionHigh, DWORD* pdwPositionLow,
                                        DWORD* pdwSize)
try {
    std::lock_guard lock(m_lock);
    std::uint64_t position = 0;
    DWORD size = 0;
    if (HRESULT hr = ChunkRange(nStream, nChunk, position, size); FAILED(hr)) return hr;
    // Outputs are written only after the range is known to be valid, and each of the three
    // pointers may be null.
    SplitPosition(position, pdwPositionHigh, pdwPositionLow);
    if (pdwSize) *pdwSize = size;
    return S_OK;
}
MEVO_CATCH_RETURN_HRESULT

STDMETHODIMP CMediaFileParser::GetCodedChunk(LONG nStream, LONG nChunk, DWORD* pdwPositionHigh,
                                             DWORD* pdwPositionLow, DWORD* pdwSize)
try {
    // No lock is taken here: GetChunk takes it, and std::mutex must not be locked twice by one
    // thread.
    return GetChunk(nStream, nChunk, pdwPositionHigh, pdwPositionLow, pdwSize);
}
MEVO_CATCH_RETURN_HRESULT

STDMETHODIMP CMediaFileParser::GetStreamFormat(LONG nStream, BYTE* pBuffer, LONG nSize, LONG* pnSize)
try {
    std::lock_guard lock(m_lock);
    if (!m_open) return E_ACCESSDENIED;
    if (nStream != 0) return E_INVALIDARG;
    return CopyOut(m_layout.format.data(), m_layout.format.size(), pBuffer, nSize, pnSize);
}
MEVO_CATCH_RETURN_HRESULT

STDMETHODIMP CMediaFileParser::FillChunkTable(LONG nStream, LONG, LONG nCount, MediaChunkRecord* pRecords,
                                              DWORD* pdwFrames)
try {
    if (!pRecords || !pdwFrames) return E_POINTER;
    std::lock_guard lock(m_lock);
    if (!m_open) return E_ACCESSDENIED;
    // The caller sizes both arrays by nCount, so it must match GetChunkCount exactly; a count kept
    // from another file is normally refused here.
    if (nStream != 0 || nCount != m_chunkCount) return E_INVALIDARG;
    for (LONG i = 0; i < nCount; ++i) {
        std::uint64_t position = 0;
        DWORD size = 0;
        // The result needs no check: the open state, the stream and the index range are already
        // settled, and the lock is still held.
        ChunkRange(0, i, position, size);
        pRecords[i] = MediaChunkRecord{static_cast<DWORD>(position), static_cast<DWORD>(position >> 32), 0, size};
        pdwFrames[i] = size / m_layout.unitBytes;
    }
    return S_OK;
}
MEVO_CATCH_RETURN_HRESULT

STDMETHODIMP CMediaFileParser::GetDataExtent(ULONGLONG* pullAnnounced, ULONGLONG* pullPresent)
try {
    if (!pullAnnounced || !pullPresent) return E_POINTER;
    std::lock_guard lock(m_lock);
    if (!m_open) return E_ACCESSDENIED;
    *pullAnnounced = m_layout.announcedSize;
    *pullPresent = m_layout.presentSize;
    return S_OK;
}
MEVO_CATCH_RETURN_HRESULT
