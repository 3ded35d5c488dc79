/*
 * Turns the scan summary into display text: each line is appended piece by piece to one UTF-8
 * string, which is converted to UTF-16 once at the end. Header codes become words through small
 * tables, and flags become Yes or No.
 */
#include "indexer/file_details.h"

#include <mevoaudec/bstr.h>

#include <array>
#include <charconv>
#include <iterator>

namespace mevo {

namespace {

const char* YesNo(int value) { return value != 0 ? "Yes" : "No"; }

template <std::size_t N>
const char* Named(const std::array<const char*, N>& names, int value)
{
    // The range test covers negative values too, so a code outside the table gives "Unknown"
    // instead of a read past its end.
    return value >= 0 && static_cast<std::size_t>(value) < N ? names[static_cast<std::size_t>(value)] : "Unknown";
}

// These tables are indexed by the raw two-bit header fields, so their order must stay: channel
// mode 3 is Mono.
constexpr std::array<const char*, 4> kChannelModes = {"Stereo", "Joint Stereo", "Dual Channel", "Mono"};
constexpr std::array<const char*, 4> kEmphases = {"None", "50/15 ms", "Reserved", "CCIT J.17"};
constexpr std::array<const char*, 4> kVersions = {"2.5", "Reserved", "2_LFN", "1"};

// Three decimals with a point: to_chars ignores the locale, as printf does not.
std::string Fixed3(double value)
{
    std::array<char, 64> text;
    const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, 3);
    // A number too long for the buffer falls back to zero instead of giving cut text.
    return error == std::errc() ? std::string(text.data(), end) : std::string("0.000");
}

}  // namespace

std::u16string FileDetailsText(const SIndexScanResult& scan, std::size_t frameCount)
{
    const SIndexFrameHeader& f = scan.first;
    std::string text;
    const auto line = [&text](std::initializer_list<std::string> pieces) {
        for (const std::string& piece : pieces) text += piece;
    };
    line({"MPEG Audio: ", std::to_string(frameCount), " frames, layer ", std::to_string(f.layer), "\r\n"});
    line({"Sample rate: ", std::to_string(f.sampleRate), ", channels: ", std::to_string(scan.channels), "\r\n"});
    line({"Single channel mode: ", YesNo(scan.singleChannel), "\r\n"});
    line({"Copyright: ", YesNo(f.copyright), ", CRC: ", YesNo(f.crcProtected), ", Original: ", YesNo(f.original),
          ", Private: ", YesNo(f.privateBit), "\r\n"});
    line({"VBR: ", YesNo(scan.variableBitrate), ", bitrate: ", std::to_string(scan.meanBitrate), " kpbs\r\n"});
    line({"Channel mode: ", Named(kChannelModes, f.channelMode), "\r\n"});
    line({"Emphasis: ", Named(kEmphases, f.emphasis), ", "});
    line({"Version: ", Named(kVersions, f.version), "\r\n"});
    // A sample rate of 0 would divide by zero, so it gives 0 seconds; otherwise 441000 samples at
    // 44100 Hz show as 10.000.
    const double seconds = f.sampleRate > 0 ? static_cast<double>(scan.totalSamples) / f.sampleRate : 0.0;
    line({"Duration (sec.): ", Fixed3(seconds)});
    return Utf8ToUtf16(text);
}

}  // namespace mevo
