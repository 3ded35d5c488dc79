/*
 * Checks a caller's format record and builds the bytes that stand in front of the samples of a WAV
 * file. AcceptWriterFormat yields the SWriterFormat that WavHeader works from. WavHeader computes
 * its own length first, since the RIFF size covers most of the header too, then decides between
 * RIFF and RF64 and appends the chunks in file order.
 */
#include "components/wave/wav_header.h"

#include <mevoaudec/wave_format.h>

#include "components/wave/plain_format_tag.h"
#include "components/wave/sample_layout.h"

#include <cstdio>
#include <cstring>

namespace mevo::components {
namespace {
constexpr std::uint32_t kOpenSize = 0xFFFFFFFF;  // unknown, or in ds64
constexpr std::uint32_t kDs64Body = 28;          // RIFF size, data size, sample count, table length

void Put(std::vector<BYTE>& out, const char (&id)[5]) { out.insert(out.end(), id, id + 4); }
void Put32(std::vector<BYTE>& out, std::uint32_t v)
{
    // Lowest byte first, whatever the byte order of the host.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}
void Put64(std::vector<BYTE>& out, std::uint64_t v)
{
    Put32(out, static_cast<std::uint32_t>(v));
    Put32(out, static_cast<std::uint32_t>(v >> 32));
}
}  // namespace

std::optional<SWriterFormat> AcceptWriterFormat(const BYTE* record, std::size_t size, std::string& why)
{
    if (size < 16) {
        why = "a format record has at least 16 bytes, not " + std::to_string(size);
        return std::nullopt;
    }
    WAVEFORMATEX wfx{};
    std::memcpy(&wfx, record, 16);
    std::size_t length = 16;
    // A record of 16 or 17 bytes has no whole cbSize, and only its first 16 bytes are kept.
    if (size >= sizeof(WAVEFORMATEX)) {
        std::memcpy(&wfx.cbSize, record + 16, 2);
        if (wfx.cbSize > size - sizeof(WAVEFORMATEX)) {
            why = "cbSize " + std::to_string(wfx.cbSize) + " runs past the " + std::to_string(size) +
                  "-byte format record";
            return std::nullopt;
        }
        length = sizeof(WAVEFORMATEX) + wfx.cbSize;
    }
    // The length is the one cbSize gives, so an extensible record counts only if its cbSize covers
    // the subformat.
    const WORD tag = PlainFormatTag(record, length);
    if (!IsLinearTag(tag)) {
        char text[96];
        // The record's own tag is shown, so an extensible record appears as 0xFFFE whatever its
        // subformat.
        std::snprintf(text, sizeof text, "WAV output takes PCM, float, A-law or mu-law, not format 0x%04X",
                      unsigned{wfx.wFormatTag});
        why = text;
        return std::nullopt;
    }
    if (wfx.nChannels == 0 || wfx.nSamplesPerSec == 0) {
        why = "the format has no channels or no sample rate";
        return std::nullopt;
    }
    // With channels present and a valid width, a matching block align cannot be zero; WavHeader
    // divides by it.
    if (why = SampleLayoutProblem(tag, wfx); !why.empty()) return std::nullopt;
    return SWriterFormat{std::vector<BYTE>(record, record + length), wfx.nBlockAlign, tag == WAVE_FORMAT_PCM};
}

std::vector<BYTE> WavHeader(const SWriterFormat& format, bool reserveDs64, std::optional<std::uint64_t> dataBytes)
{
    const auto recordSize = static_cast<std::uint32_t>(format.record.size());
    // A 16-byte PCM record gives 12 + 8 + 16 + 8 = 44 bytes, or 80 with the reserved chunk.
    const std::uint64_t headerSize = 12 + (reserveDs64 ? 8 + kDs64Body : 0) + 8 + recordSize + (recordSize & 1) +
                                     (format.pcm ? 0 : 12) + 8;
    std::optional<std::uint64_t> riffSize, frames;
    if (dataBytes) {
        // The RIFF size leaves out its own id and size field: 44 header bytes and 101 data bytes
        // give 36 + 101 + 1 = 138.
        riffSize = headerSize - 8 + *dataBytes + (*dataBytes & 1);
        frames = *dataBytes / format.blockAlign;
    }
    // All ones is what a streaming writer leaves, so a size that needs 32
    // bits in full goes to ds64 too.
    const bool rf64 = reserveDs64 && riffSize && *riffSize >= kOpenSize;
    // Once rf64 is set, every size passed here becomes kOpenSize, even one that would fit in 32
    // bits.
    auto small = [&](const std::optional<std::uint64_t>& v) {
        return !v || rf64 || *v >= kOpenSize ? kOpenSize : static_cast<std::uint32_t>(*v);
    };

    std::vector<BYTE> out;
    out.reserve(static_cast<std::size_t>(headerSize));
    Put(out, rf64 ? "RF64" : "RIFF");
    Put32(out, small(riffSize));
    Put(out, "WAVE");
    if (reserveDs64) {
        // JUNK and ds64 take the same 36 bytes, so a header rewritten with the final sizes keeps
        // the samples where they are.
        Put(out, rf64 ? "ds64" : "JUNK");
        Put32(out, kDs64Body);
        Put64(out, rf64 ? *riffSize : 0);
        Put64(out, rf64 ? *dataBytes : 0);
        Put64(out, rf64 ? *frames : 0);
        Put32(out, 0);  // no table of other chunk sizes
    }
    Put(out, "fmt ");
    Put32(out, recordSize);
    out.insert(out.end(), format.record.begin(), format.record.end());
    if (recordSize & 1) out.push_back(0);
    if (!format.pcm) {
        Put(out, "fact");
        Put32(out, 4);
        Put32(out, small(frames));
    }
    Put(out, "data");
    Put32(out, small(dataBytes));
    return out;
}

}  // namespace mevo::components
