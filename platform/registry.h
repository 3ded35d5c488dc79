// The registry stand-in: a small persistent store of keys with string and
// DWORD values under the hives HKEY_CLASSES_ROOT and HKEY_CURRENT_USER.
//
// It lives in the directory named by MEVO_REGISTRY_DIR, else
// $XDG_CONFIG_HOME/mevoaudec, else ~/.config/mevoaudec. Key paths use '\'
// between names and, as on the platform, compare without regard to case; the
// empty value name is the key's default value. Every change is made under an
// exclusive lock shared with other processes and written atomically (a
// temporary file, then rename), so concurrent writers lose nothing and a
// reader never sees half a file. A store that cannot be parsed is reported as
// HRESULT_FROM_WIN32(ERROR_BADDB) and never overwritten.
#pragma once

#include <mevoaudec/types.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace mevo::registry {

enum class Hive { ClassesRoot, CurrentUser };

using Value = std::variant<std::string, DWORD>;

// The whole store as one tree, handed to Read and Update.
class CTree {
public:
    CTree();
    ~CTree();
    CTree(CTree&&) noexcept;
    CTree& operator=(CTree&&) noexcept;

    // Creates the key and its missing parents.
    void CreateKey(Hive hive, const std::string& key);
    bool KeyExists(Hive hive, const std::string& key) const;
    // Creates the key when missing; name "" is the default value.
    void SetValue(Hive hive, const std::string& key, const std::string& name, Value value);
    std::optional<Value> GetValue(Hive hive, const std::string& key, const std::string& name) const;
    // false when the key or value did not exist.
    bool DeleteValue(Hive hive, const std::string& key, const std::string& name);
    // Removes the key with all its subkeys; false when it did not exist.
    bool DeleteTree(Hive hive, const std::string& key);
    // Names of the direct subkeys, in their stored spelling.
    std::vector<std::string> Subkeys(Hive hive, const std::string& key) const;
    // Value names of one key.
    std::vector<std::string> ValueNames(Hive hive, const std::string& key) const;

    std::string Serialize() const;
    // false for text that is not a store.
    static bool Parse(const std::string& text, CTree& tree);

    struct SNode;  // one key; opaque outside the store's own code

private:
    std::unique_ptr<SNode> m_roots[2];
};

// The directory the store lives in, by the rule above.
std::string Directory();

// Reads the store (an absent store is empty). Returns the callback's result,
// or the failure to read the store.
HRESULT Read(const std::function<HRESULT(const CTree&)>& query);
// Changes the store under the exclusive lock; the change is written only when
// the callback succeeds. Returns the callback's result or the failure to write.
HRESULT Update(const std::function<HRESULT(CTree&)>& edit);

// Convenience forms of a single read or change.
HRESULT GetString(Hive hive, const std::string& key, const std::string& name, std::string& value);
HRESULT GetDword(Hive hive, const std::string& key, const std::string& name, DWORD& value);
HRESULT SetString(Hive hive, const std::string& key, const std::string& name, const std::string& value);
HRESULT SetDword(Hive hive, const std::string& key, const std::string& name, DWORD value);

}  // namespace mevo::registry
