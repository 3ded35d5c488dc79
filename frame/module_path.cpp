#include "frame/module_path.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace mevo {

std::string ModulePath()
{
    // The frame is linked into each module with hidden visibility, so the
    // address of this very function belongs to the calling module.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&ModulePath), &info) || !info.dli_fname || !*info.dli_fname) return {};
    // The loader keeps the name the module was opened by, which may be relative.
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(info.dli_fname, nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string(info.dli_fname);
}

std::string ModuleFolder(const std::string& modulePath)
{
    auto slash = modulePath.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : modulePath.substr(0, slash);
}

}  // namespace mevo
