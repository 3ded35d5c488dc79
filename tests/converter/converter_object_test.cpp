// The converter as a host creates it: through its class object and
// CoCreateInstance, answering its four interfaces and IMarshal.
#include <mevoaudec/mevoaudec.h>

#include <gtest/gtest.h>

// The module export, linked in from the static library.
extern "C" HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);

namespace {

TEST(ConverterObject, CreatedThroughCoCreateInstance)
{
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, DllGetClassObject(CLSID_MevoAudioConverter, IID_IClassFactory,
                                      reinterpret_cast<void**>(&factory)));
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, CoRegisterClassObject(CLSID_MevoAudioConverter, factory.Get(), CLSCTX_INPROC_SERVER,
                                          REGCLS_MULTIPLEUSE, &cookie));
    {
        ComPtr<IMevoAudioConverter> converter;
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_MevoAudioConverter, nullptr, CLSCTX_ALL, IID_IMevoAudioConverter,
                                         reinterpret_cast<void**>(&converter)));
        ComPtr<IMevoAudioConverter4> latest;
        EXPECT_EQ(S_OK, converter->QueryInterface(&latest));
        ComPtr<IMarshal> marshal;
        EXPECT_EQ(S_OK, converter->QueryInterface(&marshal));
        EXPECT_TRUE(marshal);

        // A fresh converter already has its resampling quality: setting the
        // default again changes nothing and succeeds.
        EXPECT_EQ(S_OK, latest->SetQuality(eResqDefault));
        EXPECT_EQ(E_INVALIDARG, latest->SetQuality(4));
        EXPECT_EQ(E_INVALIDARG, latest->SetQuality(-1));

        WAVEFORMATEX in{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
        WAVEFORMATEX out{WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
        ASSERT_EQ(S_OK, latest->SetFormats(18, reinterpret_cast<BYTE*>(&in), 18, reinterpret_cast<BYTE*>(&out)));
        BYTE frame[4] = {0xD0, 0x07, 0x30, 0xF8};  // 2000, -2000
        BYTE result[2] = {0xFF, 0xFF};
        LONG n = 0;
        ASSERT_EQ(S_OK, latest->Convert(4, frame, 2, result, &n));
        EXPECT_EQ(2, n);
        EXPECT_EQ(0, result[0] | result[1] << 8);
    }
    EXPECT_EQ(S_OK, CoRevokeClassObject(cookie));
}

}  // namespace
