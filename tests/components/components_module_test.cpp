// libmevocomponents.so as the library meets it: registered into a private
// registry and reached through CoCreateInstance, its four exports found by
// dlopen, each class answering its interface.
#include <mevoaudec/mevoaudec.h>

#include "tests/platform/registry_directory.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

void* Module()
{
    static void* handle = dlopen(MEVOCOMPONENTS_MODULE, RTLD_NOW | RTLD_LOCAL);
    return handle;
}

template <class Fn>
Fn Export(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(Module(), name));
}

class ComponentsModule : public RegistryDirectory {};

TEST_F(ComponentsModule, RegisteredClassesAnswerTheirInterfaces)
{
    ASSERT_NE(Module(), nullptr) << dlerror();
    auto registerServer = Export<DllRegisterServerFn>("DllRegisterServer");
    auto unregisterServer = Export<DllUnregisterServerFn>("DllUnregisterServer");
    auto canUnloadNow = Export<DllCanUnloadNowFn>("DllCanUnloadNow");
    ASSERT_TRUE(registerServer && unregisterServer && canUnloadNow);

    ComPtr<IMediaFileParser> parser;
    EXPECT_EQ(CoCreateInstance(CLSID_MevoMediaFileParser, nullptr, CLSCTX_ALL, &parser), REGDB_E_CLASSNOTREG);
    ASSERT_EQ(registerServer(), S_OK);
    {
        ComPtr<ILoudnessMeter> meter;
        ComPtr<IWavFileWriter> writer;
        ComPtr<IMediaChunkTable> table;
        ASSERT_EQ(CoCreateInstance(CLSID_MevoMediaFileParser, nullptr, CLSCTX_ALL, &parser), S_OK);
        EXPECT_EQ(parser.As(table), S_OK);
        EXPECT_EQ(CoCreateInstance(CLSID_MevoLoudnessMeter, nullptr, CLSCTX_ALL, &meter), S_OK);
        EXPECT_EQ(CoCreateInstance(CLSID_MevoWavFileWriter, nullptr, CLSCTX_ALL, &writer), S_OK);
        EXPECT_EQ(canUnloadNow(), S_FALSE);
        parser = nullptr;
    }
    EXPECT_EQ(canUnloadNow(), S_OK);

    ComPtr<IClassFactory> factory;
    auto getClassObject = Export<DllGetClassObjectFn>("DllGetClassObject");
    EXPECT_EQ(getClassObject(CLSID_MevoAudioConverter, IID_PPV_ARGS(&factory)), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(unregisterServer(), S_OK);
    ComPtr<ILoudnessMeter> meter;
    EXPECT_EQ(CoCreateInstance(CLSID_MevoLoudnessMeter, nullptr, CLSCTX_ALL, &meter), REGDB_E_CLASSNOTREG);
}

}  // namespace
