/*
 * Decides whether a linear format's sample width and frame size agree, and words the reason when
 * they do not. SampleLayoutProblem tests the width for the tag first and the block align second,
 * so only the first mismatch is reported. Its tag must already have passed IsLinearTag, because an
 * unknown tag would be judged by the PCM rules.
 */
#include "components/wave/sample_layout.h"

namespace mevo::components {
namespace {
bool SampleWidthHolds(WORD tag, WORD bits)
{
    switch (tag) {
    case WAVE_FORMAT_IEEE_FLOAT: return bits == 32 || bits == 64;
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW: return bits == 8;
    default: return bits != 0 && bits <= 32;
    }
}

const char* SampleKind(WORD tag)
{
    switch (tag) {
    case WAVE_FORMAT_IEEE_FLOAT: return "float";
    case WAVE_FORMAT_ALAW: return "A-law";
    case WAVE_FORMAT_MULAW: return "mu-law";
    default: return "PCM";
    }
}

std::string ChannelLayout(WORD channels)
{
    if (channels == 1) return "mono";
    if (channels == 2) return "stereo";
    return std::to_string(channels) + " channels";
}
}  // namespace

bool IsLinearTag(WORD tag)
{
    return tag == WAVE_FORMAT_PCM || tag == WAVE_FORMAT_IEEE_FLOAT || tag == WAVE_FORMAT_ALAW ||
           tag == WAVE_FORMAT_MULAW;
}

std::string SampleLayoutProblem(WORD tag, const WAVEFORMATEX& wfx)
{
    if (!SampleWidthHolds(tag, wfx.wBitsPerSample))
        return std::string(SampleKind(tag)) + " samples of " + std::to_string(wfx.wBitsPerSample) +
               " bits do not exist";
    // Widths are rounded up to whole bytes: 20-bit stereo takes 2 * ((20 + 7) / 8) = 6 bytes a
    // frame.
    if (wfx.nBlockAlign != wfx.nChannels * ((wfx.wBitsPerSample + 7u) / 8u))
        return "block align " + std::to_string(wfx.nBlockAlign) + " does not fit " +
               std::to_string(wfx.wBitsPerSample) + "-bit " + ChannelLayout(wfx.nChannels);
    return {};
}

}  // namespace mevo::components
