// A converter made in process, and the test formats.
#pragma once

#include "converter/audio_converter.h"
#include "tests/support/wave_formats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace stats_test {

using mevo::test::Float32;
using mevo::test::Format;
using mevo::test::Pcm16;
using mevo::test::Pcm24;

// Creation is checked with EXPECT because gtest's ASSERT macros cannot be used in a function that
// returns a value.
inline ComPtr<IMevoAudioConverter4> MakeConverter()
{
    ComPtr<IMevoAudioConverter4> converter;
    EXPECT_EQ(mevo::CreateComObject<CMevoAudioConverter>(nullptr, IID_PPV_ARGS(&converter)), S_OK);
    return converter;
}

// The formats are taken by value, which gives the casts a writable copy even when the caller
// passes a temporary.
inline HRESULT SetFormats(IMevoAudioConverter4* converter, WAVEFORMATEX in, WAVEFORMATEX out)
{
    return converter->SetFormats(sizeof in, reinterpret_cast<BYTE*>(&in), sizeof out, reinterpret_cast<BYTE*>(&out));
}

// The pointer is valid until the vector reallocates or is destroyed.
template <class T>
BYTE* Bytes(std::vector<T>& v)
{
    return reinterpret_cast<BYTE*>(v.data());
}

}  // namespace stats_test
