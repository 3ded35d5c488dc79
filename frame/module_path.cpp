#include "frame/module_path.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace mevo {
namespace {

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa{}, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

std::string ModulePath()
{
    // The frame is linked into each module with hidden visibility, so the
    // address of this very function belongs to the calling module.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&ModulePath), &info) || !info.dli_fname || !*info.dli_fname) return {};
    // The loader keeps the name the module was opened by, which may be
    // relative: the folder is resolved, the file name kept.
    const std::string loaded = info.dli_fname;
    std::unique_ptr<char, decltype(&std::free)> folder(realpath(ModuleFolder(loaded).c_str(), nullptr), &std::free);
    if (!folder) return loaded;
    const std::string name = loaded.substr(loaded.find_last_of('/') + 1);
    std::string path = std::string(folder.get()) + (folder.get()[1] ? "/" : "") + name;
    // A module loaded by its versioned name (libx.so.1 or libx.so.1.3.5) is
    // recorded by the unversioned one beside it when that is the same file,
    // so the registration follows an upgrade that replaces the versioned file.
    if (auto so = name.find(".so."); so != std::string::npos) {
        std::string unversioned = path.substr(0, path.size() - name.size() + so + 3);
        if (SameFile(unversioned, path)) return unversioned;
    }
    return path;
}

std::string ModuleFolder(const std::string& modulePath)
{
    auto slash = modulePath.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : modulePath.substr(0, slash);
}

}  // namespace mevo
