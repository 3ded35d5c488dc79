/*
 * Serves byte ranges of a file from one window held in memory. ReadSpan checks the window, Refill
 * decides where a new one starts and how large it is, and ReadAt seeks and reads. The returned
 * view points into the buffer, so a later refill overwrites or frees what it shows; bytes needed
 * beyond the next ReadSpan must be copied. Failed file calls throw with their system code, a range
 * past the end throws CMPAEndOfFileException.
 */
#include "mpeg/mpa_file_stream.h"

#include <mevoaudec/bstr.h>

#include "mpeg/mpa_end_of_file_exception.h"

#include <algorithm>
#include <limits>

namespace mevo {

CMPAFileStream::CMPAFileStream(const OLECHAR* path) : CMPAStream(path)
{
    const DWORD error = m_file.Open(Utf16ToUtf8(GetPath()), FileAccess::Read, FileCreation::OpenExisting);
    if (error != ERROR_SUCCESS) ThrowFileError(CMPAException::ErrOpenFile, u"CreateFile", error);
    // Refill reads m_windowSize bytes into m_buffer, so all three members must be set before it
    // runs.
    m_windowSize = kInitialBufferSize;
    m_capacity = kInitialBufferSize;
    m_buffer = std::make_unique<BYTE[]>(m_capacity);
    // A file shorter than the buffer is no error here.
    Refill(0, kInitialBufferSize, false);
}

CMPAFileStream::~CMPAFileStream() = default;

std::uint32_t CMPAFileStream::GetLength() const
{
    std::uint64_t size = 0;
    const DWORD error = m_file.Size(size);
    if (error != ERROR_SUCCESS) ThrowFileError(CMPAException::ErrReadFile, u"GetFileSize", error);
    // Positions are 32-bit throughout, so a file above 4294967295 bytes is refused rather than its
    // length cut.
    if (size > std::numeric_limits<std::uint32_t>::max())
        ThrowFileError(CMPAException::ErrReadFile, u"GetFileSize", ERROR_NOT_SUPPORTED);
    return static_cast<std::uint32_t>(size);
}

std::span<const BYTE> CMPAFileStream::ReadSpan(std::uint32_t count, std::uint32_t& offset, bool advance,
                                               bool backwards)
{
    // 64-bit, so neither a position near 4 GiB nor a large count can wrap.
    const std::uint64_t bufferEnd = std::uint64_t{m_bufferOffset} + m_bufferSize;
    if (offset < m_bufferOffset || bufferEnd < std::uint64_t{offset} + count) {
        if (!Refill(offset, count, backwards)) throw CMPAEndOfFileException(GetPath());
    }
    const std::span<const BYTE> view(m_buffer.get() + (offset - m_bufferOffset), count);
    if (advance) offset += count;
    return view;
}

bool CMPAFileStream::Refill(std::uint32_t position, std::uint32_t size, bool backwards)
{
    // A widened window stays wide: after a request for 3000 bytes, later refills read 3000 too.
    if (size > m_windowSize) {
        if (size > m_capacity) {
            m_buffer = std::make_unique<BYTE[]>(size);
            m_capacity = size;
        }
        m_windowSize = size;
    }
    const std::uint64_t wantedEnd = std::uint64_t{position} + size;
    // With a 1024-byte window, 4 bytes wanted backwards at 5000 end at 5004, so the window starts
    // at 3980 and the next 1020 single-byte steps down need no read.
    std::uint32_t start = position;
    // Going backwards, end the window with the requested range so that the
    // bytes before it are buffered too.
    if (backwards) start = wantedEnd < m_windowSize ? 0 : static_cast<std::uint32_t>(wantedEnd - m_windowSize);
    m_bufferSize = ReadAt(start, m_windowSize);
    m_bufferOffset = start;
    // Judged by the requested range, not the whole window: in a 1500-byte file, 4 bytes at 1000
    // succeed though only 500 were read.
    return std::uint64_t{start} + m_bufferSize >= wantedEnd;
}

std::uint32_t CMPAFileStream::ReadAt(std::uint32_t position, std::uint32_t count)
{
    DWORD error = m_file.Seek(position, SeekOrigin::Begin);
    if (error != ERROR_SUCCESS) ThrowFileError(CMPAException::ErrSetPosition, u"SetFilePointer", error);
    DWORD bytesRead = 0;
    error = m_file.Read(m_buffer.get(), count, bytesRead);
    if (error != ERROR_SUCCESS) ThrowFileError(CMPAException::ErrReadFile, u"ReadFile", error);
    return bytesRead;
}

void CMPAFileStream::ThrowFileError(CMPAException::EErrorID errorID, const OLECHAR* function, DWORD error) const
{
    throw CMPAException(errorID, GetPath(), function, error);
}

}  // namespace mevo
