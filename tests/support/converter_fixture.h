// Helpers of the converter tests: formats, a converter object reached both
// through its interface and as its class, and whole-stream conversion.
#pragma once

#include <mevoaudec/com_ptr.h>
#include <mevoaudec/wave_format.h>

#include "converter/audio_converter.h"
#include "tests/support/wave_formats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace mevo::test {

struct Converter {
    ComPtr<IMevoAudioConverter4> itf;

    Converter()
    {
        EXPECT_EQ(S_OK, mevo::CreateComObject<CMevoAudioConverter>(nullptr, IID_IMevoAudioConverter4,
                                                                    reinterpret_cast<void**>(&itf)));
    }
    IMevoAudioConverter4* operator->() const { return itf.Get(); }
    CMevoAudioConverter& Object() const { return *static_cast<CMevoAudioConverter*>(itf.Get()); }

    HRESULT SetFormats(WAVEFORMATEX in, WAVEFORMATEX out, LONG nInSize = 18, LONG nOutSize = 18) const
    {
        return itf->SetFormats(nInSize, reinterpret_cast<BYTE*>(&in), nOutSize, reinterpret_cast<BYTE*>(&out));
    }

    // Converts the bytes in blocks of at most nBlock bytes and returns every
    // output byte, checking each call.
    std::vector<BYTE> ConvertAll(std::vector<BYTE> in, size_t nBlock = 0) const
    {
        if (nBlock == 0) nBlock = in.size();
        std::vector<BYTE> out;
        for (size_t pos = 0; pos < in.size(); pos += nBlock) {
            const LONG n = static_cast<LONG>(std::min(nBlock, in.size() - pos));
            LONG capacity = 0;
            EXPECT_EQ(S_OK, itf->InOutBufferSize(n, &capacity));
            std::vector<BYTE> buffer(static_cast<size_t>(capacity) + 1);
            LONG produced = -1;
            EXPECT_EQ(S_OK, itf->Convert(n, in.data() + pos, capacity, buffer.data(), &produced));
            EXPECT_LE(produced, capacity);
            out.insert(out.end(), buffer.begin(), buffer.begin() + std::max<LONG>(produced, 0));
        }
        return out;
    }
};

// A converter made in process, reached only through its interface.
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

}  // namespace mevo::test
