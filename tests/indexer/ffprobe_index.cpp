/*
 * Runs ffprobe on an MPEG audio file twice, first for the properties of its audio stream and then
 * for its packets, and derives a frame index from the answers. Probe turns the output into one map
 * of fields per line, and ProbeFrames builds the format, positions and lengths from those maps.
 * WriteProbedIndex adds the source's file information and hands it all to CFrameIndexFile::Write.
 * A failing ffprobe shows only as an empty list of records.
 */
#include "tests/indexer/ffprobe_index.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace mevo::test {
namespace {

// The key=value fields of each line of ffprobe's compact output.
std::vector<std::map<std::string, std::string>> Probe(const std::string& path, const std::string& entries)
{
    std::vector<std::map<std::string, std::string>> records;
    const std::string command = "ffprobe -v error -select_streams a:0 -show_entries " + entries +
                                " -of compact=p=0 '" + path + "' 2>/dev/null";
    // The deleter closes the pipe on every return. The exit status is dropped, so callers judge by
    // the records alone.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return records;
    char line[512];
    while (std::fgets(line, sizeof line, pipe.get())) {
        std::map<std::string, std::string> fields;
        std::string text(line);
        // Without this the line's last value would end in a newline, and comparisons such as
        // channels == "1" would fail.
        if (!text.empty() && text.back() == '\n') text.pop_back();
        std::istringstream in(text);
        for (std::string field; std::getline(in, field, '|');) {
            if (const auto eq = field.find('='); eq != std::string::npos)
                fields[field.substr(0, eq)] = field.substr(eq + 1);
        }
        if (!fields.empty()) records.push_back(std::move(fields));
    }
    return records;
}

// Samples per frame by layer and MPEG version: Layer I 384, Layer II 1152,
// Layer III 1152 in MPEG 1 (32 kHz and up) and 576 in MPEG 2 and 2.5.
DWORD SamplesPerFrame(const std::string& codec, DWORD rate)
{
    if (codec == "mp1") return 384;
    if (codec == "mp2") return 1152;
    // The rate alone tells the versions apart: MPEG 1 starts at 32 kHz, while MPEG 2 and 2.5 end
    // at 24 kHz.
    return rate >= 32000 ? 1152 : 576;
}

}  // namespace

bool ProbeFrames(const std::string& path, ProbedFrames& frames)
{
    const auto streams = Probe(path, "stream=codec_name,sample_rate,channels");
    if (streams.empty()) return false;
    const std::map<std::string, std::string>& stream = streams.front();
    // Cleared only once a stream is found: with no stream the caller's frames stay as they were,
    // with no packets they are left partly filled.
    frames = {};
    FrameIndexFormat& f = frames.format;
    f.sampleRate = static_cast<DWORD>(std::stoul(stream.at("sample_rate")));
    f.channels = stream.at("channels") == "1" ? 1 : 2;
    f.samplesPerFrame = SamplesPerFrame(stream.at("codec_name"), f.sampleRate);
    // Frames of another bitrate differ in the bitrate index, the high four
    // bits of the header's third byte; padding only adds a slot.
    std::ifstream file(path, std::ios::binary);
    // For a header starting FF FB 90 this reads 0x90 and gives 9.
    const auto bitrateIndex = [&file](DWORD position) {
        file.seekg(position + 2);
        return file.get() >> 4;
    };
    std::uint64_t bytes = 0;
    bool bitrateVaries = false;
    for (const auto& packet : Probe(path, "packet=pos,size")) {
        // Skipping the whole packet keeps positions and lengths the same size, entry for entry.
        if (!packet.count("pos") || !packet.count("size")) continue;
        frames.positions.push_back(static_cast<DWORD>(std::stoul(packet.at("pos"))));
        frames.lengths.push_back(static_cast<DWORD>(std::stoul(packet.at("size"))));
        bytes += frames.lengths.back();
        bitrateVaries |= bitrateIndex(frames.positions.back()) != bitrateIndex(frames.positions.front());
    }
    if (frames.positions.empty()) return false;
    // Mean kbit/s / 8, in thousands of bytes per second.
    const std::uint64_t kbits = bytes * 8 * f.sampleRate / (std::uint64_t{f.samplesPerFrame} * frames.positions.size()) / 1000;
    // Both divisions drop their remainder: a mean of 128 kbit/s gives 16000, one of 190 gives 190
    // / 8 = 23 and so 23000.
    f.averageBytesPerSecond = static_cast<DWORD>(kbits / 8 * 1000);
    f.blockSize = static_cast<WORD>(frames.lengths.front());
    // With one bitrate the first frame's length serves as the alignment; padded frames do not
    // count as another bitrate.
    f.blockAlignment = bitrateVaries ? 1 : f.blockSize;
    f.lastFrameLength = frames.lengths.back();
    return true;
}

HRESULT WriteProbedIndex(const std::string& source, const std::string& indexPath)
{
    ProbedFrames frames;
    FileInformation info;
    if (!ProbeFrames(source, frames) || GetFileInformation(source, info) != ERROR_SUCCESS) return E_FAIL;
    return CFrameIndexFile::Write(indexPath, source, info, frames.format, static_cast<DWORD>(frames.positions.size()),
                                  frames.positions.data());
}

}  // namespace mevo::test
