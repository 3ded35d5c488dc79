// A WAV, RF64 or Wave64 file opened through the media-file parser component:
// its format, and its audio read chunk by chunk at the positions the parser
// gives.
#pragma once

#include <mevoaudec/mevoaudec.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mevo::cli {

class CWaveSource {
public:
    // Pcm: audio the converter takes. Stored: any format as the file
    // stores it, compressed ones with their extra bytes, for the decoder.
    enum class EView { Pcm, Stored };

    // CFailure naming the file when it cannot be opened or described.
    explicit CWaveSource(const std::string& path, EView view = EView::Pcm);
    ~CWaveSource();
    CWaveSource(const CWaveSource&) = delete;
    CWaveSource& operator=(const CWaveSource&) = delete;

    const std::string& Path() const { return m_path; }
    const WAVEFORMATEX& Format() const { return m_format; }
    // The format as the parser gave it, for the converter and the writer.
    std::vector<BYTE>& FormatBytes() { return m_formatBytes; }
    std::uint64_t DataBytes() const { return m_dataBytes; }
    std::uint64_t Frames() const { return m_dataBytes / m_format.nBlockAlign; }
    double Seconds() const { return double(Frames()) / m_format.nSamplesPerSec; }
    LONG ChunkCount() const { return LONG(m_chunks.size()); }
    // Non-empty when the file ends before the audio its header announces
    // (a recorder that crashed, a copy that stopped): what is missing, in
    // words. The frames that are there are read as usual.
    const std::string& CutShort() const { return m_cutShort; }

    // Reads chunk i into buffer, resized to its size; CFailure on a short read.
    void ReadChunk(LONG i, std::vector<BYTE>& buffer) const;
    // Reads size bytes of the audio from offset, counted over the chunks in
    // order; CFailure past their end or on a short read.
    void ReadData(std::uint64_t offset, std::size_t size, BYTE* out) const;

private:
    void Read(std::uint64_t position, std::size_t size, BYTE* out) const;

    struct Chunk {
        std::uint64_t position;
        DWORD size;
    };
    std::string m_path;
    int m_fd = -1;
    WAVEFORMATEX m_format{};
    std::vector<BYTE> m_formatBytes;
    std::vector<Chunk> m_chunks;
    std::uint64_t m_dataBytes = 0;
    std::string m_cutShort;
};

// CFailure in words when path is a directory, a pipe or a device: the
// components read files with seeking.
void RefuseWhatIsNoFile(const std::string& path);

// "PCM 16-bit", "float 32-bit", "A-law 8-bit", ...
std::string DescribeSampleType(const WAVEFORMATEX& wfx);

}  // namespace mevo::cli
