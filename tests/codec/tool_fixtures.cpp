/*
 * Makes audio files with command-line tools, decodes them with others, and takes MPEG and WAV
 * files apart so that tests can compare results. MadeFile and ToolDecode fill placeholders in a
 * command, run it through the shell and keep their files in one shared temporary folder. A tool
 * that fails shows up as an empty path or empty bytes, which the caller has to check.
 * WalkMpegFrames and SplitWave work on bytes already in memory and stop at the first thing they
 * cannot follow.
 */
#include "tests/codec/tool_fixtures.h"

#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

namespace mevo::test {
namespace {

// The search resumes behind the inserted value, so a value that contains the key is not replaced
// again.
std::string Replace(std::string text, const std::string& key, const std::string& value)
{
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
}

// Made on first use and shared by later calls until the process ends.
CTempDir& SharedDir()
{
    static CTempDir dir;
    return dir;
}

// Reads n bytes, at most 4, lowest first: 44 AC 00 00 gives 44100. The caller makes sure that they
// lie within b.
std::uint32_t Le(const Bytes& b, std::size_t at, int n)
{
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}

}  // namespace

bool RunTool(const std::string& commandLine)
{
    // The parentheses make the outer redirection cover the whole line, while a "> {out}" inside it
    // still takes effect.
    return std::system(("(" + commandLine + ") >/dev/null 2>&1").c_str()) == 0;
}

bool HaveTool(const std::string& name) { return RunTool("command -v " + name); }

// A file that cannot be opened gives empty bytes, just as an empty file does.
Bytes ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The name alone is the key: a second call with the same name returns the first file, whatever its
// other arguments say.
std::string MadeFile(const std::string& name, int rate, int channels, double seconds, const std::string& command)
{
    static std::mutex mutex;
    static std::map<std::string, std::string> made;
    std::lock_guard lock(mutex);
    if (auto it = made.find(name); it != made.end()) return it->second;
    const std::string src = SharedDir().File(name + ".src.wav");
    const std::string out = SharedDir().File(name);
    std::string result;
    // A sweep on the left, a steady tone on the right: every band gets coded.
    // Undithered, so every run encodes the same audio.
    const std::string synth = " synth " + std::to_string(seconds) + " sine 100-" + std::to_string(rate * 2 / 5) +
                              " sine 330 gain -4";
    // The sweep ends at two fifths of the rate, 17640 Hz for 44100, below the Nyquist limit. The
    // encoder runs only if sox succeeded.
    if (RunTool("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 -D \"" + src + "\"" +
                synth) &&
        RunTool(Replace(Replace(command, "{src}", "\"" + src + "\""), "{out}", "\"" + out + "\"")))
        result = out;
    // A failure is kept too, as an empty path, so a missing tool is not tried again for this name.
    made[name] = result;
    return result;
}

Bytes ToolDecode(const std::string& inPath, const std::string& command)
{
    const std::string out = SharedDir().File("decoded.raw");
    // Each call writes the same name; an older result must not pass for this one's.
    std::remove(out.c_str());
    if (!RunTool(Replace(Replace(command, "{in}", "\"" + inPath + "\""), "{out}", "\"" + out + "\""))) return {};
    Bytes bytes = ReadFileBytes(out);
    std::remove(out.c_str());
    return bytes;
}

// Low byte first, so 00 80 is -32768; an odd last byte is dropped.
std::vector<std::int16_t> Samples(const Bytes& pcm)
{
    std::vector<std::int16_t> s(pcm.size() / 2);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
    return s;
}

// Compares a[i] with b[i + lag] up to the end of the shorter one. No overlap gives 0, so callers
// check the sizes themselves.
int MaxDifference(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b, std::size_t lag)
{
    int most = 0;
    for (std::size_t i = 0; i < a.size() && i + lag < b.size(); ++i)
        most = std::max(most, std::abs(int{a[i]} - int{b[i + lag]}));
    return most;
}

SMpegFrames WalkMpegFrames(const Bytes& file)
{
    // The row is the header's two version bits: 0 is MPEG 2.5, 1 is reserved, 2 is MPEG 2 and 3 is
    // MPEG 1.
    static constexpr int kRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    // In kbit/s: first index 1 for MPEG 1 and 0 for the lower versions, then layer - 1, then the
    // header's index.
    static constexpr int kBitrates[2][3][15] = {
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}}};
    SMpegFrames frames;
    std::size_t at = 0;
    if (file.size() >= 10 && file[0] == 'I' && file[1] == 'D' && file[2] == '3')
        at = 10 + ((file[6] & 0x7F) << 21 | (file[7] & 0x7F) << 14 | (file[8] & 0x7F) << 7 | (file[9] & 0x7F));
    while (at + 4 <= file.size()) {
        const int version = (file[at + 1] >> 3) & 3, layer = 4 - ((file[at + 1] >> 1) & 3);
        const int bitrateIndex = file[at + 2] >> 4, rateIndex = (file[at + 2] >> 2) & 3;
        // Ends the walk at whatever is no frame header, such as a trailing tag. The reserved
        // values must go before the tables are used: a rate of 0 would be divided by.
        if (file[at] != 0xFF || (file[at + 1] & 0xE0) != 0xE0 || version == 1 || layer == 4 || bitrateIndex == 0 ||
            bitrateIndex == 15 || rateIndex == 3)
            break;
        const int rate = kRates[version][rateIndex];
        const int bps = kBitrates[version == 3][layer - 1][bitrateIndex] * 1000;
        const int padding = (file[at + 2] >> 1) & 1;
        const int length = layer == 1 ? (12 * bps / rate + padding) * 4
                                      : (layer == 3 && version != 3 ? 72 : 144) * bps / rate + padding;
        // A frame cut off by the end of the file is left out, so the last offset plus lastLength
        // stays inside the file.
        if (at + static_cast<std::size_t>(length) > file.size()) break;
        if (frames.offsets.empty()) {
            // A leading Xing frame is a VBR header, not audio: an index
            // leaves it out (lame's "Info" frame of a CBR file it keeps).
            static constexpr char kXing[] = "Xing";
            const auto tagAt = std::search(file.begin() + static_cast<long>(at),
                                           file.begin() + static_cast<long>(at + std::min(length, 64)), kXing,
                                           kXing + 4);
            // The tag was found, so this frame is stepped over and the next one is looked at as
            // the first.
            if (tagAt != file.begin() + static_cast<long>(at + std::min(length, 64))) {
                at += static_cast<std::size_t>(length);
                continue;
            }
            frames.rate = static_cast<std::uint32_t>(rate);
            // Channel mode 3 is mono; the other three modes carry two channels.
            frames.channels = (file[at + 3] >> 6) == 3 ? 1 : 2;
            frames.samplesPerFrame = layer == 1 ? 384 : layer == 3 && version != 3 ? 576 : 1152;
        }
        frames.offsets.push_back(static_cast<std::uint32_t>(at));
        frames.lastLength = static_cast<std::uint32_t>(length);
        at += static_cast<std::size_t>(length);
    }
    return frames;
}

bool SplitWave(const Bytes& file, SWaveParts& parts)
{
    // The 12 bytes of the RIFF header are skipped without a look at their tags.
    if (file.size() < 12) return false;
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::uint32_t size = Le(file, at + 4, 4);
        const std::size_t body = at + 8;
        // A size that runs past the file, as in a header written before the length was known, is
        // cut to what is there.
        const std::size_t end = std::min(file.size(), body + size);
        if (std::equal(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at) + 4, "fmt "))
            parts.format.assign(file.begin() + static_cast<long>(body), file.begin() + static_cast<long>(end));
        if (std::equal(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at) + 4, "data")) {
            parts.data.assign(file.begin() + static_cast<long>(body), file.begin() + static_cast<long>(end));
            // The walk ends at the data chunk, so a format chunk has to come before it.
            return !parts.format.empty();
        }
        // Chunks start at even offsets: a body of 5 bytes is followed by one byte of padding.
        at = body + size + (size & 1);
    }
    return false;
}

}  // namespace mevo::test
