#include "decoded_source.h"

#include "failure.h"
#include "frame_index_writer.h"
#include "progress_bar.h"
#include "wave_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

namespace mevo::cli {
namespace {

// Source and output room per decoder call, in codec calls' worth: few
// calls, little memory. A-law and mu-law want room for all of the source.
constexpr std::size_t kCodecCalls = 4;
// Calls in a row that neither take source nor give PCM before the decoder
// counts as stuck.
constexpr int kMostIdleCalls = 64;

// Stretches decoded at once: long enough that the frames decoded before
// each only to settle the decoder cost little, short enough to keep a few
// in memory.
constexpr double kStretchSeconds = 30;
// Stretches in memory at once, per decoder.
constexpr std::size_t kStretchesPerJob = 2;

// PCM frames a stretch starts early by, so that its first kept frame comes
// out as an unbroken decode gives it. The bit reservoir reaches back 511
// bytes of main data in MPEG-1 (rates from 32 kHz), over frames of at least
// 96 bytes less 38 of header, CRC and side information: 9 frames, and 2 more
// for the transform's overlap and the synthesis window; 16 frames of 1152
// samples cover that. MPEG-2 and 2.5 reach back 255 bytes over frames that
// may carry a single byte of it (24 kHz, 8 kbit/s, stereo with CRC): 257
// frames of 576. An 8 kbit/s 24 kHz stereo file from lame settled only
// after 80 frames.
std::uint64_t SettlingFrames(DWORD rate) { return rate >= 32000 ? 16 * 1152 : 257 * 576; }

// libmpg123's synthesis rounds by where in its 16-step window cycle a frame
// falls, so a stretch starts a whole number of cycles of every frame length
// (384, 576, 1152 samples) after the unbroken decode's first frame.
constexpr std::uint64_t kSynthesisCycle = 16 * 1152;

// A time Init truncates to exactly frame x.
double TimeOfFrame(std::uint64_t x, DWORD rate) { return (double(x) + 0.5) / rate; }

bool IsPlainPcm(WORD tag) { return tag == WAVE_FORMAT_PCM || tag == WAVE_FORMAT_IEEE_FLOAT || tag == WAVE_FORMAT_EXTENSIBLE; }

// The stored view's format tag of path, or nothing when the parser does not
// take it.
std::optional<WORD> StoredTag(const std::string& path)
{
    ComPtr<IMediaFileParser> parser;
    if (FAILED(CoCreateInstance(CLSID_MevoMediaFileParser, nullptr, CLSCTX_ALL, &parser))) return std::nullopt;
    const CBstr bstr = ComponentPath(path);
    BYTE format[sizeof(WAVEFORMATEX)] = {};
    LONG size = 0;
    if (FAILED(parser->OpenAudioStream(bstr.Get())) ||
        FAILED(parser->GetStreamFormat(0, format, LONG(sizeof format), &size)) || size < 2)
        return std::nullopt;
    return WORD(format[0] | format[1] << 8);
}

// RIFF, RF64 and Wave64 (whose GUID begins "riff") files: damaged ones are
// reported by the parser, not taken for MPEG audio.
bool IsWaveContainer(const std::string& path)
{
    char magic[4] = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool read = ::read(fd, magic, sizeof magic) == ssize_t(sizeof magic);
    ::close(fd);
    return read && (!std::memcmp(magic, "RIFF", 4) || !std::memcmp(magic, "RF64", 4) || !std::memcmp(magic, "riff", 4));
}

std::string RunIndexAdvice(const std::string& path) { return "; make it with `mevo index " + path + "`"; }

}  // namespace

bool CDecodedSource::NeedsDecoder(const std::string& path)
{
    const std::optional<WORD> tag = StoredTag(path);
    if (!tag) return !IsWaveContainer(path);
    return !(IsPlainPcm(*tag) || *tag == WAVE_FORMAT_ALAW || *tag == WAVE_FORMAT_MULAW);
}

CDecodedSource::CDecodedSource(const std::string& path, const std::string& indexPath, bool indexWhenNeeded)
    : m_path(path), m_indexPath(indexPath.empty() ? DefaultIndexPath(path) : indexPath)
{
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) Fail(path, "cannot open", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    RefuseWhatIsNoFile(path);
    m_isMpegFile = !IsWaveContainer(path);
    if (m_isMpegFile) {
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0) throw CFailure(kExitFileFailed, path + ": cannot open (" + std::strerror(errno) + ")");
    } else {
        m_wave = std::make_unique<CWaveSource>(path, CWaveSource::EView::Stored);
        m_codedFormat = m_wave->FormatBytes();
        if (IsPlainPcm(m_wave->Format().wFormatTag))
            throw CFailure(kExitFileFailed, path + ": holds " + DescribeSampleType(m_wave->Format()) +
                                                " audio, which needs no decoding (mevo convert and analyze take it)");
    }
    if (m_isMpegFile && indexWhenNeeded) IndexWhenNeeded();
    ComPtr<IMevoAudioDecoder> decoder = NewDecoder();
    Check(decoder->GetOutFormat(reinterpret_cast<BYTE*>(&m_pcm), LONG(sizeof m_pcm)), path,
          "the decoder gives no PCM format");
    if (m_isMpegFile) {
        // The record the decoder holds is its own; what the file is, is
        // MPEG audio at the output's rate and channel count.
        WAVEFORMATEX coded{WAVE_FORMAT_MPEGLAYER3, m_pcm.nChannels, m_pcm.nSamplesPerSec, 0, 1, 0, 0};
        m_codedFormat.assign(reinterpret_cast<BYTE*>(&coded), reinterpret_cast<BYTE*>(&coded) + sizeof coded);
    }
    BSTR name = nullptr;
    if (SUCCEEDED(decoder->GetFormatInformation(m_codedFormat.data(), LONG(m_codedFormat.size()), nullptr, nullptr,
                                                &name)) &&
        name)
        m_formatName = BstrToUtf8(name);
    SysFreeString(name);
    // MPEG audio in WAV has no index: its length is known only once decoded.
    if (SUCCEEDED(decoder->GetDuration(&m_seconds)) && m_seconds > 0)
        m_frames = std::uint64_t(std::llround(m_seconds * m_pcm.nSamplesPerSec));
    else
        m_seconds = 0;
}

CDecodedSource::~CDecodedSource()
{
    if (m_fd >= 0) ::close(m_fd);
}

void CDecodedSource::IndexWhenNeeded() const
{
    ComPtr<IMevoAudioDecoder> decoder;
    Check(CoCreateInstance(CLSID_MevoAudioDecoder, nullptr, CLSCTX_ALL, &decoder), m_path,
          "the audio decoder cannot be created");
    const HRESULT hr = LoadIndex(*decoder.Get(), m_path, m_indexPath);
    // Only a missing or stale index is made anew; one that is no index at
    // all may be another file the user named, and is left alone.
    if (hr != HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) && hr != E_FAIL) return;
    struct stat st {};
    const double seconds = ::fstat(m_fd, &st) == 0 ? IndexingSeconds(std::uint64_t(st.st_size)) : 0;
    CProgressBar bar("index", 100, seconds);  // erased before the decoding's own
    WriteFrameIndex(
        m_path, m_indexPath, [&](unsigned percent) { bar.Advance(percent); }, [] { return false; });
}

ComPtr<IMevoAudioDecoder> CDecodedSource::NewDecoder() const
{
    ComPtr<IMevoAudioDecoder> decoder;
    Check(CoCreateInstance(CLSID_MevoAudioDecoder, nullptr, CLSCTX_ALL, &decoder), m_path,
          "the audio decoder cannot be created");
    if (!m_isMpegFile) {
        const WORD tag = m_wave->Format().wFormatTag;
        // MPEG audio in WAV has no frame index: only the whole of it decodes.
        const LONG checkSupported = tag == WAVE_FORMAT_MPEGLAYER3 ? FALSE : TRUE;
        std::vector<BYTE> format = m_codedFormat;  // the decoder copies it
        const HRESULT hr = decoder->SetInFormat(format.data(), LONG(format.size()),
                                                LONG(std::min<std::uint64_t>(m_wave->DataBytes(), 0x7FFFFFFF)),
                                                checkSupported, nullptr);
        if (hr == E_NOTIMPL || hr == E_INVALIDARG)
            throw CFailure(kExitFileFailed, m_path + ": the decoder does not take its " +
                                                DescribeSampleType(m_wave->Format()) + " audio");
        Check(hr, m_path, "the decoder does not take its format");
        return decoder;
    }
    const HRESULT hr = LoadIndex(*decoder.Get(), m_path, m_indexPath);
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
        throw CFailure(kExitFileFailed, m_path + ": no frame index " + m_indexPath + RunIndexAdvice(m_path));
    if (hr == E_FAIL)
        throw CFailure(kExitFileFailed, m_path + ": its frame index " + m_indexPath +
                                            " is stale (the file changed since it was indexed) or cut short" +
                                            RunIndexAdvice(m_path) + " again");
    if (hr == HRESULT_FROM_WIN32(ERROR_INVALID_DATA))
        throw CFailure(kExitFileFailed, m_path + ": " + m_indexPath + " is not a valid frame index" + RunIndexAdvice(m_path));
    if (hr == HRESULT_FROM_WIN32(ERROR_OPEN_FAILED))
        throw CFailure(kExitFileFailed, m_path + ": it or its frame index " + m_indexPath + " cannot be opened");
    Check(hr, m_path, "its frame index cannot be loaded");
    return decoder;
}

HRESULT CDecodedSource::LoadIndex(IMevoAudioDecoder& decoder, const std::string& path, const std::string& indexPath)
{
    const CBstr index = ComponentPath(indexPath);
    const CBstr source = ComponentPath(path);
    return decoder.SetIndexFile(index.Get(), source.Get());
}

void CDecodedSource::ReadSource(std::uint64_t position, std::size_t size, BYTE* out) const
{
    if (m_wave) return m_wave->ReadData(position, size, out);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(m_fd, out + done, size - done, off_t(position + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail(m_path, "cannot read the audio", HRESULT_FROM_WIN32(n == 0 ? ERROR_HANDLE_EOF : ERROR_CANTREAD));
        done += std::size_t(n);
    }
}

void CDecodedSource::DecodeStretch(IMevoAudioDecoder& decoder, double start, double stop, std::uint64_t dropFrames,
                                   std::uint64_t keepFrames, const Sink& sink) const
{
    LONG startPos = 0, stopPos = 0, skip = 0;
    const HRESULT init = decoder.Init(start, stop, &startPos, &stopPos, &skip);
    if (init == E_INVALIDARG)
        throw CFailure(kExitFileFailed, m_path + ": the time range is empty or outside the audio" +
                                            (m_seconds > 0 ? " (0 to " + std::to_string(m_seconds) + " s)" : std::string(
                                                                 ", whose length is not known: only the whole decodes")));
    Check(init, m_path, "the decoder cannot start");
    LONG inSize = 0, outSize = 0;
    Check(decoder.GetBufferSize(&inSize, &outSize, nullptr), m_path, "the decoder gives no buffer sizes");

    const std::uint64_t frameBytes = m_pcm.nBlockAlign;
    std::uint64_t drop = std::uint64_t(std::uint32_t(skip)) + dropFrames * frameBytes;
    std::uint64_t keep = keepFrames == std::numeric_limits<std::uint64_t>::max() ? keepFrames : keepFrames * frameBytes;
    std::uint64_t position = std::uint32_t(startPos);
    const std::uint64_t end = std::uint32_t(stopPos);
    std::vector<BYTE> source(std::size_t(inSize) * kCodecCalls);
    std::vector<BYTE> pcm(std::size_t(outSize) * kCodecCalls);
    std::size_t held = 0;
    int idle = 0;
    while (keep > 0) {
        const std::size_t more = std::size_t(std::min<std::uint64_t>(source.size() - held, end - position));
        ReadSource(position, more, source.data() + held);
        position += more;
        const std::size_t given = held + more;
        const LONG last = position >= end ? TRUE : FALSE;
        if (given == 0) break;
        LONG rest = 0, produced = 0, lastOut = FALSE;
        Check(decoder.Convert(source.data(), LONG(given), &rest, last, pcm.data(), LONG(pcm.size()), &produced, &lastOut),
              m_path, "decoding failed");
        const std::size_t used = given - std::size_t(rest);
        std::memmove(source.data(), source.data() + used, std::size_t(rest));
        held = std::size_t(rest);
        std::uint64_t from = std::min<std::uint64_t>(drop, std::uint64_t(produced));
        drop -= from;
        const std::uint64_t take = std::min<std::uint64_t>(keep, std::uint64_t(produced) - from);
        if (take) sink(pcm.data() + from, std::size_t(take));
        if (keep != std::numeric_limits<std::uint64_t>::max()) keep -= take;
        if (last && lastOut) break;
        idle = used == 0 && produced == 0 ? idle + 1 : 0;
        if (idle > kMostIdleCalls) Fail(m_path, "decoding stopped making progress", E_FAIL);
    }
}

std::uint64_t CDecodedSource::FirstDecoded(IMevoAudioDecoder& decoder, double start, double stop) const
{
    LONG startPos = 0, stopPos = 0, skip = 0;
    Check(decoder.Init(start, stop, &startPos, &stopPos, &skip), m_path, "the decoder cannot start");
    const auto first = std::uint64_t(std::trunc(m_pcm.nSamplesPerSec * start));
    return first - std::uint32_t(skip) / m_pcm.nBlockAlign;
}

struct CDecodedSource::Stretch {
    std::vector<BYTE> pcm;
    bool done = false;
};

void CDecodedSource::Decode(double start, double stop, unsigned jobs, const Sink& sink,
                            const std::function<void(std::uint64_t)>& progress) const
{
    const DWORD rate = m_pcm.nSamplesPerSec;
    const auto first = std::uint64_t(std::max(0.0, std::trunc(rate * start)));
    const std::uint64_t last =
        stop < 0 || (m_frames && stop >= m_seconds) ? m_frames : std::uint64_t(std::trunc(rate * stop));
    const std::uint64_t stretchFrames =
        std::max<std::uint64_t>(std::uint64_t(kStretchSeconds * rate), 4 * SettlingFrames(rate));
    auto handOn = [&](const BYTE* data, std::size_t size) {
        sink(data, size);
        progress(size);
    };
    const bool whole = m_frames == 0;
    if (!m_isMpegFile || jobs <= 1 || whole || last <= first || last - first <= stretchFrames) {
        ComPtr<IMevoAudioDecoder> decoder = NewDecoder();
        DecodeStretch(*decoder.Get(), start, stop, 0,
                      whole ? std::numeric_limits<std::uint64_t>::max() : last - first, handOn);
        return;
    }

    const std::uint64_t firstDecoded = FirstDecoded(*NewDecoder().Get(), start, stop);
    // Stretches of the range on jobs decoders, handed on in order as they
    // are done; a decoder runs at most kStretchesPerJob stretches per job
    // ahead of the one handed on.
    const std::size_t count = std::size_t((last - first + stretchFrames - 1) / stretchFrames);
    std::vector<Stretch> stretches(count);
    std::mutex lock;
    std::condition_variable changed;
    std::size_t next = 0, handed = 0;
    std::exception_ptr failure;
    auto work = [&] {
        try {
            ComPtr<IMevoAudioDecoder> decoder = NewDecoder();
            for (;;) {
                std::size_t k;
                {
                    std::unique_lock guard(lock);
                    changed.wait(guard, [&] { return failure || next >= count || next < handed + kStretchesPerJob * jobs; });
                    if (failure || next >= count) return;
                    k = next++;
                }
                const std::uint64_t a = first + k * stretchFrames;
                const std::uint64_t b = std::min(last, a + stretchFrames);
                const double stretchStop = k + 1 == count ? stop : TimeOfFrame(b, rate);
                std::vector<BYTE> pcm;
                pcm.reserve(std::size_t((b - a) * m_pcm.nBlockAlign));
                auto keep = [&pcm](const BYTE* data, std::size_t size) { pcm.insert(pcm.end(), data, data + size); };
                if (k == 0) {
                    DecodeStretch(*decoder.Get(), start, stretchStop, 0, b - a, keep);
                } else {
                    std::uint64_t early = a - std::min(a, SettlingFrames(rate));
                    const std::uint64_t off = (FirstDecoded(*decoder.Get(), TimeOfFrame(early, rate), stretchStop) +
                                               kSynthesisCycle - firstDecoded % kSynthesisCycle) %
                                              kSynthesisCycle;
                    early -= std::min(early, off);
                    DecodeStretch(*decoder.Get(), TimeOfFrame(early, rate), stretchStop, a - early, b - a, keep);
                }
                std::lock_guard guard(lock);
                stretches[k].pcm = std::move(pcm);
                stretches[k].done = true;
                changed.notify_all();
            }
        } catch (...) {
            std::lock_guard guard(lock);
            if (!failure) failure = std::current_exception();
            changed.notify_all();
        }
    };
    std::vector<std::thread> workers;
    for (unsigned j = 0; j < std::min<std::size_t>(jobs, count); ++j) workers.emplace_back(work);
    try {
        while (handed < count) {
            std::vector<BYTE> pcm;
            {
                std::unique_lock guard(lock);
                changed.wait(guard, [&] { return failure || stretches[handed].done; });
                if (failure) break;
                pcm = std::move(stretches[handed].pcm);
            }
            handOn(pcm.data(), pcm.size());
            std::lock_guard guard(lock);
            ++handed;
            changed.notify_all();
        }
    } catch (...) {
        std::lock_guard guard(lock);
        if (!failure) failure = std::current_exception();
        changed.notify_all();
    }
    for (std::thread& t : workers) t.join();
    if (failure) std::rethrow_exception(failure);
}

std::uint64_t WriteDecodedWav(const CDecodedSource& source, int fd, const std::string& outName, double start,
                              double stop, unsigned jobs, const std::function<void(std::uint64_t)>& progress)
{
    const WAVEFORMATEX& pcm = source.PcmFormat();
    ComPtr<IWavFileWriter> writer;
    Check(CoCreateInstance(CLSID_MevoWavFileWriter, nullptr, CLSCTX_ALL, &writer), outName,
          "the WAV writer cannot be created");
    ComPtr<IWavDescriptorTarget> target;
    Check(writer.As(target), outName, "the WAV writer cannot write into an open file");
    Check(target->OpenDescriptor(fd, reinterpret_cast<const BYTE*>(&pcm), LONG(sizeof pcm)), writer.Get(), outName,
          "cannot be created");
    std::uint64_t written = 0;
    source.Decode(
        start, stop, jobs,
        [&](const BYTE* data, std::size_t size) {
            Check(writer->Write(data, LONG(size)), writer.Get(), outName, "writing failed");
            written += size;
        },
        progress);
    Check(writer->Close(), writer.Get(), outName, "finishing the file failed");
    return written;
}

int DecodeToTemporaryWav(const std::string& path)
{
    const CDecodedSource source(path, "", true);
    // Unnamed at once, so that nothing is left behind however mevo ends.
    std::string temporary = (std::filesystem::temp_directory_path() / "mevo-decoded-XXXXXX.wav").string();
    const int fd = ::mkostemps(temporary.data(), 4, O_CLOEXEC);
    if (fd < 0) throw CFailure(kExitFileFailed, path + ": no room to decode it (" + std::strerror(errno) + ")");
    ::unlink(temporary.c_str());
    try {
        WriteDecodedWav(source, fd, path, 0, -1, std::max(1u, std::thread::hardware_concurrency()),
                        [](std::uint64_t) {});
    } catch (...) {
        ::close(fd);
        throw;
    }
    return fd;
}

}  // namespace mevo::cli
