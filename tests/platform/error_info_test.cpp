/*
 * Exercises the COM error objects and the per-thread slot that carries them from a failing call to
 * its caller. ReportError or SetErrorInfo fills the slot and Take empties it through GetErrorInfo,
 * so each test must account for what it leaves there. Reference counts are checked too, since the
 * slot, the creator and the reader may all hold the same object.
 */
#include "platform/error_report.h"

#include <mevoaudec/bstr.h>
#include <mevoaudec/com_ptr.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

using mevo::CBstr;

constexpr IID IID_Reporter = MakeGuid("6f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9");

std::string Description(IErrorInfo* info)
{
    CBstr text;
    EXPECT_EQ(info->GetDescription(&text), S_OK);
    return text.Utf8();
}

// Takes the thread's error object, leaving none.
ComPtr<IErrorInfo> Take()
{
    ComPtr<IErrorInfo> info;
    // The result must agree with the output: S_OK with an object, S_FALSE without one.
    const HRESULT hr = GetErrorInfo(0, &info);
    EXPECT_EQ(hr, info ? S_OK : S_FALSE);
    return info;
}

TEST(ErrorInfo, FieldsRoundTripAndNullStringsAreEmpty)
{
    ComPtr<ICreateErrorInfo> create;
    ASSERT_EQ(CreateErrorInfo(&create), S_OK);
    std::u16string description = u"block align 3 \u00e9";
    EXPECT_EQ(create->SetDescription(description.data()), S_OK);
    EXPECT_EQ(create->SetSource(nullptr), S_OK);
    EXPECT_EQ(create->SetGUID(IID_Reporter), S_OK);
    EXPECT_EQ(create->SetHelpContext(7), S_OK);

    ComPtr<IErrorInfo> info;
    ASSERT_EQ(create.As(info), S_OK);
    ComPtr<ICreateErrorInfo> back;
    EXPECT_EQ(info.As(back), S_OK);
    EXPECT_EQ(back.Get(), create.Get());
    // COM requires a query for IUnknown to give the same pointer from every interface of an
    // object, which makes this comparison a test of identity.
    ComPtr<IUnknown> a, b;
    ASSERT_EQ(info.As(a), S_OK);
    ASSERT_EQ(create.As(b), S_OK);
    EXPECT_EQ(a.Get(), b.Get()) << "one identity";
    ComPtr<ISupportErrorInfo> none;
    EXPECT_EQ(info.As(none), E_NOINTERFACE);

    EXPECT_EQ(Description(info.Get()), "block align 3 \xc3\xa9");
    CBstr source, help;
    EXPECT_EQ(info->GetSource(&source), S_OK);
    // A null source comes back as an allocated string of length zero, not as a null pointer.
    EXPECT_NE(source.Get(), nullptr);
    EXPECT_EQ(SysStringLen(source.Get()), 0u);
    EXPECT_EQ(info->GetHelpFile(&help), S_OK);
    GUID guid{};
    DWORD context = 0;
    EXPECT_EQ(info->GetGUID(&guid), S_OK);
    EXPECT_EQ(guid, IID_Reporter);
    EXPECT_EQ(info->GetHelpContext(&context), S_OK);
    EXPECT_EQ(context, 7u);
    EXPECT_EQ(info->GetDescription(nullptr), E_POINTER);
    EXPECT_EQ(info->GetGUID(nullptr), E_POINTER);
    EXPECT_EQ(CreateErrorInfo(nullptr), E_POINTER);
}

TEST(ErrorInfo, CurrentObjectIsPerThreadAndTakenOnce)
{
    // Starts from an empty slot, so an error left by an earlier test on this thread cannot be
    // mistaken for one reported below.
    EXPECT_FALSE(Take());
    // ReportError hands back the code it was given, so a caller can report and return in one
    // statement.
    EXPECT_EQ(mevo::ReportError(E_INVALIDARG, IID_Reporter, "first", "Mevo.Reporter"), E_INVALIDARG);
    EXPECT_EQ(mevo::ReportError(E_FAIL, IID_Reporter, "second"), E_FAIL);

    // Runs while "second" is still waiting in this thread's slot, so a slot shared between threads
    // would be caught.
    std::thread other([] { EXPECT_FALSE(Take()) << "another thread's error is not this one's"; });
    other.join();

    ComPtr<IErrorInfo> info = Take();
    ASSERT_TRUE(info);
    EXPECT_EQ(Description(info.Get()), "second") << "the later error replaces the earlier";
    EXPECT_FALSE(Take()) << "taking clears it";

    // The slot holds a reference of its own; null clears it.
    ASSERT_EQ(SetErrorInfo(0, info.Get()), S_OK);
    // Drops the local reference, leaving the slot's own as the one that keeps the object alive.
    info = nullptr;
    info = Take();
    ASSERT_TRUE(info);
    EXPECT_EQ(Description(info.Get()), "second");
    ASSERT_EQ(SetErrorInfo(0, info.Get()), S_OK);
    ASSERT_EQ(SetErrorInfo(0, nullptr), S_OK);
    EXPECT_FALSE(Take());

    EXPECT_EQ(SetErrorInfo(1, info.Get()), E_INVALIDARG);
    EXPECT_EQ(GetErrorInfo(0, nullptr), E_POINTER);
}

TEST(ErrorInfo, ThreadEndReleasesItsErrorObject)
{
    ComPtr<ICreateErrorInfo> create;
    ASSERT_EQ(CreateErrorInfo(&create), S_OK);
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(create.As(info), S_OK);
    std::thread worker([&] { SetErrorInfo(0, info.Get()); });
    worker.join();
    // create and info share one object, so this reference has to go before the count is read.
    create = nullptr;
    // AddRef returns the new count: one held by info plus the one just added makes 2. The Release
    // below undoes the addition.
    EXPECT_EQ(info->AddRef(), 2u) << "only this reference is left once the thread is gone";
    info->Release();
}

}  // namespace
