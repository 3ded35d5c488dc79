// The generic frame on a small module of its own: class objects, lock
// counts, the creation rule and the registrar's entries.
#include <mevoaudec/bstr.h>

#include "frame/com_object.h"
#include "frame/registrar.h"
#include "frame/server_module.h"
#include "frame/support_error_info.h"
#include "platform/error_report.h"
#include "tests/support/registry_dump.h"

#include <gtest/gtest.h>

#include <new>
#include <thread>
#include <vector>

// Builds a small COM module from constant tables and checks how the frame creates, counts, frees,
// describes and registers its objects. The tables feed one description, which both the module and
// the registrar are built from. Classes listed there are reached through ClassObject, while the
// special-purpose ones are made directly with CreateComObject. The shared module's lock count
// carries over from test to test, so a test must give back what it takes, and several compare with
// a count noted near their start. The registrar tests work on a local registry tree instead and
// compare its dump as a set of strings.
inline constexpr IID IID_ITestThing = MakeGuid("5d7e1b40-93c2-4f0e-8a61-0c2b9e4d7a13");

struct ITestThing : IUnknown {
    STDMETHOD(Ping)(LONG* pnAnswer) PURE;

protected:
    // Protected and not virtual, so code holding an interface pointer cannot delete through it and
    // has to end the object's life with Release.
    ~ITestThing() = default;
};
MEVO_DECLARE_INTERFACE_ID(ITestThing, IID_ITestThing);

namespace {

constexpr CLSID CLSID_PlainThing = MakeGuid("0b6f2c1e-7d44-4b8a-9e35-51a0c7d2e8f4");
constexpr CLSID CLSID_RefusingThing = MakeGuid("e4a3d9c2-1f60-4c7b-8d25-93b1f0a6c5e7");
// Deliberately absent from kClasses, so asking for it takes the path of a class the module does
// not have.
constexpr CLSID CLSID_Unknown = MakeGuid("11111111-2222-3333-4444-555555555555");
constexpr GUID APPID_Test = MakeGuid("9c1d2e3f-4a5b-4c6d-8e7f-0a1b2c3d4e5f");
constexpr GUID LIBID_Test = MakeGuid("aa0b1c2d-3e4f-4a5b-9c6d-7e8f90a1b2c3");

class CTestModule : public mevo::CServerModule {
public:
    // Defined further down because it needs kDescription, which needs the class table, whose
    // classes name this module as their ModuleType.
    static CTestModule& Instance();
    using CServerModule::CServerModule;
};

// A class of threading model Free: no free-threaded marshaler.
class CPlainThing : public mevo::CComObjectRoot, public ITestThing {
public:
    using ModuleType = CTestModule;
    using Interfaces = mevo::InterfaceList<ITestThing>;
    STDMETHODIMP Ping(LONG* pnAnswer) override
    {
        // The pointer is checked before the write, so a failed call stores nothing.
        if (!pnAnswer) return E_POINTER;
        *pnAnswer = 42;
        return S_OK;
    }
};

class CRefusingThing : public CPlainThing {
public:
    // Lets construction itself succeed and fails afterwards, when a complete object already exists
    // that the creation code has to dispose of. The module and interface list come from
    // CPlainThing.
    HRESULT FinalConstruct() { return E_UNEXPECTED; }
};

// Construction that cannot get its members.
class CStarvedThing : public CPlainThing {
public:
    // The throw comes after the base classes are built, so the language unwinds them, but this
    // class's own destructor does not run. Whatever the bases took must be given back by that
    // unwinding.
    CStarvedThing() { throw std::bad_alloc(); }
};

// A final release that hands out and takes back a reference to its object,
// as a class does when its clean-up calls its own methods through COM.
class CSelfReferencingThing : public CPlainThing {
public:
    // The local pointer raises the reference count from its final value and drops it again at the
    // closing brace. Without protection that second drop would look like another last release and
    // start the destruction again from inside itself.
    void FinalRelease() { ComPtr<ITestThing> self(this); }
};

// Notes the module's lock count while its member is destroyed.
class CWatchedThing : public CPlainThing {
public:
    // The destructor of a member runs before those of the base classes, so the count is read while
    // the CPlainThing part of the object still exists.
    struct SWitness {
        LONG* seen;
        ~SWitness() { *seen = CTestModule::Instance().LockCount(); }
    };
    // Static because the test reads it after the object is gone. The start value of -1 cannot pass
    // for a real reading, since a live object makes the count at least 1.
    static inline LONG s_lockCountAtMemberDestruction = -1;
    SWitness m_witness{&s_lockCountAtMemberDestruction};
};

// A class that says why Ping failed.
class CReportingThing : public CPlainThing, public mevo::CSupportErrorInfo<ITestThing> {
public:
    using Interfaces = mevo::InterfaceList<ITestThing, ISupportErrorInfo>;
    // Only the null case leaves an error object behind. A valid pointer goes on to the base
    // version, so the answer is still 42.
    STDMETHODIMP Ping(LONG* pnAnswer) override
    {
        if (!pnAnswer) return mevo::ReportError(E_POINTER, IID_ITestThing, "Ping needs somewhere to answer");
        return CPlainThing::Ping(pnAnswer);
    }
};

// The fourth field shows in the registry dump: PlainThing, with true, has an AppID value under its
// CLSID key, and RefusingThing, with false, has none. The last field is the function that makes an
// instance, so each row binds a CLSID to one concrete type.
const mevo::SClassDescription kClasses[] = {
    {"PlainThing", CLSID_PlainThing, mevo::ThreadingModel::Free, true, &mevo::CreateComObject<CPlainThing>},
    {"RefusingThing", CLSID_RefusingThing, mevo::ThreadingModel::Both, false,
     &mevo::CreateComObject<CRefusingThing>},
};

constexpr mevo::SMethodDescription kTestThingMethods[] = {{"Ping", "method Ping"}};
const mevo::SInterfaceDescription kInterfaces[] = {
    {"ITestThing", IID_ITestThing, "IUnknown", "ITestThing Interface", kTestThingMethods}};
// The numbers 1 and 0 become the version key "1.0" in the registry and the Version value of the
// interface's TypeLib entry.
const mevo::STypeLibraryDescription kLibrary{"TestLib", LIBID_Test, 1, 0, "Test 1.0 Type Library", {}, kInterfaces, {}};
// Holds the addresses of the application id and the library. The tables stand above it because
// constants in one source file are initialised from top to bottom.
const mevo::SModuleDescription kDescription{"Test", &APPID_Test, &kLibrary, kClasses};

CTestModule& CTestModule::Instance()
{
    // Built on the first call, and the language makes that safe when threads arrive together.
    // Tests that use this instance therefore share its class objects and its lock count.
    static CTestModule module(kDescription);
    return module;
}

LONG LockCount() { return CTestModule::Instance().LockCount(); }

ComPtr<IClassFactory> ClassObject(REFCLSID clsid)
{
    ComPtr<IClassFactory> factory;
    // An ASSERT macro returns without a value and so cannot stand in a function that returns a
    // pointer. A failed lookup is recorded here and the caller receives the pointer as the call
    // left it.
    EXPECT_EQ(CTestModule::Instance().GetClassObject(clsid, IID_PPV_ARGS(&factory)), S_OK);
    return factory;
}

TEST(ClassObjects, OnePerClassMadeOnFirstRequest)
{
    ComPtr<IClassFactory> first = ClassObject(CLSID_PlainThing);
    ComPtr<IClassFactory> again = ClassObject(CLSID_PlainThing);
    ASSERT_TRUE(first);
    // Equal addresses show that the second request found the existing class object. Both pointers
    // are still held, so the match cannot come from reused memory.
    EXPECT_EQ(first.Get(), again.Get());
    EXPECT_NE(first.Get(), ClassObject(CLSID_RefusingThing).Get());

    // The pointer starts with its own address, a value that is certainly not null, so finding null
    // afterwards proves that the failing call cleared it. The same trick is used in the tests
    // below.
    void* pv = &pv;
    EXPECT_EQ(CTestModule::Instance().GetClassObject(CLSID_Unknown, IID_IClassFactory, &pv), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(pv, nullptr);
    EXPECT_EQ(CTestModule::Instance().GetClassObject(CLSID_PlainThing, IID_IClassFactory, nullptr), E_POINTER);
    pv = &pv;
    // The class is known here but its class object does not offer ITestThing, which belongs to the
    // instances. The failure must come from the interface query and not from the lookup.
    EXPECT_EQ(CTestModule::Instance().GetClassObject(CLSID_PlainThing, IID_ITestThing, &pv), E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);
}

TEST(LockCount, ClientsOfClassObjectsLockServerAndObjectsEachCountOnce)
{
    // The steps below check absolute numbers, so this test needs all earlier users of the shared
    // module to have released what they held.
    ASSERT_EQ(LockCount(), 0);
    EXPECT_EQ(CTestModule::Instance().CanUnloadNow(), S_OK);
    {
        ComPtr<IClassFactory> factory = ClassObject(CLSID_PlainThing);
        EXPECT_EQ(LockCount(), 1);
        ComPtr<IClassFactory> second = factory;  // further client references add nothing
        EXPECT_EQ(LockCount(), 1);
        EXPECT_EQ(CTestModule::Instance().CanUnloadNow(), S_FALSE);

        // An explicit lock counts separately from the client reference held by factory, which
        // takes the total from 1 to 2.
        ASSERT_EQ(factory->LockServer(TRUE), S_OK);
        EXPECT_EQ(LockCount(), 2);
        ComPtr<ITestThing> a, b;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(&a)), S_OK);
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(&b)), S_OK);
        // One for the class object's clients, one for LockServer and one each for a and b.
        EXPECT_EQ(LockCount(), 4);
        a = nullptr;
        EXPECT_EQ(LockCount(), 3);
        ASSERT_EQ(factory->LockServer(FALSE), S_OK);
        // What remains is the class object's clients and b. Both go at the closing brace, which
        // brings the count to 0.
        EXPECT_EQ(LockCount(), 2);
    }
    // The class object itself survives with the module's own reference.
    EXPECT_EQ(LockCount(), 0);
    EXPECT_EQ(CTestModule::Instance().CanUnloadNow(), S_OK);
}

TEST(Creation, AggregationAndNullOutPointerAreRefused)
{
    ComPtr<IClassFactory> factory = ClassObject(CLSID_PlainThing);
    ComPtr<ITestThing> outer;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(&outer)), S_OK);
    // Taken after factory and outer exist, so their share is part of the baseline and a leaked
    // object would show as a higher number.
    const LONG before = LockCount();

    // COM lets an outer object ask for IUnknown alone when aggregating, so testing that id as well
    // shows that aggregation itself is refused, not just the wrong interface.
    for (const IID* iid : {&IID_ITestThing, &IID_IUnknown}) {
        void* pv = &pv;
        EXPECT_EQ(factory->CreateInstance(outer.Get(), *iid, &pv), CLASS_E_NOAGGREGATION);
        EXPECT_EQ(pv, nullptr);
    }
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_ITestThing, nullptr), E_POINTER);
    EXPECT_EQ(LockCount(), before);
}

TEST(Creation, FailureLeavesNoObject)
{
    ComPtr<IClassFactory> refusing = ClassObject(CLSID_RefusingThing);
    ComPtr<IClassFactory> plain = ClassObject(CLSID_PlainThing);
    // Both factories are already held here. Two different failures follow, and the count must come
    // back to this value after both.
    const LONG before = LockCount();

    void* pv = &pv;
    EXPECT_EQ(refusing->CreateInstance(nullptr, IID_ITestThing, &pv), E_UNEXPECTED);  // the final construction's own result
    EXPECT_EQ(pv, nullptr);
    pv = &pv;
    // This object is built without trouble and fails at the query for an interface it lacks. The
    // reference used during creation must then be its last, or the object would stay alive and
    // keep the module locked.
    EXPECT_EQ(plain->CreateInstance(nullptr, IID_IClassFactory, &pv), E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);
    EXPECT_EQ(LockCount(), before);
}

TEST(Creation, ConstructionThatThrowsLeavesNoObjectAndNoLock)
{
    const LONG before = LockCount();
    void* pv = &pv;
    // Called directly because the class is not in kClasses. The exception must not cross the COM
    // boundary, so it has to arrive as a result code with the out pointer cleared.
    EXPECT_EQ(mevo::CreateComObject<CStarvedThing>(nullptr, IID_ITestThing, &pv), E_OUTOFMEMORY);
    EXPECT_EQ(pv, nullptr);
    EXPECT_EQ(LockCount(), before);
}

TEST(Release, ReferencesTakenDuringFinalReleaseDoNotDestroyTwice)
{
    const LONG before = LockCount();
    ComPtr<ITestThing> thing;
    ASSERT_EQ(mevo::CreateComObject<CSelfReferencingThing>(nullptr, IID_PPV_ARGS(&thing)), S_OK);
    // Shows that the object really holds a lock, without which the equal counts at the end would
    // prove nothing.
    EXPECT_EQ(LockCount(), before + 1);
    thing = nullptr;  // the sanitizer build sees a second delete
    EXPECT_EQ(LockCount(), before);
}

TEST(ClassObjects, ThreadsAskingTogetherGetTheSameClassObject)
{
    // Its class objects and its count are separate from those of the shared instance, so earlier
    // tests cannot have created the class object already.
    CTestModule module(kDescription);  // a fresh module, so the first request races
    constexpr int kThreads = 8;
    // Raw pointers, one slot per thread. No two threads write to the same element, so the array
    // needs no lock of its own.
    IClassFactory* seen[kThreads] = {};
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing i while the threads run.
    // The rest is captured by reference and outlives them thanks to the joins below.
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] { module.GetClassObject(CLSID_PlainThing, IID_IClassFactory, reinterpret_cast<void**>(&seen[i])); });
    // The slots may be read only after the joins, which make the writes of the threads visible
    // here.
    for (std::thread& t : threads) t.join();
    for (IClassFactory* factory : seen) {
        ASSERT_NE(factory, nullptr);
        EXPECT_EQ(factory, seen[0]);
    }
    EXPECT_EQ(module.LockCount(), 1);  // one client holding many references
    // Nothing owns these raw references, so each of the eight is given back by hand, before the
    // local module is destroyed at the end of the test.
    for (IClassFactory* factory : seen) factory->Release();
    EXPECT_EQ(module.LockCount(), 0);
}

TEST(QueryInterface, ClassWithoutMarshalerRefusesIMarshal)
{
    ComPtr<ITestThing> thing;
    ASSERT_EQ(ClassObject(CLSID_PlainThing)->CreateInstance(nullptr, IID_PPV_ARGS(&thing)), S_OK);
    LONG answer = 0;
    EXPECT_EQ(thing->Ping(&answer), S_OK);
    EXPECT_EQ(answer, 42);

    void* pv = &pv;
    // The class is registered as Free and lists only ITestThing, so a query for IMarshal must fail
    // and clear the pointer like one for any other unlisted interface.
    EXPECT_EQ(thing->QueryInterface(IID_IMarshal, &pv), E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);
    EXPECT_EQ(thing->QueryInterface(IID_IMarshal, nullptr), E_POINTER);

    ComPtr<IUnknown> identity;
    ASSERT_EQ(thing->QueryInterface(IID_PPV_ARGS(&identity)), S_OK);
    // COM identity requires one IUnknown address per object. With a single interface in the list,
    // that is the IUnknown part of ITestThing itself.
    EXPECT_EQ(identity.Get(), static_cast<IUnknown*>(thing.Get()));
}

// Used as text for the entries. The server keys hold the full path, while HELPDIR holds its
// folder, /opt/mevo/lib.
const char* const kPath = "/opt/mevo/lib/libtest.so";

// Changes the tree it is given and then returns its whole classes root, so entries that were there
// before show up in the result too. A set makes the comparison independent of the order of
// writing.
std::set<std::string> Registered(mevo::registry::CTree& tree)
{
    mevo::CRegistrar(kDescription, kPath).Register(tree);
    return DumpClassesRoot(tree);
}

TEST(Release, ModuleStaysLockedUntilTheLastMemberIsDestroyed)
{
    const LONG before = CTestModule::Instance().LockCount();
    ComPtr<ITestThing> thing;
    ASSERT_EQ(mevo::CreateComObject<CWatchedThing>(nullptr, IID_PPV_ARGS(&thing)), S_OK);
    EXPECT_EQ(CTestModule::Instance().LockCount(), before + 1);
    thing = nullptr;
    // If the lock were given back before the members are destroyed, the witness would have seen
    // the lower number. Starting from 0, it must read 1 during destruction, and the count must be
    // 0 afterwards.
    EXPECT_EQ(CWatchedThing::s_lockCountAtMemberDestruction, before + 1);
    EXPECT_EQ(CTestModule::Instance().LockCount(), before);
}

TEST(ErrorObjects, AClassSaysWhichInterfacesLeaveThemAndItsFailureIsDescribed)
{
    ComPtr<ITestThing> thing;
    ASSERT_EQ(mevo::CreateComObject<CReportingThing>(nullptr, IID_PPV_ARGS(&thing)), S_OK);
    ComPtr<ISupportErrorInfo> support;
    ASSERT_EQ(thing.As(support), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ITestThing), S_OK);
    // The class answers for the interface named in its CSupportErrorInfo base and says S_FALSE,
    // which is not a failure code, for others.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IClassFactory), S_FALSE);
    ComPtr<IUnknown> a, b;
    ASSERT_EQ(thing.As(a), S_OK);
    ASSERT_EQ(support.As(b), S_OK);
    // The two interfaces bring in separate IUnknown bases at different addresses, so a plain cast
    // would give two values. The query has to settle on one of them whichever interface it starts
    // from.
    EXPECT_EQ(a.Get(), b.Get());

    ASSERT_EQ(thing->Ping(nullptr), E_POINTER);
    ComPtr<IErrorInfo> info;
    // GetErrorInfo hands over the calling thread's error object and clears it, so it must follow
    // the failing call on the same thread and can deliver that error once.
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    mevo::CBstr text;
    ASSERT_EQ(info->GetDescription(&text), S_OK);
    EXPECT_EQ(text.Utf8(), "Ping needs somewhere to answer");
    GUID source{};
    EXPECT_EQ(info->GetGUID(&source), S_OK);
    // The source is the interface whose method failed, not the class, and matches the id passed to
    // ReportError.
    EXPECT_EQ(source, IID_ITestThing);
}

TEST(Registrar, WritesEveryEntryOfTheDescription)
{
    mevo::registry::CTree tree;
    // A line with just a path stands for a key. A path followed by [name] = data stands for a
    // value, with empty brackets for the key's default value. Ids appear in upper case and in
    // braces although the constants above are written in lower case, and the comparison is exact.
    const std::set<std::string> expected = {
        "AppID",
        "AppID\\{9C1D2E3F-4A5B-4C6D-8E7F-0A1B2C3D4E5F}",
        "AppID\\{9C1D2E3F-4A5B-4C6D-8E7F-0A1B2C3D4E5F} [] = Test",
        "AppID\\Test.DLL",
        "AppID\\Test.DLL [AppID] = {9C1D2E3F-4A5B-4C6D-8E7F-0A1B2C3D4E5F}",
        "Test.PlainThing.1",
        "Test.PlainThing.1 [] = PlainThing Class",
        "Test.PlainThing.1\\CLSID",
        "Test.PlainThing.1\\CLSID [] = {0B6F2C1E-7D44-4B8A-9E35-51A0C7D2E8F4}",
        "Test.PlainThing",
        "Test.PlainThing [] = PlainThing Class",
        "Test.PlainThing\\CLSID",
        "Test.PlainThing\\CLSID [] = {0B6F2C1E-7D44-4B8A-9E35-51A0C7D2E8F4}",
        "Test.PlainThing\\CurVer",
        "Test.PlainThing\\CurVer [] = Test.PlainThing.1",
        "Test.RefusingThing.1",
        "Test.RefusingThing.1 [] = RefusingThing Class",
        "Test.RefusingThing.1\\CLSID",
        "Test.RefusingThing.1\\CLSID [] = {E4A3D9C2-1F60-4C7B-8D25-93B1F0A6C5E7}",
        "Test.RefusingThing",
        "Test.RefusingThing [] = RefusingThing Class",
        "Test.RefusingThing\\CLSID",
        "Test.RefusingThing\\CLSID [] = {E4A3D9C2-1F60-4C7B-8D25-93B1F0A6C5E7}",
        "Test.RefusingThing\\CurVer",
        "Test.RefusingThing\\CurVer [] = Test.RefusingThing.1",
        "CLSID",
        "CLSID\\{0B6F2C1E-7D44-4B8A-9E35-51A0C7D2E8F4}",
        "CLSID\\{0B6F2C1E-7D44-4B8A-9E35-51A0C7D2E8F4} [] = PlainThing Class",
        "CLSID\\{0B6F2C1E-7D44-4B8A-9E35-51A0C7D2E8F4} [AppID] = {9C1D2E3F-4A5B-4C6D-8E7F-0A1B2C3D4E5F}",
        "CLSID\\{0B6F2C1E-7D44-4B8A-9E35-51A0C7D2E8F4}\\ProgID",
        "CLSID\\{0B6F2C1E-7D44-4B8A-9E35-51A0C7D2E8F4}\\ProgID [] = Test.PlainThing.1",
        "CLSID\\{0B6F2C1E-7D44-4B8A-9E35-51A0C7D2E8F4}\\VersionIndependentProgID",
        "CLSID\\{0B6F2C1E-7D44-4B8A-9E35-51A0C7D2E8F4}\\VersionIndependentProgID [] = Test.PlainThing",
        "CLSID\\{0B6F2C1E-7D44-4B8A-9E35-51A0C7D2E8F4}\\InprocServer32",
        "CLSID\\{0B6F2C1E-7D44-4B8A-9E35-51A0C7D2E8F4}\\InprocServer32 [] = /opt/mevo/lib/libtest.so",
        "CLSID\\{0B6F2C1E-7D44-4B8A-9E35-51A0C7D2E8F4}\\InprocServer32 [ThreadingModel] = Free",
        "CLSID\\{0B6F2C1E-7D44-4B8A-9E35-51A0C7D2E8F4}\\TypeLib",
        "CLSID\\{0B6F2C1E-7D44-4B8A-9E35-51A0C7D2E8F4}\\TypeLib [] = {AA0B1C2D-3E4F-4A5B-9C6D-7E8F90A1B2C3}",
        "CLSID\\{E4A3D9C2-1F60-4C7B-8D25-93B1F0A6C5E7}",
        "CLSID\\{E4A3D9C2-1F60-4C7B-8D25-93B1F0A6C5E7} [] = RefusingThing Class",
        "CLSID\\{E4A3D9C2-1F60-4C7B-8D25-93B1F0A6C5E7}\\ProgID",
        "CLSID\\{E4A3D9C2-1F60-4C7B-8D25-93B1F0A6C5E7}\\ProgID [] = Test.RefusingThing.1",
        "CLSID\\{E4A3D9C2-1F60-4C7B-8D25-93B1F0A6C5E7}\\VersionIndependentProgID",
        "CLSID\\{E4A3D9C2-1F60-4C7B-8D25-93B1F0A6C5E7}\\VersionIndependentProgID [] = Test.RefusingThing",
        "CLSID\\{E4A3D9C2-1F60-4C7B-8D25-93B1F0A6C5E7}\\InprocServer32",
        "CLSID\\{E4A3D9C2-1F60-4C7B-8D25-93B1F0A6C5E7}\\InprocServer32 [] = /opt/mevo/lib/libtest.so",
        "CLSID\\{E4A3D9C2-1F60-4C7B-8D25-93B1F0A6C5E7}\\InprocServer32 [ThreadingModel] = Both",
        "CLSID\\{E4A3D9C2-1F60-4C7B-8D25-93B1F0A6C5E7}\\TypeLib",
        "CLSID\\{E4A3D9C2-1F60-4C7B-8D25-93B1F0A6C5E7}\\TypeLib [] = {AA0B1C2D-3E4F-4A5B-9C6D-7E8F90A1B2C3}",
        "TypeLib",
        "TypeLib\\{AA0B1C2D-3E4F-4A5B-9C6D-7E8F90A1B2C3}",
        "TypeLib\\{AA0B1C2D-3E4F-4A5B-9C6D-7E8F90A1B2C3}\\1.0",
        "TypeLib\\{AA0B1C2D-3E4F-4A5B-9C6D-7E8F90A1B2C3}\\1.0 [] = Test 1.0 Type Library",
        "TypeLib\\{AA0B1C2D-3E4F-4A5B-9C6D-7E8F90A1B2C3}\\1.0\\0",
        "TypeLib\\{AA0B1C2D-3E4F-4A5B-9C6D-7E8F90A1B2C3}\\1.0\\0\\win32",
        "TypeLib\\{AA0B1C2D-3E4F-4A5B-9C6D-7E8F90A1B2C3}\\1.0\\0\\win32 [] = /opt/mevo/lib/libtest.so",
        "TypeLib\\{AA0B1C2D-3E4F-4A5B-9C6D-7E8F90A1B2C3}\\1.0\\FLAGS",
        "TypeLib\\{AA0B1C2D-3E4F-4A5B-9C6D-7E8F90A1B2C3}\\1.0\\FLAGS [] = 0",
        "TypeLib\\{AA0B1C2D-3E4F-4A5B-9C6D-7E8F90A1B2C3}\\1.0\\HELPDIR",
        "TypeLib\\{AA0B1C2D-3E4F-4A5B-9C6D-7E8F90A1B2C3}\\1.0\\HELPDIR [] = /opt/mevo/lib",
        "Interface",
        "Interface\\{5D7E1B40-93C2-4F0E-8A61-0C2B9E4D7A13}",
        "Interface\\{5D7E1B40-93C2-4F0E-8A61-0C2B9E4D7A13} [] = ITestThing",
        "Interface\\{5D7E1B40-93C2-4F0E-8A61-0C2B9E4D7A13}\\TypeLib",
        "Interface\\{5D7E1B40-93C2-4F0E-8A61-0C2B9E4D7A13}\\TypeLib [] = {AA0B1C2D-3E4F-4A5B-9C6D-7E8F90A1B2C3}",
        "Interface\\{5D7E1B40-93C2-4F0E-8A61-0C2B9E4D7A13}\\TypeLib [Version] = 1.0",
    };
    EXPECT_EQ(Registered(tree), expected);
}

TEST(Registrar, RegisteringAgainRewritesTheClassKeys)
{
    mevo::registry::CTree tree;
    const std::set<std::string> once = Registered(tree);
    // Left over from an earlier version of the class.
    tree.SetValue(mevo::registry::Hive::ClassesRoot, "CLSID\\{0B6F2C1E-7D44-4B8A-9E35-51A0C7D2E8F4}\\LocalServer32", "",
                  std::string("/old/server"));
    // The planted key was not written by the registrar, so the dumps can match only if the class
    // key is removed with its subkeys before it is written anew. Overwriting the known values
    // alone would leave LocalServer32 in place.
    EXPECT_EQ(Registered(tree), once);
}

TEST(Registrar, UnregisteringRemovesOnlyTheModulesEntries)
{
    constexpr auto root = mevo::registry::Hive::ClassesRoot;
    mevo::registry::CTree tree;
    tree.SetValue(root, "CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32", "", std::string("/other.so"));
    // Shares the library's id but not its version, so removing the whole library key would destroy
    // an entry that is not the module's.
    tree.SetValue(root, "TypeLib\\{AA0B1C2D-3E4F-4A5B-9C6D-7E8F90A1B2C3}\\2.0", "", std::string("a later version"));
    // Already contains the CLSID and TypeLib containers because of the two planted entries. AppID
    // and Interface first appear with the registration.
    const std::set<std::string> before = DumpClassesRoot(tree);

    Registered(tree);
    mevo::CRegistrar(kDescription, kPath).Unregister(tree);
    std::set<std::string> after = DumpClassesRoot(tree);
    // The containers stay even where the module's entries were their last.
    EXPECT_TRUE(after.erase("AppID"));
    // Erasing returns 1 when the key was present, so this checks that the container stayed and
    // also takes it out, leaving a set that can be compared with the earlier one.
    EXPECT_TRUE(after.erase("Interface"));
    EXPECT_EQ(after, before);

    mevo::CRegistrar(kDescription, kPath).Unregister(tree);  // unregistering again changes nothing
    // With version 2.0 gone, the next round leaves 1.0 as the library's sole version.
    // Unregistering must then remove the id key as well, while the shared TypeLib container stays.
    tree.DeleteTree(root, "TypeLib\\{AA0B1C2D-3E4F-4A5B-9C6D-7E8F90A1B2C3}\\2.0");
    Registered(tree);
    mevo::CRegistrar(kDescription, kPath).Unregister(tree);
    EXPECT_FALSE(tree.KeyExists(root, "TypeLib\\{AA0B1C2D-3E4F-4A5B-9C6D-7E8F90A1B2C3}"));
    EXPECT_TRUE(tree.KeyExists(root, "TypeLib"));
}

}  // namespace
