// Compressed audio opened for decoding through the audio decoder: a WAV,
// RF64 or Wave64 file holding MS or IMA ADPCM, A-law, mu-law or MPEG audio
// (the parser's stored view), or an MPEG audio file with its frame index.
// Its PCM comes out in order, for any time range, from one decoder or from
// several working on stretches of it at once.
#pragma once

#include <mevoaudec/mevoaudec.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mevo::cli {

class CWaveSource;

class CDecodedSource {
public:
    // A file is MPEG audio (needing an index) when it is no RIFF, RF64 or
    // Wave64 file. indexPath empty: IN + ".mvm". indexWhenNeeded: a missing
    // or stale index is written there first, through the library's indexer
    // (with a progress bar). CFailure naming the file and the reason; a
    // missing or stale index left alone says to run mevo index.
    CDecodedSource(const std::string& path, const std::string& indexPath, bool indexWhenNeeded);
    ~CDecodedSource();
    CDecodedSource(const CDecodedSource&) = delete;
    CDecodedSource& operator=(const CDecodedSource&) = delete;

    // Whether path needs the decoder: it is no WAV, RF64 or Wave64 file, or
    // one whose audio is neither PCM, float, A-law nor mu-law.
    static bool NeedsDecoder(const std::string& path);
    // What a fresh decoder says of indexPath as the index of path: S_OK,
    // or SetIndexFile's failure (missing, stale, invalid, unopenable).
    static HRESULT LoadIndex(IMevoAudioDecoder& decoder, const std::string& path, const std::string& indexPath);
    // The default index of an MPEG audio file.
    static std::string DefaultIndexPath(const std::string& path) { return path + ".mvm"; }

    const std::string& Path() const { return m_path; }
    const std::string& IndexPath() const { return m_indexPath; }
    bool IsMpegFile() const { return m_isMpegFile; }
    // The coded format as the file holds it (for an MPEG audio file, the
    // record the decoder built from the index); its name from the decoder.
    const std::vector<BYTE>& CodedFormat() const { return m_codedFormat; }
    const std::string& FormatName() const { return m_formatName; }
    const WAVEFORMATEX& PcmFormat() const { return m_pcm; }
    double Seconds() const { return m_seconds; }
    std::uint64_t Frames() const { return m_frames; }

    // Sink of decoded PCM, called in order on the caller's thread.
    using Sink = std::function<void(const BYTE* data, std::size_t size)>;
    // The frames from trunc(rate x start) to trunc(rate x stop) (stop < 0:
    // the end) through sink, as Init maps the range. jobs > 1 splits MPEG
    // audio into stretches decoded at once, each begun early enough for the
    // decoder to settle, so the result is the same to the byte. progress
    // gets the PCM bytes as they are handed on.
    void Decode(double start, double stop, unsigned jobs, const Sink& sink,
                const std::function<void(std::uint64_t)>& progress) const;

private:
    struct Stretch;
    // Writes the index when a fresh decoder finds it missing or stale.
    void IndexWhenNeeded() const;
    ComPtr<IMevoAudioDecoder> NewDecoder() const;
    void DecodeStretch(IMevoAudioDecoder& decoder, double start, double stop, std::uint64_t dropFrames,
                       std::uint64_t keepFrames, const Sink& sink) const;
    // The first PCM frame the decoder decodes for a range from start.
    std::uint64_t FirstDecoded(IMevoAudioDecoder& decoder, double start, double stop) const;
    void ReadSource(std::uint64_t position, std::size_t size, BYTE* out) const;

    std::string m_path;
    std::string m_indexPath;
    bool m_isMpegFile = false;
    std::unique_ptr<CWaveSource> m_wave;  // the stored view of a WAV file
    int m_fd = -1;                        // an MPEG audio file
    std::vector<BYTE> m_codedFormat;
    std::string m_formatName;
    WAVEFORMATEX m_pcm{};
    double m_seconds = 0;
    std::uint64_t m_frames = 0;  // PCM frames of the whole stream
};

// Decodes the range of source into a 16-bit WAV file through the WAV writer,
// into the open file fd, which stays open; messages name outName. The PCM
// bytes written.
std::uint64_t WriteDecodedWav(const CDecodedSource& source, int fd, const std::string& outName, double start,
                              double stop, unsigned jobs, const std::function<void(std::uint64_t)>& progress);

// For hosts of PCM: the audio of path, which NeedsDecoder, decoded whole
// into a WAV file of no name in the temporary folder; its open descriptor,
// which the caller closes.
int DecodeToTemporaryWav(const std::string& path);

}  // namespace mevo::cli
