// Compressed fixtures made at test time by real tools (sox, lame, ffmpeg,
// mpg123), their reference decodes, and a plain MPEG frame walk to list the
// frames of a file the way the indexer does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mevo::test {

using Bytes = std::vector<std::uint8_t>;

// Runs a shell command line; true when it exits with 0.
bool RunTool(const std::string& commandLine);
bool HaveTool(const std::string& name);
Bytes ReadFileBytes(const std::string& path);

// A file made once per test program: in command, {src} is a 16-bit source WAV
// made by sox (a sweep and a tone of the given rate, channels and length) and
// {out} the file to make. Empty when a tool is missing or fails.
std::string MadeFile(const std::string& name, int rate, int channels, double seconds, const std::string& command);
// The PCM bytes a command writes to {out} from {in}, empty on failure.
Bytes ToolDecode(const std::string& inPath, const std::string& command);

// 16-bit little-endian samples.
std::vector<std::int16_t> Samples(const Bytes& pcm);
// The largest difference of a[i] and b[i + lag] over their overlap.
int MaxDifference(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b, std::size_t lag = 0);

struct SMpegFrames {
    std::vector<std::uint32_t> offsets;  // every audio frame, lame's Info frame included, a Xing frame not
    std::uint32_t lastLength = 0;
    std::uint32_t samplesPerFrame = 0;
    std::uint32_t rate = 0;
    std::uint32_t channels = 0;
};
// The frames of an MPEG audio file, found by walking the headers from the
// first one after an ID3v2 tag.
SMpegFrames WalkMpegFrames(const Bytes& file);

// The data chunk and format record of a RIFF WAV file.
struct SWaveParts {
    Bytes format;  // the fmt chunk's bytes
    Bytes data;
};
bool SplitWave(const Bytes& file, SWaveParts& parts);

}  // namespace mevo::test
