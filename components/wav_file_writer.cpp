/*
 * Writes a wave file in three stages: a header with open sizes, whole frames of data, then the
 * final sizes where the output can seek. Both open calls check the format, close any current
 * output and hand a descriptor to Start. Write passes whole frames to AppendFrames, whose
 * m_dataBytes later tells FinishHeader where the data ends. The output state lives under
 * m_fileLock and the pacing state under m_paceLock; Start takes the second while holding the
 * first, so they must not be nested the other way round.
 */
#include "components/wav_file_writer.h"

#include <mevoaudec/bstr.h>

#include "platform/error_report.h"
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace {
HRESULT ErrnoResult(int err)
{
    return HRESULT_FROM_WIN32(mevo::Win32ErrorFromErrno(err));
}

// Writes the whole block at position, or appends it when position is empty.
// A short count with no error (a full device) counts as ERROR_DISK_FULL.
HRESULT WriteBlock(int fd, const BYTE* data, std::size_t size, std::optional<std::int64_t> position)
{
    while (size > 0) {
        ssize_t n = position ? ::pwrite(fd, data, size, *position) : ::write(fd, data, size);
        // A signal that came before any byte was written is no failure; the same block is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ErrnoResult(errno);
        if (n == 0) return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
        data += n;
        size -= static_cast<std::size_t>(n);
        if (position) *position += n;
    }
    return S_OK;
}
}  // namespace

CWavFileWriter::~CWavFileWriter()
{
    // Finishes the output as Close does, but the result is lost; a caller who needs to know of a
    // failure must call Close.
    std::lock_guard lock(m_fileLock);
    CloseFile();
}

STDMETHODIMP CWavFileWriter::SetDataRate(LONG nKBytePerSec)
try {
    if (nKBytePerSec < 0) return E_INVALIDARG;
    {
        // A new period starts, so bytes written under the old rate do not count against the new
        // one. The generation changes under the lock, which lets a sleeping Pace recognise the
        // wake-up as meant for it.
        std::lock_guard lock(m_paceLock);
        m_kBytePerSec = nKBytePerSec;
        m_periodStart = Clock::now();
        m_periodBytes = 0;
        ++m_rateGeneration;
    }
    m_rateChanged.notify_all();
    return S_OK;
}
MEVO_CATCH_RETURN_HRESULT

HRESULT CWavFileWriter::Start(int fd, mevo::components::SWriterFormat format)
{
    // Fails on a pipe or socket, which marks the output as unable to seek. On a file it may be
    // above zero, as a descriptor can arrive part way through; later offsets build on it.
    const off_t start = ::lseek(fd, 0, SEEK_CUR);
    m_fd = fd;
    // Writes to an output opened for appending land at its end whatever
    // the position, so its header cannot be finished in place.
    const int flags = ::fcntl(fd, F_GETFL);
    m_seekable = start >= 0 && flags >= 0 && !(flags & O_APPEND);
    m_start = m_seekable ? start : 0;
    m_format = std::move(format);
    m_dataBytes = 0;
    m_partialFrame.clear();
    m_partialFrame.reserve(m_format.blockAlign);
    // Open sizes until Close, so that an output cut off by a crash still
    // reads as a streamed file.
    const std::vector<BYTE> header = mevo::components::WavHeader(m_format, m_seekable, std::nullopt);
    m_headerBytes = header.size();
    if (HRESULT hr = WriteAll(header.data(), header.size()); FAILED(hr)) {
        ::close(m_fd);
        // Without this the next CloseFile would close the number again, perhaps after another file
        // had received it.
        m_fd = -1;
        return hr;
    }

    std::lock_guard pace(m_paceLock);
    m_periodStart = Clock::now();
    m_periodBytes = 0;
    return S_OK;
}

std::optional<mevo::components::SWriterFormat> CWavFileWriter::AcceptFormat(REFIID iid, const BYTE* pWaveFormat,
                                                                           LONG nFormatSize)
{
    std::string why;
    auto format =
        mevo::components::AcceptWriterFormat(pWaveFormat, static_cast<std::size_t>(std::max(nFormatSize, 0)), why);
    if (!format) mevo::ReportError(E_INVALIDARG, iid, why, "MevoComponents.MevoWavFileWriter");
    return format;
}

STDMETHODIMP CWavFileWriter::Open(BSTR bstrPath, const BYTE* pWaveFormat, LONG nFormatSize)
try {
    SetErrorInfo(0, nullptr);
    if (!bstrPath || !pWaveFormat) return E_POINTER;
    // The format is checked before the current output is closed, so a refused format leaves that
    // output open. A failure to open the new one comes later and leaves the writer closed.
    auto format = AcceptFormat(IID_IWavFileWriter, pWaveFormat, nFormatSize);
    if (!format) return E_INVALIDARG;
    std::lock_guard lock(m_fileLock);
    // Must precede the open: if the path is the same, the old header is finished before O_TRUNC
    // empties the file.
    CloseFile();
    const int fd = ::open(mevo::BstrToUtf8(bstrPath).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return ErrnoResult(errno);
    return Start(fd, std::move(*format));
}
MEVO_CATCH_RETURN_HRESULT

STDMETHODIMP CWavFileWriter::OpenDescriptor(LONG nFileDescriptor, const BYTE* pWaveFormat, LONG nFormatSize)
try {
    SetErrorInfo(0, nullptr);
    if (!pWaveFormat) return E_POINTER;
    if (nFileDescriptor < 0) return E_INVALIDARG;
    auto format = AcceptFormat(IID_IWavDescriptorTarget, pWaveFormat, nFormatSize);
    if (!format) return E_INVALIDARG;
    std::lock_guard lock(m_fileLock);
    CloseFile();
    // The writer closes only its duplicate and the caller keeps its own descriptor. The two share
    // one file position, so appended data moves the caller's too.
    const int fd = ::fcntl(nFileDescriptor, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return ErrnoResult(errno);
    return Start(fd, std::move(*format));
}
MEVO_CATCH_RETURN_HRESULT

HRESULT CWavFileWriter::WriteAll(const BYTE* data, std::size_t bytes)
{
    return WriteBlock(m_fd, data, bytes, std::nullopt);
}

HRESULT CWavFileWriter::AppendFrames(const BYTE* data, std::size_t bytes)
{
    HRESULT hr = WriteAll(data, bytes);
    if (SUCCEEDED(hr)) {
        m_dataBytes += bytes;
        return S_OK;
    }
    // A failure part way leaves what reached the output: its whole frames
    // count, and the next frame goes after them.
    if (m_seekable) {
        const std::int64_t dataStart = m_start + static_cast<std::int64_t>(m_headerBytes + m_dataBytes);
        const off_t reached = ::lseek(m_fd, 0, SEEK_CUR);
        // Rounded down to whole frames: with a block of 4, 10 bytes that arrived count as 8, and
        // the seek below puts the next frame right after those 8.
        if (reached > dataStart) m_dataBytes += static_cast<std::uint64_t>(reached - dataStart) / m_format.blockAlign *
                                           m_format.blockAlign;
        ::lseek(m_fd, m_start + static_cast<std::int64_t>(m_headerBytes + m_dataBytes), SEEK_SET);
    }
    return hr;
}

STDMETHODIMP CWavFileWriter::Write(const BYTE* pData, LONG nBytes)
try {
    if (nBytes < 0) return E_INVALIDARG;
    if (!pData && nBytes > 0) return E_POINTER;
    {
        std::lock_guard lock(m_fileLock);
        if (m_fd < 0) return E_ACCESSDENIED;
        const std::size_t frame = m_format.blockAlign;
        std::size_t left = static_cast<std::size_t>(nBytes);
        // A frame begun by an earlier Write is completed first. With 4-byte frames and 3 bytes
        // held, a write of 10 gives 1 byte to it, sends 8 straight on and holds the last 1.
        if (!m_partialFrame.empty()) {
            std::size_t take = std::min(left, frame - m_partialFrame.size());
            m_partialFrame.insert(m_partialFrame.end(), pData, pData + take);
            pData += take;
            left -= take;
            if (m_partialFrame.size() < frame) return S_OK;
            HRESULT hr = AppendFrames(m_partialFrame.data(), frame);
            m_partialFrame.clear();
            if (FAILED(hr)) return hr;
        }
        std::size_t whole = left - left % frame;
        if (whole) {
            if (HRESULT hr = AppendFrames(pData, whole); FAILED(hr)) return hr;
        }
        m_partialFrame.assign(pData + whole, pData + left);
    }
    // Runs after m_fileLock is released, so a long sleep does not hold up Close from another
    // thread.
    Pace(static_cast<std::size_t>(nBytes));
    return S_OK;
}
MEVO_CATCH_RETURN_HRESULT

void CWavFileWriter::Pace(std::size_t bytes)
{
    std::unique_lock lock(m_paceLock);
    if (m_kBytePerSec == 0) return;
    m_periodBytes += bytes;
    // Measured from the start of the period, so small delays do not add up: at a rate of 100,
    // 204800 bytes are due after 2 s. A writer already behind does not sleep.
    auto due = m_periodStart + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                   static_cast<double>(m_periodBytes) / (1024.0 * m_kBytePerSec)));
    std::uint64_t generation = m_rateGeneration;
    // The predicate ignores spurious wake-ups. A new rate ends the sleep at once.
    m_rateChanged.wait_until(lock, due, [&] { return generation != m_rateGeneration; });
}

HRESULT CWavFileWriter::FinishHeader()
{
    // The output ends after the whole frames and their pad byte; bytes of a
    // frame a failed write left half done go.
    const std::int64_t end = m_start + static_cast<std::int64_t>(m_headerBytes + m_dataBytes);
    // RIFF chunks are padded to an even length, and the pad byte stays out of the size: 5 data
    // bytes are followed by one zero, yet the header is given 5.
    if (m_dataBytes & 1) {
        const BYTE pad = 0;
        if (HRESULT hr = WriteBlock(m_fd, &pad, 1, end); FAILED(hr)) return hr;
    }
    struct stat info{};
    // Only a regular file is cut to length; a seekable device is left as it is.
    if (::fstat(m_fd, &info) == 0 && S_ISREG(info.st_mode) &&
        ::ftruncate(m_fd, end + static_cast<std::int64_t>(m_dataBytes & 1)) != 0)
        return ErrnoResult(errno);
    // Overwrites the opening header in place, so it must come out exactly m_headerBytes long or
    // the data would no longer follow it.
    const std::vector<BYTE> header = mevo::components::WavHeader(m_format, true, m_dataBytes);
    return WriteBlock(m_fd, header.data(), header.size(), m_start);
}

HRESULT CWavFileWriter::CloseFile()
{
    // Lets the open calls and the destructor call this whether or not an output is open.
    if (m_fd < 0) return S_FALSE;
    HRESULT hr = S_OK;
    if (m_seekable) {
        hr = FinishHeader();
    } else if (m_dataBytes & 1) {
        const BYTE pad = 0;
        hr = WriteAll(&pad, 1);
    }
    // The descriptor is closed even if finishing failed, and the earlier error is the one
    // reported.
    if (::close(m_fd) != 0 && SUCCEEDED(hr)) hr = ErrnoResult(errno);
    m_fd = -1;
    // Bytes of a frame that was never completed are dropped, not written.
    m_partialFrame.clear();
    return hr;
}

STDMETHODIMP CWavFileWriter::Close()
try {
    std::lock_guard lock(m_fileLock);
    return CloseFile();
}
MEVO_CATCH_RETURN_HRESULT
