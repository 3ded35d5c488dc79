#include "indexer/frame_index_file.h"

#include "platform/atomic_file.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

namespace mevo {
namespace {

// Positions are read straight into their table, which holds them in the
// file's byte order.
static_assert(std::endian::native == std::endian::little, "frame positions are stored little-endian");

// "MVIX" as the file's first four bytes read little-endian.
constexpr std::uint32_t kMagic = 'M' | 'V' << 8 | 'I' << 16 | std::uint32_t{'X'} << 24;
constexpr DWORD kVersion = 256;
constexpr WORD kFormatTagMpegLayer3 = 0x0055;
constexpr DWORD kLowestSampleRate = 8000;

// Where each field of the header ends: a file shorter than that ends inside it.
constexpr std::size_t kMagicEnd = 4;
constexpr std::size_t kVersionEnd = 8;
constexpr std::size_t kSourceSizeEnd = 16;
constexpr std::size_t kSourceTimeEnd = 24;
constexpr std::size_t kFormatTagEnd = 26;
constexpr std::size_t kSampleRateEnd = 30;
constexpr std::size_t kChannelsEnd = 31;
constexpr std::size_t kSamplesPerFrameEnd = 35;
constexpr std::size_t kAverageBytesEnd = 39;
constexpr std::size_t kBlockAlignmentEnd = 41;
constexpr std::size_t kBlockSizeEnd = 43;
constexpr std::size_t kLastFrameEnd = 47;
constexpr std::size_t kHeaderSize = 51;
constexpr std::size_t kPositionSize = sizeof(DWORD);

// Largest single read of positions; the platform's reads count in 32 bits.
constexpr std::size_t kReadChunk = std::size_t{1} << 30;

const HRESULT kInvalidData = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

template <class T>
T Field(const BYTE* header, std::size_t end)
{
    T value;
    std::memcpy(&value, header + end - sizeof(T), sizeof(T));
    return value;
}

template <class T>
void PutField(BYTE* header, std::size_t end, T value)
{
    std::memcpy(header + end - sizeof(T), &value, sizeof(T));
}

// The header's fields in file order over the bytes of it that were read: a
// field the file ends in fails as its own short read would, after every test
// of the fields before it. The first failure stands.
class CHeaderTests {
public:
    CHeaderTests(const BYTE* header, std::size_t held) : m_header(header), m_held(held) {}

    // Takes the field ending at end; refusal (when it holds) if it fails.
    template <class T, class Test>
    CHeaderTests& Take(std::size_t end, T& value, Test passes, HRESULT refusal)
    {
        if (FAILED(m_result)) return *this;
        if (m_held < end) {
            m_result = E_FAIL;
            return *this;
        }
        value = Field<T>(m_header, end);
        if (!passes(value)) m_result = refusal;
        return *this;
    }
    template <class T>
    CHeaderTests& TakeNonZero(std::size_t end, T& value)
    {
        return Take(end, value, [](T v) { return v != 0; }, kInvalidData);
    }
    HRESULT Result() const { return m_result; }

private:
    const BYTE* m_header;
    std::size_t m_held;
    HRESULT m_result = S_OK;
};

HRESULT ParseHeader(const BYTE* header, std::size_t held, const FileInformation& source, FrameIndexFormat& format,
                    DWORD& frameCount)
{
    auto equals = [](auto expected) { return [expected](auto v) { return v == expected; }; };
    auto any = [](auto) { return true; };
    std::uint32_t magic = 0, version = 0;
    std::uint64_t sourceSize = 0, sourceTime = 0;
    WORD tag = 0;
    return CHeaderTests(header, held)
        .Take(kMagicEnd, magic, equals(kMagic), kInvalidData)
        .Take(kVersionEnd, version, equals(kVersion), kInvalidData)
        .Take(kSourceSizeEnd, sourceSize, equals(source.size), E_FAIL)
        .Take(kSourceTimeEnd, sourceTime, equals(FileTimeValue(source.lastWriteTime)), E_FAIL)
        .Take(kFormatTagEnd, tag, equals(kFormatTagMpegLayer3), kInvalidData)
        .Take(kSampleRateEnd, format.sampleRate, [](DWORD v) { return v >= kLowestSampleRate; }, kInvalidData)
        .Take(kChannelsEnd, format.channels, [](BYTE v) { return v >= 1; }, E_FAIL)
        .TakeNonZero(kSamplesPerFrameEnd, format.samplesPerFrame)
        .TakeNonZero(kAverageBytesEnd, format.averageBytesPerSecond)
        .TakeNonZero(kBlockAlignmentEnd, format.blockAlignment)
        .TakeNonZero(kBlockSizeEnd, format.blockSize)
        .Take(kLastFrameEnd, format.lastFrameLength, any, S_OK)
        .TakeNonZero(kHeaderSize, frameCount)
        .Result();
}

// Reads up to size bytes in pieces the platform's reads take; the count read.
std::size_t ReadUpTo(CFile& file, void* buffer, std::size_t size)
{
    auto* at = static_cast<BYTE*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        DWORD got = 0;
        const auto piece = static_cast<DWORD>(std::min(size - done, kReadChunk));
        if (file.Read(at + done, piece, got) != ERROR_SUCCESS || got == 0) break;
        done += got;
        if (got < piece) break;
    }
    return done;
}

// Whether a position is below the one before it; without an early exit, so
// the loop runs in vectors.
bool Decreases(const DWORD* positions, std::size_t count)
{
    unsigned decreases = 0;
    for (std::size_t i = 1; i < count; ++i) decreases |= positions[i] < positions[i - 1];
    return decreases != 0;
}

}  // namespace

HRESULT CFrameIndexFile::Write(const std::string& indexPath, const std::string& sourcePath,
                               const FileInformation& scanStart, const FrameIndexFormat& format, DWORD frameCount,
                               const DWORD* positions)
{
    if (frameCount < 1 || !positions || scanStart.size == 0) return S_FALSE;
    if (scanStart.size > 0xFFFFFFFFu) return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    // Positions of a source that changed during its scan, or was replaced by
    // another file, would send a decoder to the wrong bytes.
    FileInformation sourceNow;
    if (DWORD error = GetFileInformation(sourcePath, sourceNow); error != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(error);
    if (!SameFile(sourceNow, scanStart) || sourceNow.size != scanStart.size ||
        FileTimeValue(sourceNow.lastWriteTime) != FileTimeValue(scanStart.lastWriteTime))
        return HRESULT_FROM_WIN32(ERROR_FILE_INVALID);
    // Writing through a name of the source would replace the audio.
    FileInformation target;
    if (GetFileInformation(indexPath, target) == ERROR_SUCCESS && SameFile(target, sourceNow))
        return HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION);

    BYTE header[kHeaderSize];
    PutField(header, kMagicEnd, kMagic);
    PutField(header, kVersionEnd, kVersion);
    PutField(header, kSourceSizeEnd, scanStart.size);
    PutField(header, kSourceTimeEnd, FileTimeValue(scanStart.lastWriteTime));
    PutField(header, kFormatTagEnd, kFormatTagMpegLayer3);
    PutField(header, kSampleRateEnd, format.sampleRate);
    PutField(header, kChannelsEnd, format.channels);
    PutField(header, kSamplesPerFrameEnd, format.samplesPerFrame);
    PutField(header, kAverageBytesEnd, format.averageBytesPerSecond);
    PutField(header, kBlockAlignmentEnd, format.blockAlignment);
    PutField(header, kBlockSizeEnd, format.blockSize);
    PutField(header, kLastFrameEnd, format.lastFrameLength);
    PutField(header, kHeaderSize, frameCount);

    // The reader checks every field, so the rename alone is enough: a reader
    // sees the older index or this one, and a torn one after a crash is refused.
    CAtomicFileWriter writer;
    DWORD error = writer.Open(indexPath);
    if (error == ERROR_SUCCESS) error = writer.Write(header, sizeof header);
    if (error == ERROR_SUCCESS) error = writer.Write(positions, std::size_t{frameCount} * kPositionSize);
    if (error == ERROR_SUCCESS) error = writer.Commit(CommitSync::None);
    return HRESULT_FROM_WIN32(error);
}

HRESULT CFrameIndexFile::Read(const std::string& indexPath, const std::string& sourcePath)
{
    // A path that does not exist fails as such before one that cannot be
    // opened; the existence of both is asked only when an open fails.
    CFile index;
    CFile source;
    if (index.Open(indexPath, FileAccess::Read, FileCreation::OpenExisting) != ERROR_SUCCESS ||
        source.Open(sourcePath, FileAccess::Read, FileCreation::OpenExisting) != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(PathFileExists(indexPath) && PathFileExists(sourcePath) ? ERROR_OPEN_FAILED
                                                                                          : ERROR_FILE_NOT_FOUND);

    FileInformation sourceNow;
    std::uint64_t indexSize = 0;
    if (source.Information(sourceNow) != ERROR_SUCCESS || index.Size(indexSize) != ERROR_SUCCESS) return E_FAIL;

    BYTE header[kHeaderSize];
    FrameIndexFormat format;
    DWORD frameCount = 0;
    const std::size_t headerHeld = ReadUpTo(index, header, sizeof header);
    if (HRESULT hr = ParseHeader(header, headerHeld, sourceNow, format, frameCount); FAILED(hr)) return hr;

    // Room only for the positions the file holds, whatever count it claims.
    const std::uint64_t positionBytes = indexSize > kHeaderSize ? indexSize - kHeaderSize : 0;
    const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(frameCount, positionBytes / kPositionSize));
    std::vector<DWORD> positions(room);
    positions.resize(ReadUpTo(index, positions.data(), room * kPositionSize) / kPositionSize);
    if (Decreases(positions.data(), positions.size())) return kInvalidData;
    if (positions.size() < frameCount) return E_FAIL;

    m_format = format;
    m_positions = std::move(positions);
    return S_OK;
}

}  // namespace mevo
