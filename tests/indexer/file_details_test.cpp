/*
 * Checks the text that FileDetailsText makes of a scan, line by line. Scan runs ScanIndexFrames
 * over bytes held in memory through CBytesSource, and Lines splits the resulting text so that the
 * tests can compare single lines. The input is either a file encoded with lame or a few frames
 * built from a chosen header, which reaches modes and versions the encoded file lacks.
 */
#include "indexer/file_details.h"

#include "tests/mpeg/mpeg_test_files.h"

#include <mevoaudec/bstr.h>

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace mevo {
namespace {

// Holds a reference to the bytes, not a copy, so they must outlive the source. A position at or
// past the end gives an empty view, since subspan must not start beyond the size.
class CBytesSource final : public IIndexScanSource {
public:
    explicit CBytesSource(const test::Bytes& bytes) : m_bytes(bytes) {}
    std::span<const BYTE> View(std::uint64_t position) override
    {
        return position < m_bytes.size() ? std::span(m_bytes).subspan(position) : std::span<const BYTE>();
    }
    bool Cancelled() override { return false; }

private:
    const test::Bytes& m_bytes;
};

SIndexScanResult Scan(const test::Bytes& bytes)
{
    CBytesSource source(bytes);
    return ScanIndexFrames(source, SIndexScanRange{0, bytes.size(), -1, false});
}

// The piece after the last line break is added as well, even when empty. A text of eight lines
// therefore has seven breaks, and a trailing break would show up as a ninth line.
std::vector<std::string> Lines(const SIndexScanResult& scan)
{
    const std::string text = Utf16ToUtf8(FileDetailsText(scan, scan.positions.size()));
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end; (end = text.find("\r\n", from)) != std::string::npos; from = end + 2) lines.push_back(text.substr(from, end - from));
    lines.push_back(text.substr(from));
    return lines;
}

TEST(FileDetails, EightLinesOfALameFileCutBeforeItsThousandAndFirstFrame)
{
    MEVO_SKIP_WITHOUT("sox", "lame");
    const std::filesystem::path file = test::ToolMade(
        "thirty_seconds.mp3", "sox -n -r 44100 -c 2 -b 16 -D {out}.wav synth 30 sine 440 && lame --quiet -t -b 128 {out}.wav {out}");
    ASSERT_FALSE(file.empty());
    test::Bytes bytes = test::ReadBytes(file);
    const SIndexScanResult whole = Scan(bytes);
    // Guards the index below: 30 s at 44100 Hz is about 1148 frames of 1152 samples.
    ASSERT_GT(whole.positions.size(), 1000u);
    // Position 1000 is where the 1001st frame starts, so exactly 1000 frames remain: 1000 x 1152 /
    // 44100 = 26.122 s.
    bytes.resize(whole.positions[1000]);

    const std::vector<std::string> expected = {
        "MPEG Audio: 1000 frames, layer 3",
        "Sample rate: 44100, channels: 2",
        "Single channel mode: No",
        "Copyright: No, CRC: No, Original: Yes, Private: No",
        "VBR: No, bitrate: 128 kpbs",
        "Channel mode: Joint Stereo",
        "Emphasis: None, Version: 1",
        "Duration (sec.): 26.122",
    };
    EXPECT_EQ(Lines(Scan(bytes)), expected);
}

struct SDetailsCase {
    std::uint32_t header;
    std::size_t length;
    std::vector<std::string> lines;  // lines 2, 3, 6 and 7
};

TEST(FileDetails, SingleChannelAndLowSamplingFrequencies)
{
    // The lengths follow from bitrate and rate: 72 x 64000 / 24000 = 192, 72 x 64000 / 8000 = 576
    // and, for Layer II, 144 x 384000 / 48000 = 1152.
    const SDetailsCase cases[] = {
        // MPEG 2, 24 kHz, 64 kbit/s, mono
        {0xFFF384C0, 192, {"Sample rate: 24000, channels: 1", "Single channel mode: Yes", "Channel mode: Mono", "Emphasis: None, Version: 2_LFN"}},
        // MPEG 2.5, 8 kHz, 64 kbit/s, dual channel, CCITT J.17 emphasis
        {0xFFE38883, 576, {"Sample rate: 8000, channels: 2", "Single channel mode: No", "Channel mode: Dual Channel", "Emphasis: CCIT J.17, Version: 2.5"}},
        // MPEG 1 Layer II, 48 kHz, stereo, 50/15 ms
        {0xFFFDE401, 1152, {"Sample rate: 48000, channels: 2", "Single channel mode: No", "Channel mode: Stereo", "Emphasis: 50/15 ms, Version: 1"}},
    };
    for (const SDetailsCase& c : cases) {
        test::Bytes bytes;
        for (int i = 0; i < 3; ++i) test::Append(bytes, test::Frame(c.header, c.length));
        const std::vector<std::string> lines = Lines(Scan(bytes));
        ASSERT_EQ(lines.size(), 8u);
        EXPECT_EQ((std::vector<std::string>{lines[1], lines[2], lines[5], lines[6]}), c.lines) << std::hex << c.header;
    }
}

TEST(FileDetails, ReservedEmphasisAndThePointInAnyLocale)
{
    test::Bytes bytes;
    for (int i = 0; i < 3; ++i) test::Append(bytes, test::Frame(0xFFFB9002, 417));
    const char* commaLocales[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"};
    // Copied into a string because a later setlocale call may overwrite what the returned pointer
    // refers to.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    for (const char* name : commaLocales) {
        // Stops at the first locale the system has. With none of them installed the test still
        // runs, in the locale already set.
        if (std::setlocale(LC_ALL, name)) break;
    }
    const std::vector<std::string> lines = Lines(Scan(bytes));
    // Restored before the assertions, because a failing ASSERT_EQ returns at once and would leave
    // the comma locale to later tests.
    std::setlocale(LC_ALL, before.c_str());
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[6], "Emphasis: Reserved, Version: 1");
    EXPECT_EQ(lines[7], "Duration (sec.): 0.078");  // 3 x 1152 / 44100
}

}  // namespace
}  // namespace mevo
