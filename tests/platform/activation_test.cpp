/*
 * Tests COM activation where modules are shared objects opened with dlopen, along with apartment
 * counting and the free-threaded marshaler. An activation test puts a factory in the in-process
 * class table or a module path in the registry, then asks for the class and checks both the result
 * code and the out pointer. Live widgets are counted in one variable shared by the tests, and a
 * loaded module stays until CoFreeUnusedLibraries. Each test must therefore release its objects
 * and unload its modules, or checks in later tests fail.
 */
#include <mevoaudec/activation.h>
#include <mevoaudec/com_ptr.h>

#include "platform/registry.h"

#include "registry_directory.h"
#include "test_widget.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace {

// The two identifiers differ only in their last byte, so a comparison that stops early would mix
// them up. The second also serves as an interface that no widget has.
constexpr CLSID kClsidWidget = MakeGuid("6f1d2a53-0b7e-4c1e-9a51-3c2d9e0f4a11");
constexpr CLSID kClsidNowhere = MakeGuid("6f1d2a53-0b7e-4c1e-9a51-3c2d9e0f4a12");
constexpr IID kIidWidget = IID_ITestWidget;
using IWidget = ITestWidget;


// Tests compare this with zero at their end, so a widget leaked by one test also shows up in the
// next.
std::atomic<LONG> g_liveObjects{0};

// The caller owns the single reference the new widget starts with and must Release it.
CTestWidget* NewWidget() { return new CTestWidget(42, g_liveObjects); }

TEST(Apartment, CountsPerThread)
{
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    std::thread([] {
        EXPECT_EQ(CoInitialize(nullptr), S_OK);  // another thread has its own count
        CoUninitialize();
    }).join();
    // The call that returned S_FALSE was counted too, so two calls are needed here. With one
    // fewer, the next CoInitializeEx would return S_FALSE again.
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);  // back to zero
    CoUninitialize();
}

// Every activation test has a registry of its own, so none reads the user's.
using Activation = RegistryDirectory;

TEST_F(Activation, InProcessClassTableCreatesAndHoldsAReference)
{
    std::atomic<LONG> factoryRefs{0};
    CTestFactory factory(42, factoryRefs, g_liveObjects);
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(kClsidWidget, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    // The table holds a reference of its own. The factory is a local variable, so it must be
    // revoked before the test returns, or the table would keep a pointer to a dead object.
    EXPECT_EQ(factoryRefs, 1);

    ComPtr<IWidget> widget;
    ASSERT_EQ(CoCreateInstance(kClsidWidget, nullptr, CLSCTX_ALL, &widget), S_OK);
    EXPECT_EQ(widget->Answer(), 42);
    widget = nullptr;

    ComPtr<IClassFactory> classObject;
    EXPECT_EQ(CoGetClassObject(kClsidWidget, CLSCTX_INPROC_SERVER, nullptr, IID_PPV_ARGS(&classObject)), S_OK);
    EXPECT_EQ(classObject.Get(), &factory);
    // This reference has to go before the revocation, or factoryRefs could not reach zero below.
    classObject = nullptr;

    // The pointer starts as a non-null dummy, so the null check after the call proves that a
    // failing activation clears it.
    void* unknown = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(kClsidWidget, nullptr, CLSCTX_ALL, kClsidNowhere, &unknown), E_NOINTERFACE);
    EXPECT_EQ(unknown, nullptr);
    // The class is registered for in-process use only, so asking for a local server does not find
    // it.
    EXPECT_EQ(CoCreateInstance(kClsidWidget, nullptr, CLSCTX_LOCAL_SERVER, kIidWidget, &unknown), REGDB_E_CLASSNOTREG);

    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(factoryRefs, 0);
    // A cookie works once; revoking it again is an error and not a silent success.
    EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);
    EXPECT_EQ(CoCreateInstance(kClsidWidget, nullptr, CLSCTX_ALL, kIidWidget, &unknown), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(g_liveObjects, 0);
}

TEST_F(Activation, UnknownClassAndBadArguments)
{
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(kClsidNowhere, nullptr, CLSCTX_ALL, IID_IUnknown, &out), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(out, nullptr);
    // The class is unknown as well, so E_POINTER shows that the null out pointer is noticed before
    // the lookup can fail.
    EXPECT_EQ(CoCreateInstance(kClsidNowhere, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);
    std::atomic<LONG> factoryRefs{0};
    CTestFactory factory(42, factoryRefs, g_liveObjects);
    EXPECT_EQ(CoRegisterClassObject(kClsidWidget, &factory, CLSCTX_INPROC_SERVER, 0, nullptr), E_INVALIDARG);
    // What the table cannot do is refused, never registered as something else.
    const std::pair<DWORD, DWORD> unsupported[] = {
        {CLSCTX_INPROC_SERVER, REGCLS_SINGLEUSE}, {CLSCTX_INPROC_SERVER, 2 /* REGCLS_MULTI_SEPARATE */},
        {CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE | 4 /* REGCLS_SUSPENDED */},
        {CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE}, {CLSCTX_ALL, REGCLS_MULTIPLEUSE}, {0, REGCLS_MULTIPLEUSE},
    };
    for (auto [context, flags] : unsupported) {
        // The cookie starts at 7 to show that a refusal sets it to zero, leaving the caller
        // nothing that looks valid to revoke.
        DWORD refused = 7;
        EXPECT_EQ(CoRegisterClassObject(kClsidWidget, &factory, context, flags, &refused), E_NOTIMPL) << context << " " << flags;
        EXPECT_EQ(refused, 0u);
    }
    void* none = nullptr;
    // None of the refused registrations left an entry behind.
    EXPECT_EQ(CoGetClassObject(kClsidWidget, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &none), REGDB_E_CLASSNOTREG);
    DWORD cookie;
    EXPECT_EQ(CoRegisterClassObject(kClsidWidget, nullptr, CLSCTX_INPROC_SERVER, 0, &cookie), E_INVALIDARG);
}

TEST(FreeThreadedMarshaler, AnswersIMarshalAndDelegatesToTheOuter)
{
    auto* widget = NewWidget();
    // This makes the widget the outer object of a marshaler that it owns.
    ASSERT_EQ(widget->AggregateMarshaler(), S_OK);
    EXPECT_EQ(widget->References(), 1u);  // the inner unknown holds no reference on the outer

    ComPtr<IMarshal> marshal;
    ASSERT_EQ(widget->QueryInterface(IID_PPV_ARGS(&marshal)), S_OK);
    EXPECT_EQ(widget->References(), 2u);  // IMarshal's reference is the outer's

    // IMarshal's IUnknown is the outer's: identity and interfaces are the object's.
    ComPtr<IWidget> back;
    ASSERT_EQ(marshal->QueryInterface(IID_PPV_ARGS(&back)), S_OK);
    EXPECT_EQ(back.Get(), static_cast<IWidget*>(widget));
    ComPtr<IUnknown> identity;
    ASSERT_EQ(marshal->QueryInterface(IID_PPV_ARGS(&identity)), S_OK);
    // The cast through IWidget settles which IUnknown is meant. COM identity requires every
    // interface of an object to return this same pointer for IUnknown.
    EXPECT_EQ(identity.Get(), static_cast<IUnknown*>(static_cast<IWidget*>(widget)));

    // Both out values start as something valid, so the checks show that the unimplemented methods
    // clear them.
    CLSID cid = kClsidWidget;
    EXPECT_EQ(marshal->GetUnmarshalClass(kIidWidget, widget, 0, nullptr, 0, &cid), E_NOTIMPL);
    EXPECT_EQ(cid, GUID_NULL);
    void* unmarshaled = widget;
    EXPECT_EQ(marshal->UnmarshalInterface(nullptr, kIidWidget, &unmarshaled), E_NOTIMPL);
    EXPECT_EQ(unmarshaled, nullptr);
    EXPECT_EQ(marshal->DisconnectObject(0), E_NOTIMPL);

    // The three pointers each hold a reference on the widget, four with the test's own, so
    // dropping them must bring the count back to one.
    back = nullptr;
    identity = nullptr;
    marshal = nullptr;
    EXPECT_EQ(widget->References(), 1u);
    widget->Release();  // the object releases its inner unknown, which frees the marshaler
    EXPECT_EQ(g_liveObjects, 0);
}

// Here the test holds the inner unknown itself, where the previous test left it to the widget. Its
// QueryInterface answers for the marshaler alone: it returns itself for IUnknown and does not pass
// a request for the widget's interface on to the outer.
TEST(FreeThreadedMarshaler, InnerUnknownIsNonDelegating)
{
    auto* widget = NewWidget();
    ComPtr<IUnknown> inner;
    ASSERT_EQ(CoCreateFreeThreadedMarshaler(widget, &inner), S_OK);
    ComPtr<IUnknown> self;
    ASSERT_EQ(inner->QueryInterface(IID_PPV_ARGS(&self)), S_OK);
    EXPECT_EQ(self.Get(), inner.Get());
    void* other = widget;
    EXPECT_EQ(inner->QueryInterface(kIidWidget, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(widget->References(), 1u);
    self = nullptr;
    // The inner unknown goes first because it holds no reference that would keep the widget alive.
    inner = nullptr;
    widget->Release();
    EXPECT_EQ(CoCreateFreeThreadedMarshaler(nullptr, nullptr), E_POINTER);
}

// Registering the same class again replaces its path, which the tests with several modules for one
// class rely on. A failed ASSERT leaves only this helper, not the test that called it.
void RegisterServer(REFCLSID clsid, const std::string& path)
{
    ASSERT_EQ(mevo::registry::SetString(mevo::registry::Hive::ClassesRoot,
                                        "CLSID\\" + mevo::GuidToString(clsid) + "\\InprocServer32", "", path),
              S_OK);
}

// RTLD_NOLOAD gives a handle only if the module is already in the process, so asking never loads
// it. A successful call still adds a reference, and without the dlclose the question itself would
// keep the module loaded.
bool ModuleLoaded(const char* path)
{
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

TEST_F(Activation, LoadsTheRegisteredModuleOnceAndFreesItWhenUnused)
{
    RegisterServer(CLSID_ModuleWidget, TEST_MODULE);
    // A module left over from an earlier test would make the checks below meaningless.
    ASSERT_FALSE(ModuleLoaded(TEST_MODULE));

    ComPtr<ITestWidget> first, second;
    ASSERT_EQ(CoCreateInstance(CLSID_ModuleWidget, nullptr, CLSCTX_ALL, &first), S_OK);
    // The handler context alone is also served from the InprocServer32 entry.
    ASSERT_EQ(CoCreateInstance(CLSID_ModuleWidget, nullptr, CLSCTX_INPROC_HANDLER, &second), S_OK);
    EXPECT_EQ(first->Answer(), 7);
    EXPECT_TRUE(ModuleLoaded(TEST_MODULE));

    CoFreeUnusedLibraries();
    EXPECT_TRUE(ModuleLoaded(TEST_MODULE)) << "objects are alive";
    first = nullptr;
    second = nullptr;
    CoFreeUnusedLibraries();
    EXPECT_FALSE(ModuleLoaded(TEST_MODULE)) << "one unload takes a module that was loaded once";

    // A class the module does not serve is its answer, passed on.
    void* out = nullptr;
    RegisterServer(kClsidNowhere, TEST_MODULE);
    EXPECT_EQ(CoCreateInstance(kClsidNowhere, nullptr, CLSCTX_ALL, IID_IUnknown, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    // The module had to be loaded to give that answer, and it is unloaded here because later tests
    // expect to find it absent.
    CoFreeUnusedLibraries();
}

TEST_F(Activation, AModuleMayActivateWhileAskedWhetherItCanGo)
{
    RegisterServer(CLSID_ReentrantWidget, REENTRANT_MODULE);
    RegisterServer(CLSID_ModuleWidget, TEST_MODULE);
    {
        // The block releases the factory before the sweep, since a live factory could keep its
        // module from being unloaded.
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(CoGetClassObject(CLSID_ReentrantWidget, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                   reinterpret_cast<void**>(factory.ReleaseAndGetAddressOf())),
                  S_OK);
    }
    // During the sweep the first module is asked whether it can go, and in answering it activates
    // CLSID_ModuleWidget, which loads the second. The sweep must therefore hold no lock that
    // activation needs while it asks.
    CoFreeUnusedLibraries();  // before the fix, this waited on itself for ever
    EXPECT_FALSE(ModuleLoaded(REENTRANT_MODULE));
    EXPECT_TRUE(ModuleLoaded(TEST_MODULE)) << "loaded by the question, unused since";
    // A module loaded in the middle of a sweep is left for the next one, so a second call is
    // needed.
    CoFreeUnusedLibraries();
    EXPECT_FALSE(ModuleLoaded(TEST_MODULE));
}

TEST_F(Activation, InProcessTableComesFirst)
{
    RegisterServer(CLSID_ModuleWidget, TEST_MODULE);
    std::atomic<LONG> factoryRefs{0};
    CTestFactory factory(42, factoryRefs, g_liveObjects);
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_ModuleWidget, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    ComPtr<ITestWidget> widget;
    ASSERT_EQ(CoCreateInstance(CLSID_ModuleWidget, nullptr, CLSCTX_ALL, &widget), S_OK);
    // The class is registered both ways, and the answer tells them apart: 42 comes from the
    // factory in the table, 7 would come from the module.
    EXPECT_EQ(widget->Answer(), 42);
    EXPECT_FALSE(ModuleLoaded(TEST_MODULE));
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
}

TEST_F(Activation, ModulesThatCannotServeAreReported)
{
    const struct {
        std::string path;
        HRESULT expected;
    } cases[] = {
        {Dir() + "/missing.so", HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
        {NO_EXPORTS_MODULE, HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)},
    };
    for (const auto& c : cases) {
        // Each case overwrites the path of the same class, so the second result cannot come from
        // the first module.
        RegisterServer(kClsidNowhere, c.path);
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(CoCreateInstance(kClsidNowhere, nullptr, CLSCTX_ALL, IID_IUnknown, &out), c.expected) << c.path;
        EXPECT_EQ(out, nullptr);
    }
    // A module without the needed entry point is closed at once, with no call to
    // CoFreeUnusedLibraries.
    EXPECT_FALSE(ModuleLoaded(NO_EXPORTS_MODULE));

    RegisterServer(kClsidNowhere, "");
    void* out = nullptr;
    EXPECT_EQ(CoCreateInstance(kClsidNowhere, nullptr, CLSCTX_ALL, IID_IUnknown, &out), REGDB_E_CLASSNOTREG);

    // A registry that cannot be read says so rather than hiding behind "not registered".
    std::ofstream(Dir() + "/registry", std::ios::trunc) << "damaged";
    // The temporary stream is closed at the end of its statement, so the damaged text is in the
    // file before this call. Only this test's own registry is affected.
    EXPECT_EQ(CoCreateInstance(kClsidNowhere, nullptr, CLSCTX_ALL, IID_IUnknown, &out), HRESULT_FROM_WIN32(ERROR_BADDB));
}

}  // namespace
