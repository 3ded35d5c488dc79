#include "components/wav_file_writer.h"

#include <mevoaudec/bstr.h>
#include <mevoaudec/wave_format.h>

#include "components/wave/plain_format_tag.h"
#include "platform/file.h"

#include <sndfile.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace {
// libsndfile's sample type for a plain tag and sample width; 0 when WAV
// cannot hold it.
int SubformatOf(WORD tag, WORD bits)
{
    switch (tag) {
    case WAVE_FORMAT_PCM:
        switch (bits) {
        case 8: return SF_FORMAT_PCM_U8;
        case 16: return SF_FORMAT_PCM_16;
        case 24: return SF_FORMAT_PCM_24;
        case 32: return SF_FORMAT_PCM_32;
        default: return 0;
        }
    case WAVE_FORMAT_IEEE_FLOAT: return bits == 32 ? SF_FORMAT_FLOAT : bits == 64 ? SF_FORMAT_DOUBLE : 0;
    case WAVE_FORMAT_ALAW: return bits == 8 ? SF_FORMAT_ALAW : 0;
    case WAVE_FORMAT_MULAW: return bits == 8 ? SF_FORMAT_ULAW : 0;
    default: return 0;
    }
}

HRESULT LastFileError()
{
    return errno ? HRESULT_FROM_WIN32(mevo::Win32ErrorFromErrno(errno)) : E_FAIL;
}
}  // namespace

CWavFileWriter::~CWavFileWriter()
{
    std::lock_guard lock(m_fileLock);
    CloseFile();
}

STDMETHODIMP CWavFileWriter::SetDataRate(LONG nKBytePerSec)
{
    if (nKBytePerSec < 0) return E_INVALIDARG;
    {
        std::lock_guard lock(m_paceLock);
        m_kBytePerSec = nKBytePerSec;
        m_periodStart = Clock::now();
        m_periodBytes = 0;
        ++m_rateGeneration;
    }
    m_rateChanged.notify_all();
    return S_OK;
}

HRESULT CWavFileWriter::OpenFile(BSTR bstrPath, const BYTE* pWaveFormat, LONG nFormatSize)
{
    if (!pWaveFormat) return E_POINTER;
    if (nFormatSize < 16) return E_INVALIDARG;
    WAVEFORMATEX wfx{};
    std::memcpy(&wfx, pWaveFormat, 16);
    int subformat = SubformatOf(mevo::components::PlainFormatTag(pWaveFormat, static_cast<std::size_t>(nFormatSize)),
                                wfx.wBitsPerSample);
    if (!subformat || wfx.nChannels == 0 || wfx.nSamplesPerSec == 0 ||
        wfx.nSamplesPerSec > static_cast<DWORD>(std::numeric_limits<int>::max()))
        return E_INVALIDARG;

    std::lock_guard lock(m_fileLock);
    CloseFile();
    SF_INFO info{};
    info.samplerate = static_cast<int>(wfx.nSamplesPerSec);
    info.channels = wfx.nChannels;
    info.format = SF_FORMAT_RF64 | subformat;
    if (!sf_format_check(&info)) return E_INVALIDARG;
    errno = 0;
    SNDFILE* file = sf_open(mevo::BstrToUtf8(bstrPath).c_str(), SFM_WRITE, &info);
    if (!file) return LastFileError();
    // Before the first write: RF64 only when the data outgrows RIFF's 4 GiB,
    // and no PEAK chunk, whose figures raw writes would leave empty.
    sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    m_file = file;
    m_frameBytes = std::size_t{wfx.nChannels} * ((wfx.wBitsPerSample + 7u) / 8u);
    m_partialFrame.clear();
    m_partialFrame.reserve(m_frameBytes);

    std::lock_guard pace(m_paceLock);
    m_periodStart = Clock::now();
    m_periodBytes = 0;
    return S_OK;
}

STDMETHODIMP CWavFileWriter::Open(BSTR bstrPath, const BYTE* pWaveFormat, LONG nFormatSize)
try {
    return OpenFile(bstrPath, pWaveFormat, nFormatSize);
}
MEVO_CATCH_RETURN_HRESULT

HRESULT CWavFileWriter::WriteFrames(const BYTE* data, std::size_t bytes)
{
    errno = 0;
    sf_count_t written = sf_write_raw(m_file, data, static_cast<sf_count_t>(bytes));
    return written == static_cast<sf_count_t>(bytes) ? S_OK : LastFileError();
}

STDMETHODIMP CWavFileWriter::Write(const BYTE* pData, LONG nBytes)
try {
    if (nBytes < 0) return E_INVALIDARG;
    if (!pData && nBytes > 0) return E_POINTER;
    {
        std::lock_guard lock(m_fileLock);
        if (!m_file) return E_ACCESSDENIED;
        std::size_t left = static_cast<std::size_t>(nBytes);
        if (!m_partialFrame.empty()) {
            std::size_t take = std::min(left, m_frameBytes - m_partialFrame.size());
            m_partialFrame.insert(m_partialFrame.end(), pData, pData + take);
            pData += take;
            left -= take;
            if (m_partialFrame.size() < m_frameBytes) return S_OK;
            HRESULT hr = WriteFrames(m_partialFrame.data(), m_frameBytes);
            m_partialFrame.clear();
            if (FAILED(hr)) return hr;
        }
        std::size_t whole = left - left % m_frameBytes;
        if (whole) {
            if (HRESULT hr = WriteFrames(pData, whole); FAILED(hr)) return hr;
        }
        m_partialFrame.assign(pData + whole, pData + left);
    }
    Pace(static_cast<std::size_t>(nBytes));
    return S_OK;
}
MEVO_CATCH_RETURN_HRESULT

void CWavFileWriter::Pace(std::size_t bytes)
{
    std::unique_lock lock(m_paceLock);
    if (m_kBytePerSec == 0) return;
    m_periodBytes += bytes;
    auto due = m_periodStart + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                   static_cast<double>(m_periodBytes) / (1024.0 * m_kBytePerSec)));
    std::uint64_t generation = m_rateGeneration;
    m_rateChanged.wait_until(lock, due, [&] { return generation != m_rateGeneration; });
}

HRESULT CWavFileWriter::CloseFile()
{
    if (!m_file) return S_FALSE;
    int err = sf_close(m_file);
    m_file = nullptr;
    m_partialFrame.clear();
    return err == SF_ERR_NO_ERROR ? S_OK : E_FAIL;
}

STDMETHODIMP CWavFileWriter::Close()
{
    std::lock_guard lock(m_fileLock);
    return CloseFile();
}
