// The 4-byte MPEG audio frame header of ISO/IEC 11172-3 (MPEG 1) and
// 13818-3 (MPEG 2, with the MPEG 2.5 extension of the version field), found
// by searching a stream.
#pragma once

#include "mpeg/mpa_stream.h"

#include <cstdint>

namespace mevo {

class CMPAHeader {
public:
    enum EVersion : int { MPEG25 = 0, MPEG2 = 2, MPEG1 = 3 };
    enum ELayer : int { Layer1 = 0, Layer2 = 1, Layer3 = 2 };
    enum EChannelMode : int { Stereo = 0, JointStereo = 1, DualChannel = 2, SingleChannel = 3 };
    enum EEmphasis : int { NoEmphasis = 0, Emphasis50_15 = 1, EmphasisCCITTJ17 = 3 };

    // Searches from offset for a header and takes it apart; offset ends at its
    // position. exact tries only offset, +1, -1, +2, -2, +3, -3 and throws the
    // first bad candidate's error; otherwise up to 16385 positions are tried
    // one byte apart (toward the start when backwards) and bad candidates are
    // skipped. compareTo, when given, must be compatible (IsCompatible).
    // Throws CMPAException (NoFrameInTolerance when nothing is found) and
    // CMPAEndOfFileException.
    CMPAHeader(CMPAStream& stream, std::uint32_t& offset, bool exact, bool backwards, const CMPAHeader* compareTo);

    // Same version, layer, sample rate, emphasis and single-channel-ness.
    bool IsCompatible(const CMPAHeader& other) const;

    // Bytes of the frame this header begins, itself included.
    std::uint32_t GetFrameLength() const;
    // Bytes of Layer III side information after the header (and its CRC).
    std::uint32_t GetSideInfoLength() const;

    bool IsLSF() const { return m_version != MPEG1; }
    bool IsSingleChannel() const { return m_channelMode == SingleChannel; }
    EVersion GetVersion() const { return m_version; }
    ELayer GetLayer() const { return m_layer; }
    EEmphasis GetEmphasis() const { return m_emphasis; }
    EChannelMode GetChannelMode() const { return m_channelMode; }
    std::uint32_t GetSampleRate() const { return m_sampleRate; }      // Hz
    std::uint32_t GetSamplesPerFrame() const { return m_samplesPerFrame; }
    std::uint32_t GetBitrate() const { return m_bitrate; }            // bit/s
    std::uint32_t GetPadding() const { return m_padding; }            // 0 or 1 slot
    bool IsCopyright() const { return m_copyright; }
    bool IsPrivate() const { return m_private; }
    bool IsOriginal() const { return m_original; }
    bool IsCRCProtected() const { return m_crcProtected; }
    std::uint8_t GetModeExtension() const { return m_modeExtension; }

private:
    struct SFault;
    // Takes the bytes apart; the fault when they do not form a valid header.
    SFault Decode(const BYTE* b);

    EVersion m_version = MPEG1;
    ELayer m_layer = Layer3;
    EEmphasis m_emphasis = NoEmphasis;
    EChannelMode m_channelMode = Stereo;
    std::uint32_t m_sampleRate = 0;
    std::uint32_t m_samplesPerFrame = 0;
    std::uint32_t m_bitrate = 0;
    std::uint32_t m_padding = 0;
    bool m_copyright = false;
    bool m_private = false;
    bool m_original = false;
    bool m_crcProtected = false;
    std::uint8_t m_modeExtension = 0;
};

}  // namespace mevo
