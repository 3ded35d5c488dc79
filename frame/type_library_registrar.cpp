/*
 * Writes and deletes the registry keys of a type library and its interfaces in a tree the caller
 * supplies. Registration writes the versioned library key first, then rewrites each interface key
 * to refer to that library and version. Removal takes out the interfaces, then the version, and
 * only then decides whether the library key can go.
 */
#include "frame/type_library_registrar.h"

#include "frame/module_path.h"

#include <cstdio>

namespace mevo {
namespace {

constexpr auto kRoot = registry::Hive::ClassesRoot;

std::string VersionText(const STypeLibraryDescription& library)
{
    // The platform writes the version numbers in hexadecimal.
    char text[16];
    // Version 1.10 becomes "1.a"; the longest text, "ffff.ffff", takes ten bytes with its
    // terminator and fits the buffer.
    std::snprintf(text, sizeof text, "%x.%x", unsigned{library.majorVersion}, unsigned{library.minorVersion});
    return text;
}

std::string LibraryKey(const STypeLibraryDescription& library) { return "TypeLib\\" + GuidToString(library.libid); }

std::string InterfaceKey(const SInterfaceDescription& iface) { return "Interface\\" + GuidToString(iface.iid); }

}  // namespace

void RegisterTypeLibrary(registry::CTree& tree, const STypeLibraryDescription& library, const std::string& modulePath)
{
    const std::string version = VersionText(library);
    const std::string key = LibraryKey(library) + "\\" + version;
    tree.SetValue(kRoot, key, "", std::string(library.helpString));
    tree.SetValue(kRoot, key + "\\0\\win32", "", modulePath);  // locale neutral
    tree.SetValue(kRoot, key + "\\FLAGS", "", std::string("0"));
    tree.SetValue(kRoot, key + "\\HELPDIR", "", ModuleFolder(modulePath));

    const std::string libid = GuidToString(library.libid);
    for (const SInterfaceDescription& iface : library.interfaces) {
        const std::string ikey = InterfaceKey(iface);
        // Clearing the key first drops values and subkeys left by an earlier registration of the
        // interface.
        tree.DeleteTree(kRoot, ikey);
        tree.SetValue(kRoot, ikey, "", std::string(iface.name));
        tree.SetValue(kRoot, ikey + "\\TypeLib", "", libid);
        tree.SetValue(kRoot, ikey + "\\TypeLib", "Version", version);
    }
}

void UnregisterTypeLibrary(registry::CTree& tree, const STypeLibraryDescription& library)
{
    for (const SInterfaceDescription& iface : library.interfaces) tree.DeleteTree(kRoot, InterfaceKey(iface));
    const std::string key = LibraryKey(library);
    tree.DeleteTree(kRoot, key + "\\" + VersionText(library));
    // Tested after the version is deleted: with 1.0 removed and 2.0 still registered, the shared
    // library key stays.
    if (tree.KeyExists(kRoot, key) && tree.Subkeys(kRoot, key).empty()) tree.DeleteTree(kRoot, key);
}

}  // namespace mevo
