// The reason in a failure message: the component's own description, from
// the error object it left, when it says it reports on the interface
// called; what the result code says otherwise.
#include "cli/failure.h"

#include <mevoaudec/mevoaudec.h>

#include <gtest/gtest.h>

namespace {

using mevo::cli::CFailure;

// An object that reports on one interface, or on none.
class CReporter : public ISupportErrorInfo {
public:
    CReporter(bool answersSupport, IID reportsOn) : m_answersSupport(answersSupport), m_reportsOn(reportsOn) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid != IID_IUnknown && (riid != IID_ISupportErrorInfo || !m_answersSupport)) return E_NOINTERFACE;
        *ppv = static_cast<ISupportErrorInfo*>(this);
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID riid) override { return riid == m_reportsOn ? S_OK : S_FALSE; }

private:
    bool m_answersSupport;
    IID m_reportsOn;
};

void LeaveError(const char* description)
{
    ComPtr<ICreateErrorInfo> create;
    ASSERT_EQ(CreateErrorInfo(&create), S_OK);
    const mevo::CBstr text(description);
    create->SetDescription(text.Get());
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(create.As(info), S_OK);
    ASSERT_EQ(SetErrorInfo(0, info.Get()), S_OK);
}

std::string Message(CReporter& object)
{
    try {
        mevo::cli::Check(E_INVALIDARG, static_cast<ISupportErrorInfo*>(&object), "in.wav", "cannot open");
    } catch (const CFailure& failure) {
        return failure.what();
    }
    return "";
}

TEST(FailureMessage, GivesTheComponentsReasonWhereItReportsOne)
{
    const std::string generic = "in.wav: cannot open (the audio format or a value is not supported)";
    struct Case {
        const char* what;
        bool answersSupport;
        IID reportsOn;
        std::string message;
    } cases[] = {
        {"reports on the interface", true, IID_ISupportErrorInfo,
         "in.wav: cannot open (block align 3 does not fit 16-bit stereo)"},
        {"reports on another interface", true, IID_IMediaFileParser, generic},
        {"reports on none", false, IID_ISupportErrorInfo, generic},
    };
    for (const Case& c : cases) {
        CReporter object(c.answersSupport, c.reportsOn);
        LeaveError("block align 3 does not fit 16-bit stereo");
        EXPECT_EQ(Message(object), c.message) << c.what;
        // The error object went with its failure: the next one without a
        // description of its own does not borrow it.
        CReporter reporting(true, IID_ISupportErrorInfo);
        EXPECT_EQ(Message(reporting), generic) << c.what;
    }
}

}  // namespace
