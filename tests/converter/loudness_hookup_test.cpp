/*
 * Puts a fake loudness meter behind COM's class table and checks how the converter creates it,
 * feeds it, hands it out and releases it. Registering the factory lets SetUseBS1770 reach
 * CreateInstance and then the meter's Initialize, and Analyze passes float frames on to AddFrames.
 * The fakes and the test share one log: the meter records its calls there, and the test plants in
 * it the results that the meter has to return. Registration therefore has to come before
 * SetUseBS1770, and the log has to outlive the meters that refer to it.
 */
#include "tests/support/converter_fixture.h"

#include <mevoaudec/activation.h>
#include <mevoaudec/loudness_meter.h>

#include <cstdlib>

using namespace mevo::test;

namespace {

// What the fake meter saw, shared by the test and the meter.
struct MeterLog {
    // The starting values of reserved and maxDuration differ from the 0.0 and -1.0 that the test
    // expects, so an Initialize that never arrives cannot pass unnoticed.
    int initializeCalls = 0;
    LONG channels = 0, rate = 0, gating = 0;
    double reserved = 1.0, maxDuration = 0.0;
    std::vector<LONG> feeds;     // frames per AddFrames call
    std::vector<float> samples;  // every sample fed
    HRESULT initializeResult = S_OK;
    HRESULT feedResult = S_OK;
    // Meters constructed minus meters destroyed; it drops to 0 only when the last reference has
    // gone.
    int alive = 0;
};

// Starts with no references, so its creator must take one. The private destructor leaves Release
// as the way to destroy it, which keeps it on the heap.
class CFakeMeter final : public ILoudnessMeter {
public:
    explicit CFakeMeter(MeterLog& log) : m_log(log) { ++m_log.alive; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_ILoudnessMeter) return E_NOINTERFACE;
        *ppv = static_cast<ILoudnessMeter*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The count is copied first because m_refs no longer exists after delete this.
        const ULONG left = --m_refs;
        if (left == 0) {
            --m_log.alive;
            delete this;
        }
        return left;
    }
    STDMETHODIMP Initialize(LONG nChannels, LONG nSampleRate, LONG nGating, double dReserved,
                            double dMaxDuration) override
    {
        ++m_log.initializeCalls;
        m_log.channels = nChannels;
        m_log.rate = nSampleRate;
        m_log.gating = nGating;
        m_log.reserved = dReserved;
        m_log.maxDuration = dMaxDuration;
        return m_log.initializeResult;
    }
    STDMETHODIMP Reserved1() override { return E_NOTIMPL; }
    STDMETHODIMP AddFrames(const float* pFrames, LONG nFrames) override
    {
        m_log.feeds.push_back(nFrames);
        // Frames are interleaved, so 1000 stereo frames append 2000 floats. The channel count is
        // the one Initialize stored; before that call it is 0 and nothing is appended.
        m_log.samples.insert(m_log.samples.end(), pFrames, pFrames + nFrames * m_log.channels);
        return m_log.feedResult;
    }
    STDMETHODIMP GetLoudness(double* pdLoudness) override
    {
        *pdLoudness = -20.0;
        return S_OK;
    }

private:
    ~CFakeMeter() = default;
    MeterLog& m_log;
    ULONG m_refs = 0;
};

class CFakeMeterFactory final : public IClassFactory {
public:
    explicit CFakeMeterFactory(MeterLog& log) : m_log(log) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // No AddRef follows a match, because this object's reference counts are constants and its
        // lifetime belongs to the fixture.
        if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
        *ppv = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    // Lives on the test's stack; the class table's references are not counted.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override
    {
        if (pUnkOuter) return CLASS_E_NOAGGREGATION;
        auto* meter = new CFakeMeter(m_log);
        // This temporary reference keeps the meter alive across QueryInterface. On success the
        // count goes 1, 2, then back to 1 for the caller; if the interface is refused, the Release
        // below takes it to 0 and deletes the meter.
        meter->AddRef();
        const HRESULT hr = meter->QueryInterface(riid, ppv);
        meter->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    MeterLog& m_log;
};

class LoudnessHookupTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // An empty registry: no meter can be found but the one registered here.
        static char dir[] = "/tmp/mevo-stats-registry-XXXXXX";
        // mkdtemp writes the final name into the array itself, which is why it is a writable
        // buffer and not a pointer to a literal.
        ASSERT_NE(mkdtemp(dir), nullptr);
        setenv("MEVO_REGISTRY_DIR", dir, 1);
    }
    // Called by the tests that want a meter and not from SetUp, so that the failure to create one
    // can be tested too.
    void Register()
    {
        ASSERT_EQ(CoRegisterClassObject(CLSID_MevoLoudnessMeter, &m_factory, CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &m_cookie),
                  S_OK);
    }
    void TearDown() override
    {
        // A zero cookie means Register was not used. TearDown runs before the fixture's members
        // are destroyed, so the class table drops the factory while it still exists.
        if (m_cookie) CoRevokeClassObject(m_cookie);
    }

    // Declared before the factory, which binds a reference to it when constructed.
    MeterLog m_log;
    CFakeMeterFactory m_factory{m_log};
    DWORD m_cookie = 0;
};

TEST_F(LoudnessHookupTest, WithoutAMeterTheCreationFailureIsAnsweredAndTheConverterStaysUsable)
{
    auto converter = MakeConverter();
    ASSERT_EQ(SetFormats(converter.Get(), Pcm16(2), Pcm16(2)), S_OK);
    const HRESULT hr = converter->SetUseBS1770(1);
    EXPECT_TRUE(FAILED(hr));
    ComPtr<IUnknown> meter;
    EXPECT_EQ(converter->GetBS1770LoudnessCalculator(&meter), S_OK);
    EXPECT_FALSE(meter);
    // Statistics are still gathered.
    std::vector<std::int16_t> frames = {100, -200, 300, -400};
    // Eight bytes are two stereo frames: the left channel holds 100 and 300, hence the maximum of
    // 300 below.
    ASSERT_EQ(converter->Analyze(8, Bytes(frames)), S_OK);
    double maxAbsL = 0;
    ASSERT_EQ(converter->GetLevelStats(nullptr, &maxAbsL, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(maxAbsL, 300.0);
    EXPECT_EQ(converter->GetBS1770LoudnessCalculator(nullptr), E_POINTER);
}

TEST_F(LoudnessHookupTest, AnalyzeFeedsTheMeterFloatFramesAfterTheGain)
{
    Register();
    auto converter = MakeConverter();
    ASSERT_EQ(SetFormats(converter.Get(), Pcm16(2, 48000), Pcm16(2, 48000)), S_OK);
    ASSERT_EQ(converter->SetVolume(0.5), S_OK);
    ASSERT_EQ(converter->SetUseBS1770(1), S_OK);
    EXPECT_EQ(m_log.initializeCalls, 1);
    EXPECT_EQ(m_log.channels, 2);
    EXPECT_EQ(m_log.rate, 48000);
    EXPECT_EQ(m_log.gating, 1);
    EXPECT_EQ(m_log.reserved, 0.0);
    EXPECT_EQ(m_log.maxDuration, -1.0);

    std::vector<std::int16_t> pcm(2 * 2000);
    // A ramp from -16000 to 15992 in steps of 8. The 4000 values are all different, so a lost,
    // repeated or swapped sample shows up in the comparison.
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::int16_t>(static_cast<int>(i * 8 % 32000) - 16000);
    // 4001 bytes, then 3999: the pending byte's frame is fed on its own.
    ASSERT_EQ(converter->Analyze(4001, Bytes(pcm)), S_OK);
    // With 4-byte frames, 4001 bytes give 1000 frames and leave one byte. The next three bytes
    // complete that frame, and the remaining 3996 make 999 more.
    ASSERT_EQ(converter->Analyze(3999, Bytes(pcm) + 4001), S_OK);
    EXPECT_EQ(m_log.feeds, (std::vector<LONG>{1000, 1, 999}));
    ASSERT_EQ(m_log.samples.size(), pcm.size());
    // Exact equality holds because the samples are even and the divisor is a power of two: -16000
    // becomes -8000 / 32768 = -0.244140625.
    for (size_t i = 0; i < pcm.size(); ++i) ASSERT_EQ(m_log.samples[i], pcm[i] * 0.5f / 32768.0f) << i;

    // No statistics while the meter measures.
    double x = 0;
    EXPECT_EQ(converter->GetLevelStats(&x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), E_PENDING);

    // The host reads the meter's result through what the converter hands out.
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(converter->GetBS1770LoudnessCalculator(&unknown), S_OK);
    ComPtr<ILoudnessMeter> meter;
    ASSERT_EQ(unknown->QueryInterface(IID_PPV_ARGS(&meter)), S_OK);
    // Seeded with a value other than the fake's answer, to prove that the call writes it.
    double loudness = -23.0;
    EXPECT_EQ(meter->GetLoudness(&loudness), S_OK);
    EXPECT_EQ(loudness, -20.0);
    // Both of the test's references must go first, or the meter would outlive the converter's
    // release and alive would stay at 1.
    meter = nullptr;
    unknown = nullptr;

    // Switching off releases the meter.
    EXPECT_EQ(m_log.alive, 1);
    ASSERT_EQ(converter->SetUseBS1770(0), S_OK);
    EXPECT_EQ(m_log.alive, 0);
    ASSERT_EQ(converter->GetBS1770LoudnessCalculator(&unknown), S_OK);
    EXPECT_FALSE(unknown);
}

TEST_F(LoudnessHookupTest, MeterResultsAndRefusals)
{
    Register();
    auto converter = MakeConverter();
    // Before formats: the meter is made but not used.
    EXPECT_EQ(converter->SetUseBS1770(1), E_UNEXPECTED);
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(converter->GetBS1770LoudnessCalculator(&unknown), S_OK);
    EXPECT_TRUE(unknown);
    unknown = nullptr;

    // The initialisation's result is handed back and the meter is used anyway.
    m_log.initializeResult = S_FALSE;
    ASSERT_EQ(SetFormats(converter.Get(), Pcm16(1), Pcm16(1)), S_OK);
    EXPECT_EQ(converter->SetUseBS1770(1), S_FALSE);
    std::vector<std::int16_t> pcm(64, 1000);
    m_log.feedResult = E_FAIL;
    // The 128 bytes are 64 whole mono frames, so the meter is fed and its failure comes back as
    // Analyze's result.
    EXPECT_EQ(converter->Analyze(128, Bytes(pcm)), E_FAIL);
    m_log.feedResult = S_OK;
    EXPECT_EQ(converter->Analyze(1, Bytes(pcm)), S_OK);  // no whole frame yet

    // Channel counts must match for the meter.
    ASSERT_EQ(SetFormats(converter.Get(), Pcm16(2), Pcm16(1)), S_OK);
    // 128 bytes are 32 whole stereo frames, so the refusal comes from two channels in against one
    // out, not from an incomplete frame.
    EXPECT_EQ(converter->Analyze(128, Bytes(pcm)), E_UNEXPECTED);
}

}  // namespace
