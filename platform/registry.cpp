/*
 * Each public call is a full round trip to the store file: nothing is cached between calls. Read
 * loads the file into a tree of its own and hands it to the callback without taking the lock,
 * since the file is replaced by a rename. Update holds the lock from before the load until after
 * the write, so its edit always starts from the newest store. The typed getters and setters are
 * thin callbacks over these two, and exceptions thrown on the way come out as failure codes.
 */
#include "platform/registry.h"

#include "platform/atomic_file.h"
#include "platform/debug.h"
#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <utility>

namespace mevo::registry {
namespace {

// The leading slash lets both names be appended to the directory. The lock has its own file
// because the rename puts a new file in the store's place, and a lock held on the store would stay
// with the old one.
constexpr const char* kStoreName = "/registry";
constexpr const char* kLockName = "/registry.lock";

// Reads errno, so it must come straight after the failed call, before anything else can change it.
HRESULT LastError() { return HRESULT_FROM_WIN32(Win32ErrorFromErrno(errno)); }

// Owns one file descriptor.
class CDescriptor {
public:
    explicit CDescriptor(int fd) : m_fd(fd) {}
    CDescriptor(const CDescriptor&) = delete;
    CDescriptor& operator=(const CDescriptor&) = delete;
    ~CDescriptor()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    int Get() const { return m_fd; }

private:
    int m_fd;
};

std::string EnvironmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string HomeDirectory()
{
    std::string home = EnvironmentValue("HOME");
    if (!home.empty()) return home;
    char buffer[4096];
    passwd entry{};
    passwd* found = nullptr;
    // The strings of entry lie in buffer, so pw_dir is copied into the returned string before
    // buffer goes away.
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir) return found->pw_dir;
    return "";
}

// Creates dir and its missing parents, private to the user.
HRESULT MakeDirectories(const std::string& dir)
{
    // The search starts at 1 to pass over a root slash: "/a/b" gives "/a", then, with cut at npos,
    // the whole "/a/b".
    for (std::size_t cut = dir.find('/', 1);; cut = dir.find('/', cut + 1)) {
        std::string part = dir.substr(0, cut);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return LastError();
        if (cut == std::string::npos) break;
    }
    // mkdir reports EEXIST for a plain file too, so only this check proves that dir is a
    // directory.
    struct stat st{};
    if (::stat(dir.c_str(), &st) != 0) return LastError();
    return S_ISDIR(st.st_mode) ? S_OK : HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
}

// A missing file is a success with exists false; other failures to open or read are returned as
// errors.
HRESULT ReadWhole(const std::string& path, std::string& text, bool& exists)
{
    text.clear();
    exists = false;
    CDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) return errno == ENOENT ? S_OK : LastError();
    exists = true;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return LastError();
        if (n == 0) return S_OK;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// The store of dir; an absent store is empty. text receives what was read.
HRESULT Load(const std::string& dir, CTree& tree, std::string& text)
{
    std::string path = dir + kStoreName;
    bool exists;
    if (HRESULT hr = ReadWhole(path, text, exists); FAILED(hr)) return hr;
    if (!exists) {
        tree = CTree();
        // text becomes the form of an empty tree, so that an Update whose edit changes nothing
        // compares equal and creates no file.
        text = tree.Serialize();
        return S_OK;
    }
    if (!CTree::Parse(text, tree)) {
        DebugPrint("registry: " + path + " cannot be parsed; it is left as it is");
        return HRESULT_FROM_WIN32(ERROR_BADDB);
    }
    return S_OK;
}

// Writes the store whole beside itself and renames it over the old one, so a
// reader sees the old store or the new one, never part of either.
HRESULT StoreAtomically(const std::string& dir, const std::string& text)
{
    CAtomicFileWriter writer;
    DWORD error = writer.Open(dir + kStoreName);
    if (error == ERROR_SUCCESS) error = writer.Write(text.data(), text.size());
    if (error == ERROR_SUCCESS) error = writer.Commit(CommitSync::Durable);
    return HRESULT_FROM_WIN32(error);
}

// Temporaries are made only under the store's lock, so one seen by the holder
// of the lock was left by a writer that died mid-write.
void RemoveStaleTemporaries(const std::string& dir)
{
    // Cleaning up is best effort: a folder that cannot be opened does not stop the update.
    DIR* folder = ::opendir(dir.c_str());
    if (!folder) return;
    while (const dirent* entry = ::readdir(folder))
        if (CAtomicFileWriter::IsTemporaryName(entry->d_name, kStoreName + 1))
            ::unlinkat(::dirfd(folder), entry->d_name, 0);
    ::closedir(folder);
}

// Keeps exceptions from reaching the caller. An empty std::function passed as callback, for
// example, throws when called and comes out as E_FAIL.
template <class Body>
HRESULT Guarded(Body&& body)
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

// T must be one of the two types of Value, and nothing is converted: a stored DWORD read as a
// string gives ERROR_UNSUPPORTED_TYPE. A missing key and a missing value give the same error, and
// value is untouched on failure.
template <class T>
HRESULT GetTyped(Hive hive, const std::string& key, const std::string& name, T& value)
{
    return Read([&](const CTree& tree) -> HRESULT {
        std::optional<Value> stored = tree.GetValue(hive, key, name);
        if (!stored) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        const T* typed = std::get_if<T>(&*stored);
        if (!typed) return HRESULT_FROM_WIN32(ERROR_UNSUPPORTED_TYPE);
        value = *typed;
        return S_OK;
    });
}

HRESULT SetTyped(Hive hive, const std::string& key, const std::string& name, Value value)
{
    return Update([&](CTree& tree) {
        tree.SetValue(hive, key, name, std::move(value));
        return S_OK;
    });
}

}  // namespace

// An empty result means that no place was found; Read and Update turn it into
// ERROR_PATH_NOT_FOUND.
std::string Directory()
{
    if (std::string dir = EnvironmentValue("MEVO_REGISTRY_DIR"); !dir.empty()) return dir;
    // XDG: a relative XDG_CONFIG_HOME is invalid and ignored.
    if (std::string config = EnvironmentValue("XDG_CONFIG_HOME"); !config.empty() && config.front() == '/')
        return config + "/mevoaudec";
    std::string home = HomeDirectory();
    return home.empty() ? "" : home + "/.config/mevoaudec";
}

HRESULT Read(const std::function<HRESULT(const CTree&)>& query)
{
    return Guarded([&] {
        std::string dir = Directory();
        if (dir.empty()) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
        CTree tree;
        std::string text;
        if (HRESULT hr = Load(dir, tree, text); FAILED(hr)) return hr;
        return query(tree);
    });
}

// The edit must not call Update or a setter on the same store: that call would open the lock file
// anew and wait forever for the lock held here. A Read inside the edit sees the store as it was
// before.
HRESULT Update(const std::function<HRESULT(CTree&)>& edit)
{
    return Guarded([&] {
        std::string dir = Directory();
        if (dir.empty()) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
        if (HRESULT hr = MakeDirectories(dir); FAILED(hr)) return hr;

        // flock locks belong to the open file description, so this excludes
        // other threads of this process as well as other processes.
        std::string lockPath = dir + kLockName;
        // The file stays after use. Were it removed, one process could hold the lock on the
        // removed file while another locks a new one. Closing the descriptor on return releases
        // the lock.
        CDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (lock.Get() < 0) return LastError();
        while (::flock(lock.Get(), LOCK_EX) != 0)
            if (errno != EINTR) return LastError();

        RemoveStaleTemporaries(dir);
        CTree tree;
        std::string before;
        if (HRESULT hr = Load(dir, tree, before); FAILED(hr)) return hr;
        HRESULT result = edit(tree);
        if (FAILED(result)) return result;
        std::string after = tree.Serialize();
        // before is the text as read from the file, so equal text means there is nothing to write.
        if (after != before)
            if (HRESULT hr = StoreAtomically(dir, after); FAILED(hr)) return hr;
        return result;
    });
}

HRESULT GetString(Hive hive, const std::string& key, const std::string& name, std::string& value)
{
    return GetTyped(hive, key, name, value);
}

HRESULT GetDword(Hive hive, const std::string& key, const std::string& name, DWORD& value)
{
    return GetTyped(hive, key, name, value);
}

HRESULT SetString(Hive hive, const std::string& key, const std::string& name, const std::string& value)
{
    return SetTyped(hive, key, name, value);
}

HRESULT SetDword(Hive hive, const std::string& key, const std::string& name, DWORD value)
{
    return SetTyped(hive, key, name, value);
}

}  // namespace mevo::registry
