/*
 * Keeps the store as two trees of nodes, one per hive, and turns them into text and back. Lookups
 * and edits split the key path into names and walk down from the hive's root, matching folded
 * names while keeping the stored spelling. Serialize writes the nodes depth first in the order of
 * their folded names, so an unchanged tree gives the same text again, which lets a caller detect
 * changes by comparing texts. Parse accepts only a complete, well-formed text and builds it in a
 * separate tree first. A tree that has been moved from has no roots and must be assigned to before
 * it is used again.
 */
#include "platform/registry.h"

#include <charconv>
#include <string_view>

namespace mevo::registry {
namespace {

// Key and value names compare without regard to ASCII case; the stored
// spelling is the one given when the name was first created.
std::string Fold(std::string_view name)
{
    // Bytes from 0x80 up pass unchanged, so an accented capital in UTF-8 and its small letter are
    // different names.
    std::string folded(name);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

// "a\b\c" as its names; empty names (doubled or outer separators) are skipped.
std::vector<std::string> SplitKey(std::string_view key)
{
    std::vector<std::string> names;
    while (!key.empty()) {
        std::size_t cut = key.find('\\');
        std::string_view name = key.substr(0, cut);
        if (!name.empty()) names.emplace_back(name);
        // The test for npos is needed: npos + 1 wraps to 0, and the loop would take the same name
        // forever.
        key = cut == std::string_view::npos ? std::string_view() : key.substr(cut + 1);
    }
    return names;
}

constexpr std::string_view kFormatLine = "MevoAuDec registry 1";
constexpr std::string_view kEndLine = "end";
// Indexed by the value of Hive, as m_roots is, so the order must match the enumeration.
constexpr std::string_view kHiveNames[2] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER"};

// Names and strings are written with every byte that could break a line or a
// field as %XX, so any byte sequence reads back unchanged.
bool NeedsEscape(unsigned char c) { return c < 0x20 || c == 0x7F || c == '%' || c == '\\' || c == '='; }

// "50%" followed by a line feed becomes "50%25%0A".
void AppendEscaped(std::string& out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (NeedsEscape(c)) {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        } else {
            out.push_back(ch);
        }
    }
}

// Stricter than a plain decoder: a byte that should have been escaped is refused, as is a broken
// escape. After a failure out may hold the part decoded so far.
bool Unescape(std::string_view text, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c != '%') {
            if (NeedsEscape(c)) return false;
            out.push_back(text[i]);
            continue;
        }
        unsigned value = 0;
        // An escape takes three characters, so "%4" at the end of the text is refused before the
        // digits are read.
        if (text.size() - i < 3) return false;
        auto [end, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
        // For "%4G" the conversion succeeds with 4 but stops one character early, which the test
        // of end catches.
        if (ec != std::errc() || end != text.data() + i + 3) return false;
        out.push_back(static_cast<char>(value));
        i += 2;
    }
    return true;
}

}  // namespace

// A node owns its children, so erasing one frees everything below it. The name of a root stays
// empty, as the hive names come from kHiveNames.
struct CTree::SNode {
    struct SNamedValue {
        std::string name;  // stored spelling
        Value value;
    };

    std::string name;  // stored spelling
    std::map<std::string, std::unique_ptr<SNode>> children;  // by folded name
    std::map<std::string, SNamedValue> values;               // by folded name

    // Gives a changeable node even from a const one, as the pointers in the map do not pass
    // constness on; Walk restores it for a const root.
    SNode* Child(std::string_view childName) const
    {
        auto it = children.find(Fold(childName));
        return it == children.end() ? nullptr : it->second.get();
    }

    SNode& ChildOrNew(const std::string& childName)
    {
        // The subscript adds an empty slot when the name is new. An existing node keeps its first
        // spelling: asking for "FOO" after "Foo" returns the node named "Foo".
        auto& slot = children[Fold(childName)];
        if (!slot) {
            slot = std::make_unique<SNode>();
            slot->name = childName;
        }
        return *slot;
    }
};

namespace {

using SNode = CTree::SNode;

// An empty key gives the root itself, so a hive always counts as an existing key.
template <class N>  // SNode or const SNode
N* Walk(N& root, const std::string& key)
{
    N* node = &root;
    for (const std::string& name : SplitKey(key))
        if (!(node = node->Child(name))) return nullptr;
    return node;
}

SNode& WalkOrCreate(SNode& root, const std::string& key)
{
    SNode* node = &root;
    for (const std::string& name : SplitKey(key)) node = &node->ChildOrNew(name);
    return *node;
}

// path arrives already escaped. The values must come before the subkeys, because Parse gives each
// value to the nearest key line above it.
void SerializeNode(const SNode& node, const std::string& path, std::string& out)
{
    out += "K ";
    out += path;
    out += '\n';
    for (const auto& [folded, named] : node.values) {
        const bool isString = std::holds_alternative<std::string>(named.value);
        out += isString ? "S " : "D ";
        AppendEscaped(out, named.name);
        out += '=';
        if (isString)
            AppendEscaped(out, std::get<std::string>(named.value));
        else
            out += std::to_string(std::get<DWORD>(named.value));
        out += '\n';
    }
    for (const auto& [folded, child] : node.children) {
        // Only the new name is escaped, not the separator: a key "a=b" under the current user's
        // hive becomes "HKEY_CURRENT_USER\a%3Db".
        std::string childPath = path + '\\';
        AppendEscaped(childPath, child->name);
        SerializeNode(*child, childPath, out);
    }
}

// "HIVE\name\name" as the key it names, created when missing.
SNode* ParseKeyLine(std::string_view path, std::unique_ptr<SNode> (&roots)[2])
{
    std::size_t cut = path.find('\\');
    std::string_view hive = path.substr(0, cut);
    SNode* node = nullptr;
    // The hive name must match exactly, including its case, unlike the names below it.
    for (int h = 0; h < 2; ++h)
        if (hive == kHiveNames[h]) node = roots[h].get();
    if (!node) return nullptr;
    if (cut == std::string_view::npos) return node;
    path.remove_prefix(cut + 1);
    std::string name;
    for (;;) {
        cut = path.find('\\');
        // The path is cut before its names are decoded, so an escaped backslash is part of a name
        // and not a separator. Empty names are refused here, whereas SplitKey skips them.
        if (!Unescape(path.substr(0, cut), name) || name.empty()) return nullptr;
        node = &node->ChildOrNew(name);
        if (cut == std::string_view::npos) return node;
        path.remove_prefix(cut + 1);
    }
}

bool ParseValueLine(char type, std::string_view field, SNode& key)
{
    // The first '=' ends the name, since one inside the name is written as %3D. An empty name is
    // accepted: it is the default value.
    std::size_t eq = field.find('=');
    if (eq == std::string_view::npos) return false;
    std::string name, text;
    if (!Unescape(field.substr(0, eq), name)) return false;
    std::string_view data = field.substr(eq + 1);
    Value value;
    if (type == 'S') {
        if (!Unescape(data, text)) return false;
        value = std::move(text);
    } else {
        DWORD number = 0;
        auto [end, ec] = std::from_chars(data.data(), data.data() + data.size(), number, 10);
        // Refuses signs, trailing characters and numbers too large for a DWORD.
        if (ec != std::errc() || end != data.data() + data.size() || data.empty()) return false;
        value = number;
    }
    // When a name occurs twice under a key, the later line wins, with its spelling.
    key.values[Fold(name)] = {name, std::move(value)};
    return true;
}

}  // namespace

CTree::CTree()
{
    // Both roots exist from the start, so the methods use them without a null check.
    for (auto& root : m_roots) root = std::make_unique<SNode>();
}

// Defaulted here and not in the header, because destroying the roots needs the full definition of
// SNode.
CTree::~CTree() = default;
CTree::CTree(CTree&&) noexcept = default;
CTree& CTree::operator=(CTree&&) noexcept = default;

void CTree::CreateKey(Hive hive, const std::string& key) { WalkOrCreate(*m_roots[static_cast<int>(hive)], key); }

bool CTree::KeyExists(Hive hive, const std::string& key) const
{
    return Walk(*m_roots[static_cast<int>(hive)], key) != nullptr;
}

void CTree::SetValue(Hive hive, const std::string& key, const std::string& name, Value value)
{
    SNode& node = WalkOrCreate(*m_roots[static_cast<int>(hive)], key);
    // try_emplace leaves an existing entry alone, so its spelling survives; the value is then
    // replaced in either case and may change type.
    auto [it, inserted] = node.values.try_emplace(Fold(name), SNode::SNamedValue{name, Value{}});
    it->second.value = std::move(value);
}

std::optional<Value> CTree::GetValue(Hive hive, const std::string& key, const std::string& name) const
{
    const SNode* node = Walk(*m_roots[static_cast<int>(hive)], key);
    if (!node) return std::nullopt;
    auto it = node->values.find(Fold(name));
    if (it == node->values.end()) return std::nullopt;
    return it->second.value;
}

// The key stays, even when its last value goes.
bool CTree::DeleteValue(Hive hive, const std::string& key, const std::string& name)
{
    SNode* node = Walk(*m_roots[static_cast<int>(hive)], key);
    return node && node->values.erase(Fold(name)) > 0;
}

bool CTree::DeleteTree(Hive hive, const std::string& key)
{
    std::vector<std::string> names = SplitKey(key);
    SNode& root = *m_roots[static_cast<int>(hive)];
    if (names.empty()) {
        // The hive itself stays; what it holds goes.
        root.children.clear();
        root.values.clear();
        return true;
    }
    std::string last = names.back();
    names.pop_back();
    SNode* parent = &root;
    for (const std::string& name : names)
        if (!(parent = parent->Child(name))) return false;
    // The node is erased from its parent's map: for "a\b" the loop stops at "a" and "b" is erased
    // there.
    return parent->children.erase(Fold(last)) > 0;
}

// Sorted by folded name. A missing key and a key without subkeys both give an empty list.
std::vector<std::string> CTree::Subkeys(Hive hive, const std::string& key) const
{
    std::vector<std::string> names;
    if (const SNode* node = Walk(*m_roots[static_cast<int>(hive)], key))
        for (const auto& [folded, child] : node->children) names.push_back(child->name);
    return names;
}

std::vector<std::string> CTree::ValueNames(Hive hive, const std::string& key) const
{
    std::vector<std::string> names;
    if (const SNode* node = Walk(*m_roots[static_cast<int>(hive)], key))
        for (const auto& [folded, named] : node->values) names.push_back(named.name);
    return names;
}

// The text: a line naming the format and its version, then each key as a
// line "K HIVE\name\..." followed by its values as "S name=text" or
// "D name=decimal", and a closing "end" line, so a cut file is not taken
// for a smaller store.
std::string CTree::Serialize() const
{
    std::string out(kFormatLine);
    out += '\n';
    // Both hives are written even when empty, so an empty store is four lines: the format line,
    // two key lines and "end".
    for (int h = 0; h < 2; ++h) SerializeNode(*m_roots[h], std::string(kHiveNames[h]), out);
    out += kEndLine;
    out += '\n';
    return out;
}

// tree is changed only on success; a refused text leaves it as it was.
bool CTree::Parse(const std::string& text, CTree& tree)
{
    CTree parsed;
    std::string_view rest = text;
    auto nextLine = [&](std::string_view& line) {
        std::size_t cut = rest.find('\n');
        if (cut == std::string_view::npos) return false;  // every line ends in a line feed
        line = rest.substr(0, cut);
        rest.remove_prefix(cut + 1);
        return true;
    };
    std::string_view line;
    if (!nextLine(line) || line != kFormatLine) return false;
    SNode* key = nullptr;
    for (;;) {
        if (!nextLine(line)) return false;
        if (line == kEndLine) break;
        if (line.size() < 2 || line[1] != ' ') return false;
        std::string_view field = line.substr(2);
        if (line[0] == 'K') {
            if (!(key = ParseKeyLine(field, parsed.m_roots))) return false;
        } else if (line[0] == 'S' || line[0] == 'D') {
            // A value line before the first key line has no key to go to and is refused.
            if (!key || !ParseValueLine(line[0], field, *key)) return false;
        } else {
            return false;
        }
    }
    // Text after the closing line makes the whole store invalid.
    if (!rest.empty()) return false;
    tree = std::move(parsed);
    return true;
}

}  // namespace mevo::registry
