// The whole of HKEY_CLASSES_ROOT as a set of lines -- "key" for every key and
// "key [name] = value" for every value -- so tests compare complete sets of
// entries and a failure shows exactly what is extra or missing.
#pragma once

#include "platform/registry.h"

#include <set>
#include <string>
#include <variant>

inline void DumpRegistryKey(const mevo::registry::CTree& tree, const std::string& key, std::set<std::string>& lines)
{
    constexpr auto root = mevo::registry::Hive::ClassesRoot;
    if (!key.empty()) lines.insert(key);
    for (const std::string& name : tree.ValueNames(root, key)) {
        auto value = tree.GetValue(root, key, name);
        std::string text = value && std::holds_alternative<std::string>(*value)
                               ? std::get<std::string>(*value)
                               : "(dword " + std::to_string(value ? std::get<DWORD>(*value) : 0) + ")";
        lines.insert(key + " [" + name + "] = " + text);
    }
    for (const std::string& child : tree.Subkeys(root, key)) DumpRegistryKey(tree, key.empty() ? child : key + "\\" + child, lines);
}

inline std::set<std::string> DumpClassesRoot(const mevo::registry::CTree& tree)
{
    std::set<std::string> lines;
    DumpRegistryKey(tree, "", lines);
    return lines;
}

// The store as it is on disk now.
inline std::set<std::string> DumpStoredClassesRoot()
{
    std::set<std::string> lines;
    mevo::registry::Read([&](const mevo::registry::CTree& tree) {
        lines = DumpClassesRoot(tree);
        return S_OK;
    });
    return lines;
}
