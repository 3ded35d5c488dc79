/*
 * Opens an audio file through the parser component, keeps its format and a list of chunk positions
 * and sizes, then reads the audio bytes itself. The constructor does all the parsing and lets the
 * parser go; later reads need just the chunk list and the descriptor. ReadChunk and ReadData both
 * end in Read, which fills the whole request or throws. Each read passes its own position to
 * pread, so calls share no file offset.
 */
#include "wave_source.h"

#include "decoded_source.h"
#include "failure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace mevo::cli {

// What the parser would answer with a bare code: the reader needs a file
// it can seek in.
void RefuseWhatIsNoFile(const std::string& path)
{
    struct stat st{};
    // A path that stat fails on is let through, for the steps that open it to report.
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return;
    const char* why = S_ISDIR(st.st_mode) ? "is a directory"
                      : S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)
                          ? "is a pipe; audio files are read with seeking, so save it to a file first"
                          : "is a device, not a file";
    throw CFailure(kExitFileFailed, path + ": cannot open (" + why + ")");
}

namespace {

// "cut short: 37.5% of the announced audio is missing"
std::string CutShortNote(std::uint64_t announced, std::uint64_t present)
{
    // The caller has checked present < announced, so the difference cannot wrap and the divisor is
    // not zero. With 1000 announced and 625 present this is 37.5.
    const double missing = 100.0 * double(announced - present) / double(announced);
    char share[32];
    // A loss of 0.04% would otherwise print as 0.0%, as if nothing were missing.
    if (missing < 0.1) std::snprintf(share, sizeof share, "less than 0.1%%");
    else std::snprintf(share, sizeof share, "%.1f%%", missing);
    return std::string("cut short: ") + share + " of the announced audio is missing";
}

}  // namespace

CWaveSource::CWaveSource(const std::string& path, EView view) : m_path(path)
{
    RefuseWhatIsNoFile(path);
    // Compressed audio reaches hosts of PCM decoded, into a file of no name
    // that the parser and the reads reach through this process's descriptor.
    struct CDecoded {
        // Held open until the constructor ends, because the /proc/self/fd name works only while
        // this descriptor is open. The destructor closes it on a throw as well.
        int fd = -1;
        ~CDecoded()
        {
            if (fd >= 0) ::close(fd);
        }
    } decoded;
    if (view == EView::Pcm && CDecodedSource::NeedsDecoder(path)) decoded.fd = DecodeToTemporaryWav(path);
    const std::string opened = decoded.fd < 0 ? path : "/proc/self/fd/" + std::to_string(decoded.fd);
    ComPtr<IMediaFileParser> parser;
    Check(CoCreateInstance(CLSID_MevoMediaFileParser, nullptr, CLSCTX_ALL, &parser), path,
          "the media-file parser cannot be created");
    const CBstr bstr = ComponentPath(opened);
    Check(view == EView::Pcm ? parser->Open(bstr.Get()) : parser->OpenAudioStream(bstr.Get()), parser.Get(), path,
          "cannot open");
    LONG streams = 0, size = 0, chunks = 0;
    Check(parser->GetStreamCount(&streams), parser.Get(), path, "cannot read the streams");
    if (streams < 1) Fail(path, "holds no audio", E_INVALIDARG);
    // The first call passes no buffer and learns the size; the second fills the bytes.
    Check(parser->GetStreamFormat(0, nullptr, 0, &size), parser.Get(), path, "cannot read the format");
    // Never smaller than WAVEFORMATEX, so the copy into m_format stays inside the vector; what a
    // shorter format lacks reads as zero.
    m_formatBytes.resize(std::max<std::size_t>(std::size_t(size), sizeof(WAVEFORMATEX)));
    Check(parser->GetStreamFormat(0, m_formatBytes.data(), size, &size), parser.Get(), path, "cannot read the format");
    std::memcpy(&m_format, m_formatBytes.data(), sizeof m_format);
    Check(parser->GetChunkCount(0, &chunks), parser.Get(), path, "cannot read the chunk list");
    m_chunks.reserve(std::size_t(std::max<LONG>(chunks, 0)));
    for (LONG i = 0; i < chunks; ++i) {
        DWORD high = 0, low = 0, bytes = 0;
        Check(parser->GetChunk(0, i, &high, &low, &bytes), parser.Get(), path, "cannot read the chunk list");
        // The position comes in two 32-bit halves: high 1 and low 16 give 4294967312.
        m_chunks.push_back({std::uint64_t{high} << 32 | low, bytes});
        m_dataBytes += bytes;
    }
    ComPtr<IMediaDataExtent> extent;
    ULONGLONG announced = 0, present = 0;
    // A parser without this interface, or one that fails to answer, leaves m_cutShort empty and
    // the file is still opened.
    if (SUCCEEDED(parser.As(extent)) && SUCCEEDED(extent->GetDataExtent(&announced, &present)) && present < announced)
        m_cutShort = CutShortNote(announced, present);

    // The last step that can throw: the destructor does not run for a constructor that fails, so
    // an earlier open would leak. For decoded audio this is a second opening of the same file,
    // which stays readable after the first descriptor is closed.
    m_fd = ::open(opened.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) throw CFailure(kExitFileFailed, path + ": cannot open (" + std::strerror(errno) + ")");
    ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

CWaveSource::~CWaveSource()
{
    if (m_fd >= 0) ::close(m_fd);
}

void CWaveSource::ReadChunk(LONG i, std::vector<BYTE>& buffer) const
{
    // i must lie between 0 and ChunkCount() - 1.
    const Chunk& chunk = m_chunks[std::size_t(i)];
    buffer.resize(chunk.size);
    Read(chunk.position, chunk.size, buffer.data());
}

void CWaveSource::ReadData(std::uint64_t offset, std::size_t size, BYTE* out) const
{
    // With chunks of 100 and 50 bytes, offset 90 and size 30, the first chunk gives its last 10
    // bytes and the second its first 20.
    for (const Chunk& chunk : m_chunks) {
        if (size == 0) return;
        if (offset >= chunk.size) {
            offset -= chunk.size;
            continue;
        }
        const std::size_t piece = std::min<std::uint64_t>(size, chunk.size - offset);
        Read(chunk.position + offset, piece, out);
        out += piece;
        size -= piece;
        offset = 0;
    }
    // The chunks ran out first; the bytes found so far are already in out.
    if (size) Fail(m_path, "cannot read the audio", HRESULT_FROM_WIN32(ERROR_HANDLE_EOF));
}

void CWaveSource::Read(std::uint64_t position, std::size_t size, BYTE* out) const
{
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(m_fd, out + done, size - done, off_t(position + done));
        if (n < 0 && errno == EINTR) continue;
        // pread returning 0 means the file ends before the chunk does, told apart from a read
        // error by its code.
        if (n <= 0) Fail(m_path, "cannot read the audio", HRESULT_FROM_WIN32(n == 0 ? ERROR_HANDLE_EOF : ERROR_CANTREAD));
        done += std::size_t(n);
    }
}

std::string DescribeSampleType(const WAVEFORMATEX& wfx)
{
    std::string bits = std::to_string(wfx.wBitsPerSample) + "-bit";
    switch (wfx.wFormatTag) {
    case WAVE_FORMAT_PCM: return "PCM " + bits;
    case WAVE_FORMAT_IEEE_FLOAT: return "float " + bits;
    case WAVE_FORMAT_ALAW: return "A-law " + bits;
    case WAVE_FORMAT_MULAW: return "mu-law " + bits;
    default: {
        char tag[16];
        // A tag without a name here shows as four hex digits, such as 0x0002, and the bit depth is
        // left out.
        std::snprintf(tag, sizeof tag, "0x%04X", wfx.wFormatTag);
        return std::string("format ") + tag;
    }
    }
}

}  // namespace mevo::cli
