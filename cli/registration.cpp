#include "registration.h"

#include <mevoaudec/mevoaudec.h>

#include "failure.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace mevo::cli {
namespace {

struct Module {
    const char* file;
    const CLSID& probe;  // a class the module serves
};

const Module kModules[] = {
    {"libmevoaudec.so", CLSID_MevoAudioConverter},
    {"libmevocomponents.so", CLSID_MevoMediaFileParser},
};

std::filesystem::path ProgramFolder()
{
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return std::filesystem::current_path();
    path[n] = '\0';
    return std::filesystem::path(path).parent_path();
}

// Installed: <prefix>/bin/mevo beside <prefix>/<libdir>. Build tree:
// <build>/cli/mevo beside <build>/libmevoaudec.so and <build>/components/.
std::string FindModule(const char* file)
{
    std::filesystem::path bin = ProgramFolder();
    for (const auto& folder : {bin.parent_path() / MEVO_INSTALL_LIBDIR, bin.parent_path(),
                               bin.parent_path() / "components"}) {
        // The unversioned name is kept, so the registration survives an upgrade.
        std::error_code ec;
        std::filesystem::path candidate = std::filesystem::canonical(folder, ec) / file;
        if (!ec && std::filesystem::exists(candidate, ec)) return candidate.string();
    }
    throw CFailure(kExitNoComponents, std::string(file) + ": not found next to " + bin.string() +
                                          " (build the project, or install it with cmake --install)");
}

HRESULT CallExport(const std::string& path, const char* name)
{
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw CFailure(kExitNoComponents, path + ": cannot be loaded (" + std::string(dlerror()) + ")");
    auto function = reinterpret_cast<DllRegisterServerFn>(dlsym(handle, name));
    HRESULT hr = function ? function() : E_UNEXPECTED;
    dlclose(handle);
    return hr;
}

// Whether the registry's module for the probe class loads and is the very
// file beside this program, not another build's or a removed one's. The
// class object's code tells which file the loader took it from.
bool ServedFromBeside(const Module& module, const std::string& beside)
{
    ComPtr<IClassFactory> factory;
    if (FAILED(CoGetClassObject(module.probe, CLSCTX_ALL, nullptr, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory))) || !factory)
        return false;
    Dl_info info{};
    if (!dladdr(*reinterpret_cast<void**>(factory.Get()), &info) || !info.dli_fname) return false;
    std::error_code ec;
    return std::filesystem::equivalent(info.dli_fname, beside, ec);
}

// Where the registry lives, by the rule `mevo --help` gives, to name it when
// registering fails because it cannot be made.
std::string RegistryFolder()
{
    if (const char* dir = std::getenv("MEVO_REGISTRY_DIR"); dir && *dir) return dir;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
        return std::string(config) + "/mevoaudec";
    const char* home = std::getenv("HOME");
    return home && *home ? std::string(home) + "/.config/mevoaudec" : "";
}

void RefuseUnmadeRegistryFolder()
{
    const std::string folder = RegistryFolder();
    std::error_code ec;
    if (folder.empty() || std::filesystem::is_directory(folder, ec)) return;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        throw CFailure(kExitNoComponents, "the registry folder " + folder + " cannot be made (" + ec.message() +
                                              "); point MEVO_REGISTRY_DIR at a folder you can write");
}

}  // namespace

void RegisterModules(bool unregister, bool quiet)
{
    const char* exportName = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    for (const Module& module : kModules) {
        std::string path = FindModule(module.file);
        HRESULT hr = CallExport(path, exportName);
        if (FAILED(hr)) {
            if (!unregister) RefuseUnmadeRegistryFolder();
            try {
                Fail(path, unregister ? "unregistering failed" : "registering failed", hr);
            } catch (const CFailure& failure) {
                throw CFailure(kExitNoComponents, failure.what());
            }
        }
        if (!quiet) std::printf("%s %s\n", unregister ? "unregistered" : "registered", path.c_str());
    }
}

void EnsureRegistered()
{
    bool current = true;
    for (const Module& module : kModules) current = current && ServedFromBeside(module, FindModule(module.file));
    if (current) return;
    // A module of another build may be loaded by now: let it go, so that
    // every object from here on comes from the modules just registered.
    CoFreeUnusedLibraries();
    RegisterModules(false, true);
}

}  // namespace mevo::cli
