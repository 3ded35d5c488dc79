// A converter made in process, with formats given as (tag, channels, rate, bits).
#pragma once

#include "converter/audio_converter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace stats_test {

inline WAVEFORMATEX Format(WORD tag, WORD channels, DWORD rate, WORD bits)
{
    WAVEFORMATEX f{};
    f.wFormatTag = tag;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

inline WAVEFORMATEX Pcm16(WORD channels, DWORD rate = 44100) { return Format(WAVE_FORMAT_PCM, channels, rate, 16); }
inline WAVEFORMATEX Float32(WORD channels, DWORD rate = 44100)
{
    return Format(WAVE_FORMAT_IEEE_FLOAT, channels, rate, 32);
}
inline WAVEFORMATEX Pcm24(WORD channels, DWORD rate = 44100) { return Format(WAVE_FORMAT_PCM, channels, rate, 24); }

inline ComPtr<IMevoAudioConverter4> MakeConverter()
{
    ComPtr<IMevoAudioConverter4> converter;
    EXPECT_EQ(mevo::CreateComObject<CMevoAudioConverter>(nullptr, IID_PPV_ARGS(&converter)), S_OK);
    return converter;
}

inline HRESULT SetFormats(IMevoAudioConverter4* converter, WAVEFORMATEX in, WAVEFORMATEX out)
{
    return converter->SetFormats(sizeof in, reinterpret_cast<BYTE*>(&in), sizeof out, reinterpret_cast<BYTE*>(&out));
}

template <class T>
BYTE* Bytes(std::vector<T>& v)
{
    return reinterpret_cast<BYTE*>(v.data());
}

}  // namespace stats_test
