// libmevoaudec.so as a host meets it: loaded with dlopen, asked through its
// exports and through CoCreateInstance, registered into a private registry.
#include <mevoaudec/mevoaudec.h>

#include "tests/support/registry_dump.h"
#include "tests/platform/registry_directory.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdio>
#include <cstdlib>

namespace {

// Checks the module's activation, lifetime and registration through four exported functions,
// looked up once and shared by the tests. The fixture asserts that all four were found before a
// test body runs, so the bodies call them unchecked. References and locks are counted for the
// whole module, so a test that leaves one behind makes the unload checks of a later test fail.
// Registration is judged by dumping the whole private store and comparing it with a set of lines
// built from the tables below.
struct ModuleExports {
    DllGetClassObjectFn getClassObject = nullptr;
    DllCanUnloadNowFn canUnloadNow = nullptr;
    DllRegisterServerFn registerServer = nullptr;
    DllUnregisterServerFn unregisterServer = nullptr;
};

// Loaded once and kept: objects and class objects of the module outlive single tests.
const ModuleExports& Module()
{
    // The lambda runs on the first call only. If loading fails it records one failure and returns
    // null pointers, which the assertion in SetUp then catches for each test, so none is called.
    static const ModuleExports exports = [] {
        ModuleExports e;
        // RTLD_NOW resolves the module's undefined functions here, so a missing one fails the load
        // and not some later call. RTLD_LOCAL keeps its symbols out of the global scope; they are
        // reached through this handle.
        void* handle = dlopen(MEVOAUDEC_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            ADD_FAILURE() << dlerror();
            return e;
        }
        e.getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
        e.canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(dlsym(handle, "DllCanUnloadNow"));
        e.registerServer = reinterpret_cast<DllRegisterServerFn>(dlsym(handle, "DllRegisterServer"));
        e.unregisterServer = reinterpret_cast<DllUnregisterServerFn>(dlsym(handle, "DllUnregisterServer"));
        return e;
    }();
    return exports;
}

// The module is loaded by its versioned file, and registered by the
// unversioned name beside it, which an upgrade leaves in place.
std::string ModuleFile()
{
    std::error_code ec;
    const std::filesystem::path link = MEVOAUDEC_UNVERSIONED;
    // Only the folder is resolved. Resolving the whole path would follow the link and give the
    // versioned file: with /a/lib/libx.so leading to libx.so.1, the result must still end in
    // libx.so. An error gives an empty string, which the caller has to check.
    const std::filesystem::path folder = std::filesystem::canonical(link.parent_path(), ec);
    return ec ? "" : (folder / link.filename()).string();
}

class ModuleTest : public RegistryDirectory {
protected:
    void SetUp() override
    {
        RegistryDirectory::SetUp();
        const ModuleExports& m = Module();
        // A failed ASSERT in SetUp keeps the test body from running, so no test calls through a
        // null pointer.
        ASSERT_TRUE(m.getClassObject && m.canUnloadNow && m.registerServer && m.unregisterServer)
            << "the module must export its four functions";
    }
    ComPtr<IClassFactory> ClassObject(REFCLSID clsid)
    {
        ComPtr<IClassFactory> factory;
        // EXPECT is used because the ASSERT macros return without a value and so do not compile in
        // a function that returns one.
        EXPECT_EQ(Module().getClassObject(clsid, IID_PPV_ARGS(&factory)), S_OK);
        return factory;
    }
};

TEST_F(ModuleTest, ConverterIsCreatedThroughTheProcessClassTable)
{
    DWORD cookie = 0;
    // Nothing is registered in the store in this test, so the creation below has to find the class
    // in this table. The temporary pointer is gone after the statement; the table holds its own
    // reference until the class is revoked.
    ASSERT_EQ(CoRegisterClassObject(CLSID_MevoAudioConverter, ClassObject(CLSID_MevoAudioConverter).Get(),
                                    CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    {
        ComPtr<IMevoAudioConverter4> converter;
        ASSERT_EQ(CoCreateInstance(CLSID_MevoAudioConverter, nullptr, CLSCTX_ALL, &converter), S_OK);

        ComPtr<IUnknown> identity, fromFirst;
        ComPtr<IMevoAudioConverter> first;
        ASSERT_EQ(converter.As(identity), S_OK);
        ASSERT_EQ(converter.As(first), S_OK);
        ASSERT_EQ(first.As(fromFirst), S_OK);
        // COM identity: asking any interface of an object for IUnknown must give the same pointer,
        // while pointers to its other interfaces may differ. That is why two IUnknown pointers are
        // compared.
        EXPECT_EQ(identity.Get(), fromFirst.Get());

        // Threading model Both: the aggregated free-threaded marshaler answers.
        ComPtr<IMarshal> marshal;
        EXPECT_EQ(converter.As(marshal), S_OK);
        EXPECT_TRUE(marshal);
        ComPtr<IMevoAudioDecoder> notThere;
        EXPECT_EQ(converter.As(notThere), E_NOINTERFACE);
        EXPECT_FALSE(notThere);

        // An aggregating caller may ask only for IUnknown, so that row shows that the outer object
        // itself is refused and not merely the interface asked for.
        for (const IID* iid : {&IID_IMevoAudioConverter, &IID_IUnknown}) {
            // Starts non-null, pointing at itself, so that the null check below proves that the
            // failing call cleared it.
            void* pv = &pv;
            EXPECT_EQ(CoCreateInstance(CLSID_MevoAudioConverter, identity.Get(), CLSCTX_ALL, *iid, &pv),
                      CLASS_E_NOAGGREGATION);
            EXPECT_EQ(pv, nullptr);
        }
    }
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    // The module may be unloaded only now: the block above has released the converter and its
    // interfaces, and revoking has dropped the table's reference to the class object.
    EXPECT_EQ(Module().canUnloadNow(), S_OK);
}

TEST_F(ModuleTest, UnknownClassIsNotAvailable)
{
    constexpr CLSID CLSID_Stranger = MakeGuid("0badc0de-0000-4000-8000-000000000001");
    void* pv = &pv;
    EXPECT_EQ(Module().getClassObject(CLSID_Stranger, IID_IClassFactory, &pv), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(pv, nullptr);
    // The class is a known one here, so the error can only come from the null result pointer.
    EXPECT_EQ(Module().getClassObject(CLSID_MevoAudioConverter, IID_IClassFactory, nullptr), E_POINTER);
}

TEST_F(ModuleTest, HeldClassObjectsLocksAndObjectsKeepTheModuleLoaded)
{
    // The counts below mean something only from a start with nothing held, so this also fails if
    // an earlier test left a reference or a lock.
    ASSERT_EQ(Module().canUnloadNow(), S_OK);
    ComPtr<IClassFactory> factory = ClassObject(CLSID_MevoAudioConverter);
    EXPECT_EQ(Module().canUnloadNow(), S_FALSE);

    ComPtr<IMevoAudioConverter> converter;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(&converter)), S_OK);
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    factory = nullptr;
    EXPECT_EQ(Module().canUnloadNow(), S_FALSE);  // the object and the lock
    converter = nullptr;
    EXPECT_EQ(Module().canUnloadNow(), S_FALSE);  // the lock alone

    // The lock is the module's, whichever reference to the class object releases it.
    ClassObject(CLSID_MevoAudioConverter)->LockServer(FALSE);
    // The temporary class object above died at the end of its statement, so it no longer counts
    // here.
    EXPECT_EQ(Module().canUnloadNow(), S_OK);
}

// One row per class of the module; each class adds its row here too.
struct RegisteredClass {
    const char* name;
    // Written out as text and not taken from the headers, so that an identifier changed there by
    // mistake shows up as a difference in the dump.
    const char* clsid;
    const char* threadingModel;
    // Whether the class's CLSID key carries an AppID value; the converter's does not.
    bool namesAppId;
};
constexpr RegisteredClass kRegisteredClasses[] = {
    {"MevoAudioConverter", "{200D894B-4340-40B2-B4C2-2EDC19993DC9}", "Both", false},
    {"MevoAudioDecoder", "{1E0EF21B-48A9-4048-ADED-AD3D0104718D}", "Free", true},
    {"MevoAudioIndexer", "{2326E88D-015D-49DB-8534-A71571A20887}", "Free", true},
};

constexpr const char* kAppId = "{FB8A2AC4-7D31-46E5-A009-F81ACB6120EF}";
constexpr const char* kLibId = "{B30D9DCD-E6F5-4F82-B15D-476F8754054D}";

constexpr const char* kInterfaces[][2] = {
    {"IMevoAudioIndexer", "{38C4DE11-4CCA-49B0-B27D-4D749F7BDFE1}"},
    {"IMevoAudioDecoder", "{34EC21F9-5FDB-4949-9FB7-0D1F9679AE2E}"},
    {"IMevoAudioConverter", "{A5BAB2BF-E108-4F2C-ADC1-C08AEF53B37B}"},
    {"IMevoAudioConverter2", "{A4BE4AB3-8EA2-47A7-B942-FF4B782EE7D0}"},
    {"IMevoAudioConverter3", "{402E91DE-72ED-44FD-A310-FB71C83D56EE}"},
    {"IMevoAudioConverter4", "{E38A6AB5-22E6-471D-A2F0-561CFEDD1AF0}"},
    {"IMevoAudioNormalizer", "{3D321CA3-33A4-430F-88DE-E0AEB5199BA4}"},
    {"IMevoAudioNormalizer2", "{57ED4642-2258-42EA-8914-07F1C4857319}"},
    {"IMevoAudioNormalizer3", "{8EB96A3B-1C93-4649-AE04-F0925C84AAC1}"},
    {"IMevoAudioNormalizer4", "{FD38A180-3C8F-4C95-B033-C18322E94675}"},
    {"IMevoAudioNormalizer5", "{E1C0D0ED-8514-4E75-9FBE-CEAC56CE859D}"},
};

// A key appears as its bare path and a value as the path, the value's name in brackets and its
// data; empty brackets mean the default value. Parent keys need lines of their own.
std::set<std::string> ExpectedRegistration(const std::string& path)
{
    // The path must contain a slash, which ModuleFile ensures by returning an absolute one. For
    // /a/lib/libx.so the folder is /a/lib, expected under HELPDIR.
    const std::string folder = path.substr(0, path.rfind('/'));
    const std::string app = kAppId, lib = kLibId;
    std::set<std::string> lines = {
        "AppID",
        "AppID\\" + app,
        "AppID\\" + app + " [] = MevoAuDec",
        "AppID\\MevoAuDec.DLL",
        "AppID\\MevoAuDec.DLL [AppID] = " + app,
        "CLSID",
        "TypeLib",
        "TypeLib\\" + lib,
        "TypeLib\\" + lib + "\\1.0",
        "TypeLib\\" + lib + "\\1.0 [] = MevoAuDec 1.0 Type Library",
        "TypeLib\\" + lib + "\\1.0\\0",
        "TypeLib\\" + lib + "\\1.0\\0\\win32",
        "TypeLib\\" + lib + "\\1.0\\0\\win32 [] = " + path,
        "TypeLib\\" + lib + "\\1.0\\FLAGS",
        "TypeLib\\" + lib + "\\1.0\\FLAGS [] = 0",
        "TypeLib\\" + lib + "\\1.0\\HELPDIR",
        "TypeLib\\" + lib + "\\1.0\\HELPDIR [] = " + folder,
        "Interface",
    };
    for (const auto& [name, iid] : kInterfaces) {
        const std::string key = std::string("Interface\\") + iid;
        lines.insert({key, key + " [] = " + name, key + "\\TypeLib", key + "\\TypeLib [] = " + lib,
                      key + "\\TypeLib [Version] = 1.0"});
    }
    // For MevoAudioDecoder, progId is MevoAuDec.MevoAudioDecoder.1 and independent is the same
    // without the .1. Both lead to the class identifier, and CurVer leads from the second to the
    // first.
    for (const RegisteredClass& c : kRegisteredClasses) {
        const std::string description = std::string(c.name) + " Class";
        const std::string progId = std::string("MevoAuDec.") + c.name + ".1";
        const std::string independent = std::string("MevoAuDec.") + c.name;
        const std::string key = std::string("CLSID\\") + c.clsid;
        lines.insert({
            progId, progId + " [] = " + description, progId + "\\CLSID", progId + "\\CLSID [] = " + c.clsid,
            independent, independent + " [] = " + description, independent + "\\CLSID",
            independent + "\\CLSID [] = " + c.clsid, independent + "\\CurVer", independent + "\\CurVer [] = " + progId,
            key, key + " [] = " + description, key + "\\ProgID", key + "\\ProgID [] = " + progId,
            key + "\\VersionIndependentProgID", key + "\\VersionIndependentProgID [] = " + independent,
            key + "\\InprocServer32", key + "\\InprocServer32 [] = " + path,
            key + "\\InprocServer32 [ThreadingModel] = " + c.threadingModel, key + "\\TypeLib",
            key + "\\TypeLib [] = " + lib,
        });
        if (c.namesAppId) lines.insert(key + " [AppID] = " + app);
    }
    return lines;
}

TEST_F(ModuleTest, RegistrationWritesExactlyTheModulesEntriesOnce)
{
    const std::string path = ModuleFile();
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(Module().registerServer(), S_OK);
    // Comparing whole sets catches a stray entry as well as a missing one. The second round shows
    // that registering again neither adds nor changes anything.
    EXPECT_EQ(DumpStoredClassesRoot(), ExpectedRegistration(path));
    ASSERT_EQ(Module().registerServer(), S_OK);
    EXPECT_EQ(DumpStoredClassesRoot(), ExpectedRegistration(path));
}

TEST_F(ModuleTest, RegisteredConverterIsCreatedThroughTheRegistry)
{
    void* pv = &pv;
    // Failing before registration shows that the later success comes from the registry and not
    // from a class object left in the process table.
    EXPECT_EQ(CoCreateInstance(CLSID_MevoAudioConverter, nullptr, CLSCTX_ALL, IID_IMevoAudioConverter, &pv),
              REGDB_E_CLASSNOTREG);
    ASSERT_EQ(Module().registerServer(), S_OK);
    ComPtr<IMevoAudioConverter2> converter;
    ASSERT_EQ(CoCreateInstance(CLSID_MevoAudioConverter, nullptr, CLSCTX_ALL, &converter), S_OK);
    ComPtr<IMevoAudioConverter4> latest;
    EXPECT_EQ(converter.As(latest), S_OK);
}

TEST_F(ModuleTest, UnregistrationKeepsTheCLSIDAndAppIDKeys)
{
    ASSERT_EQ(Module().registerServer(), S_OK);
    ASSERT_EQ(Module().unregisterServer(), S_OK);
    // The four top-level keys stay, but nothing below them and no ProgID keys.
    EXPECT_EQ(DumpStoredClassesRoot(), (std::set<std::string>{"AppID", "CLSID", "Interface", "TypeLib"}));
    // Unregistering again, with the entries already gone, must still succeed.
    EXPECT_EQ(Module().unregisterServer(), S_OK);
}

TEST_F(ModuleTest, RegistrationReportsAStoreThatCannotBeWritten)
{
    // A plain file where the store's directory should be.
    const std::string blocked = Dir() + "/not-a-directory";
    // Opening for writing creates the file, and no directory or file can be made beneath a plain
    // file.
    std::FILE* file = std::fopen(blocked.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    setenv("MEVO_REGISTRY_DIR", blocked.c_str(), 1);
    // Only failure is required, not a particular code.
    EXPECT_TRUE(FAILED(Module().registerServer()));
    EXPECT_TRUE(FAILED(Module().unregisterServer()));
}

}  // namespace
