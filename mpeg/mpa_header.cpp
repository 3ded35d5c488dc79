/*
 * Finds an MPEG audio frame header in a stream and derives the frame's properties from its four
 * bytes. The constructor walks the positions, IsCandidate rejects unlikely ones cheaply, Decode
 * fills the members or reports the first fault, and IsCompatible compares the result with a
 * reference header. A rejected candidate leaves its values behind for the next to overwrite, so
 * the members count only once the constructor has returned.
 */
#include "mpeg/mpa_header.h"

#include "mpeg/mpa_exception.h"
#include "mpeg/mpa_header_tables.h"
#include "platform/debug.h"

#include <optional>

namespace mevo {

// Why four bytes are no valid header: the message and whether it names the
// file.
struct CMPAHeader::SFault {
    std::optional<CMPAException::EErrorID> errorID;
    bool withPath = true;

    explicit operator bool() const { return errorID.has_value(); }
    // Call only on a set fault, since errorID is dereferenced unchecked.
    CMPAException Error(const CMPAStream& stream) const
    {
        return CMPAException(*errorID, withPath ? stream.GetPath() : nullptr);
    }
};

namespace {

// by [LSF][single channel]
constexpr std::uint32_t kSideInfoLengths[2][2] = {{32, 17}, {17, 9}};

// MPEG 1 Layer II by bitrate index: 32, 48, 56 and 80 kbit/s only in single
// channel mode; 224 kbit/s and up never in it.
enum class EModeRule { Any, SingleOnly, NotSingle };
// Entry 0 is not consulted: Decode returns FreeBitrate before the lookup.
constexpr EModeRule kLayer2ModeRules[15] = {
    EModeRule::Any,       EModeRule::SingleOnly, EModeRule::SingleOnly, EModeRule::SingleOnly,
    EModeRule::Any,       EModeRule::SingleOnly, EModeRule::Any,        EModeRule::Any,
    EModeRule::Any,       EModeRule::Any,        EModeRule::Any,        EModeRule::NotSingle,
    EModeRule::NotSingle, EModeRule::NotSingle,  EModeRule::NotSingle,
};

constexpr std::uint32_t kMaxFreeSearchAttempts = 16384;  // one more position is examined
constexpr std::uint32_t kMaxExactSearchAttempts = 6;      // offset and 3 bytes each side

// Frame sync (11 set bits) and a bitrate index other than 15.
bool IsCandidate(const BYTE* b) { return b[0] == 0xFF && (b[1] & 0xE0) == 0xE0 && (b[2] & 0xF0) != 0xF0; }

void ReportSkippedCandidate(const CMPAException& e)
{
    OutputDebugStringW(u"Exception at construction of MPAHeader.\n");
    OutputDebugStringW(e.GetErrorText());
    OutputDebugStringW(u"\n");
}

}  // namespace

CMPAHeader::CMPAHeader(CMPAStream& stream, std::uint32_t& offset, bool exact, bool backwards,
                       const CMPAHeader* compareTo)
{
    for (std::uint32_t attempt = 1;; ++attempt) {
        // Fetched anew for each position, because a refill may replace the buffer b pointed into.
        // With fewer than four bytes left this throws, ending the search before the attempt limit
        // does.
        const BYTE* b = stream.ReadSpan(4, offset, false, backwards).data();
        if (IsCandidate(b)) {
            SFault fault = Decode(b);
            if (!fault && compareTo && !IsCompatible(*compareTo)) fault.errorID = CMPAException::IncompatibleHeader;
            if (!fault) return;
            if (exact) throw fault.Error(stream);
            // The text is built only when someone reads the debug channel.
            if (DebugChannelEnabled()) ReportSkippedCandidate(fault.Error(stream));
        }
        if (exact) {
            if (attempt > kMaxExactSearchAttempts)
                throw CMPAException(CMPAException::NoFrameInTolerance, stream.GetPath());
            // offset, +1, -1, +2, -2, +3, -3
            if (attempt % 2) {
                // The growing step swings around the start: from 1000 it visits 1001, 999, 1002,
                // 998, 1003 and 997.
                offset += attempt;
            } else {
                offset -= attempt;
            }
        } else {
            if (attempt > kMaxFreeSearchAttempts)
                throw CMPAException(CMPAException::NoFrameInTolerance, stream.GetPath());
            if (backwards) {
                --offset;
            } else {
                ++offset;
            }
        }
    }
}

CMPAHeader::SFault CMPAHeader::Decode(const BYTE* b)
{
    // b1: 111V VLLP  version, layer, protection bit
    const int version = (b[1] >> 3) & 3;
    // The reserved version has sample rates of 0, by which GetFrameLength would divide.
    if (version == 1) return {CMPAException::HeaderCorrupt};
    m_version = static_cast<EVersion>(version);
    // The field counts down: bits 3 mean Layer I, bits 1 Layer III. Bits 0 give 3, which lies
    // outside the tables.
    const int layer = 3 - ((b[1] >> 1) & 3);
    if (layer == 3) return {CMPAException::HeaderCorrupt};
    m_layer = static_cast<ELayer>(layer);
    m_crcProtected = (b[1] & 1) == 0;
    const int lsf = IsLSF() ? 1 : 0;

    // b2: BBBB SSPX  bitrate index, sample-rate index, padding, private
    const int bitrateIndex = b[2] >> 4;
    if (bitrateIndex == 15) return {CMPAException::HeaderCorrupt, false};
    // For bytes FF FB 90 00 the version is MPEG 1, the layer III and the index 9, giving 128000
    // bit/s at 44100 Hz.
    m_bitrate = mpa::kBitrates[lsf][layer][bitrateIndex] * 1000;
    if (m_bitrate == 0) return {CMPAException::FreeBitrate};
    const int sampleRateIndex = (b[2] >> 2) & 3;
    if (sampleRateIndex == 3) return {CMPAException::HeaderCorrupt};
    m_sampleRate = mpa::kSampleRates[version][sampleRateIndex];
    m_padding = (b[2] >> 1) & 1;
    m_samplesPerFrame = mpa::kSamplesPerFrame[lsf][layer];
    m_private = (b[2] & 1) != 0;

    // b3: MMXX COEE  channel mode, mode extension, copyright, original, emphasis
    m_channelMode = static_cast<EChannelMode>(b[3] >> 6);
    m_modeExtension = static_cast<std::uint8_t>((b[3] >> 4) & 3);
    m_copyright = ((b[3] >> 3) & 1) != 0;
    m_original = ((b[3] >> 2) & 1) != 0;
    const int emphasis = b[3] & 3;
    if (emphasis == 2) return {CMPAException::HeaderCorrupt};
    m_emphasis = static_cast<EEmphasis>(emphasis);

    if (m_version == MPEG1 && m_layer == Layer2) {
        const EModeRule rule = kLayer2ModeRules[bitrateIndex];
        if ((rule == EModeRule::SingleOnly && !IsSingleChannel()) || (rule == EModeRule::NotSingle && IsSingleChannel()))
            return {CMPAException::HeaderCorrupt};
    }
    return {};
}

// Bitrate and padding are left out because they may change from frame to frame. Stereo and joint
// stereo count as alike; only single channel is told apart.
bool CMPAHeader::IsCompatible(const CMPAHeader& other) const
{
    return m_version == other.m_version && m_layer == other.m_layer && m_sampleRate == other.m_sampleRate &&
           IsSingleChannel() == other.IsSingleChannel() && m_emphasis == other.m_emphasis;
}

std::uint32_t CMPAHeader::GetFrameLength() const
{
    const int lsf = IsLSF() ? 1 : 0;
    return (mpa::kCoefficients[lsf][m_layer] * m_bitrate / m_sampleRate + m_padding) * mpa::kSlotSizes[m_layer];
}

std::uint32_t CMPAHeader::GetSideInfoLength() const { return kSideInfoLengths[IsLSF() ? 1 : 0][IsSingleChannel() ? 1 : 0]; }

}  // namespace mevo
