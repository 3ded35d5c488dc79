// A tiny host built only from the installed headers and pkg-config: loads the
// module, registers it, then creates a converter by its class identifier.
#include <mevoaudec/mevoaudec.h>

#include <dlfcn.h>

#include <cstdio>

// The exit status is 2 for a wrong argument count, 1 when a step fails and 0 once a converter
// exists. This host puts no class object into the process class table, so the creation relies on
// the registration made just before it. The module is never closed, which keeps its code mapped
// while the converter is used and released.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: host <path of libmevoaudec.so>\n");
        return 2;
    }
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "host: %s\n", dlerror());
        return 1;
    }
    auto registerServer = reinterpret_cast<DllRegisterServerFn>(dlsym(module, "DllRegisterServer"));
    if (!registerServer) {
        std::fprintf(stderr, "host: %s exports no DllRegisterServer\n", argv[1]);
        return 1;
    }
    if (HRESULT hr = registerServer(); FAILED(hr)) {
        std::fprintf(stderr, "host: DllRegisterServer failed: 0x%08x\n", static_cast<unsigned>(hr));
        return 1;
    }

    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int status = 0;
    {
        // This pointer goes out of scope at the inner brace, so the converter is released before
        // CoUninitialize.
        ComPtr<IMevoAudioConverter4> converter;
        HRESULT hr = CoCreateInstance(CLSID_MevoAudioConverter, nullptr, CLSCTX_ALL, &converter);
        if (FAILED(hr)) {
            std::fprintf(stderr, "host: CoCreateInstance failed: 0x%08x\n", static_cast<unsigned>(hr));
            status = 1;
        } else {
            std::printf("host: converter created\n");
        }
    }
    CoUninitialize();
    return status;
}
