// The built-in drivers of the codec manager and what they share.
#pragma once

#include "platform/codec_manager.h"

namespace mevo {

const ICodecDriver& MpegAudioDriver();
// The MS ADPCM (0x0002) or IMA ADPCM (0x0011) driver; null for another tag,
// or when the driver module cannot be loaded.
const ICodecDriver* AdpcmDriver(WORD tag);

// Every driver decodes to interleaved 16-bit PCM with the source's rate and
// channels.
inline bool IsPcm16Of(const WAVEFORMATEX& source, const WAVEFORMATEX& destination)
{
    return destination.wFormatTag == WAVE_FORMAT_PCM && destination.wBitsPerSample == 16 &&
           destination.nSamplesPerSec == source.nSamplesPerSec && destination.nChannels == source.nChannels &&
           destination.nBlockAlign == source.nChannels * 2;
}

}  // namespace mevo
