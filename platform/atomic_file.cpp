/*
 * Resolves the target to the file its links end at, builds the replacement in that file's folder
 * and swaps it in by rename. Open fills the descriptor, the two names and the device and inode
 * numbers that Write, Commit and Abort work from; with m_fd at -1, Write and Commit give
 * ERROR_INVALID_HANDLE. Commit hands a failure up to and including the rename to Abort, which Open
 * and the destructor call as well.
 */
#include "platform/atomic_file.h"

#include "platform/file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace mevo {
namespace {

// Linux's own bound on following links in one lookup.
constexpr int kMaxLinkHops = 40;
// Keeps "." name "." XXXXXX within a file system's 255-byte names.
constexpr std::size_t kMaxBaseInName = 200;
constexpr std::size_t kRandomLetters = 6;
constexpr int kMaxNameAttempts = 100;

// Call it straight after the failing call, before another call can change errno.
DWORD LastError() { return Win32ErrorFromErrno(errno); }

std::string DirectoryOf(const std::string& path)
{
    // "x/y" gives "x", "/a" gives "/" and a bare "a" gives ".", so the result can always be opened
    // as a folder name.
    std::size_t cut = path.find_last_of('/');
    if (cut == std::string::npos) return ".";
    return cut == 0 ? "/" : path.substr(0, cut);
}

std::string BaseOf(const std::string& path)
{
    std::size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string TemporaryPrefix(const std::string& baseName) { return "." + baseName.substr(0, kMaxBaseInName) + "."; }

bool IsNameLetter(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string RandomLetters()
{
    constexpr char kLetters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    unsigned char bytes[kRandomLetters];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom may return early on a signal; the loop asks again for the bytes still lacking.
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) got += static_cast<std::size_t>(n);
    }
    std::string letters;
    // The array counts its closing NUL, so the divisor is 62: byte 200 gives index 14, the letter
    // E.
    for (unsigned char b : bytes) letters += kLetters[b % (sizeof kLetters - 1)];
    return letters;
}

// Follows the links of path's last name, each relative to the folder of the
// link that names it. exists tells whether the file at the end is there; st
// describes it then.
DWORD FollowLinks(std::string path, std::string& resolved, bool& exists, struct stat& st)
{
    for (int hop = 0;; ++hop) {
        if (::lstat(path.c_str(), &st) != 0) {
            // A missing file is a result, not an error: a link to nothing yields the name it
            // points at, which Commit then creates.
            if (errno != ENOENT) return LastError();
            exists = false;
            resolved = std::move(path);
            return ERROR_SUCCESS;
        }
        if (!S_ISLNK(st.st_mode)) {
            exists = true;
            resolved = std::move(path);
            return ERROR_SUCCESS;
        }
        // Forty links are followed and a forty-first gives the ELOOP error, which also ends a
        // cycle of links.
        if (hop == kMaxLinkHops) return Win32ErrorFromErrno(ELOOP);
        // Some links, such as those in /proc, report size 0, hence the 256.
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 256), '\0');
        for (;;) {
            ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
            if (n < 0) return LastError();
            // A full buffer may hold a cut link, so only a shorter result is taken: a 5-byte link
            // read into 5 bytes is read again into 10.
            if (static_cast<std::size_t>(n) < link.size()) {
                link.resize(static_cast<std::size_t>(n));
                break;
            }
            link.resize(link.size() * 2);
        }
        // From "a/b" the link "c" leads to "a/c"; an absolute link, or one met when path has no
        // folder part, replaces path whole.
        if (link.front() == '/' || path.find('/') == std::string::npos)
            path = std::move(link);
        else
            path = path.substr(0, path.find_last_of('/') + 1) + link;
    }
}

}  // namespace

CAtomicFileWriter::~CAtomicFileWriter() { Abort(); }

DWORD CAtomicFileWriter::Open(const std::string& target)
{
    // A writer still in use is reset first, so its uncommitted temporary goes even when this Open
    // fails.
    Abort();
    if (target.empty()) return ERROR_PATH_NOT_FOUND;
    bool exists = false;
    struct stat old{};
    std::string resolved;
    if (DWORD error = FollowLinks(target, resolved, exists, old); error != ERROR_SUCCESS) return error;
    if (exists && S_ISDIR(old.st_mode)) return ERROR_ACCESS_DENIED;
    if (exists && !S_ISREG(old.st_mode)) return ERROR_NOT_SUPPORTED;

    // The temporary must share the resolved file's folder, because rename cannot cross file
    // systems.
    const std::string prefix = DirectoryOf(resolved) + "/" + TemporaryPrefix(BaseOf(resolved));
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        std::string temporary = prefix + RandomLetters();
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        // The temporary's own name cannot be missing: ENOENT is the folder's.
        if (fd < 0) return errno == ENOENT ? ERROR_PATH_NOT_FOUND : LastError();
        struct stat made{};
        // The umask cuts the mode given to open but not fchmod's, so the old file's bits are set
        // here, before a byte is written.
        if ((exists && ::fchmod(fd, old.st_mode & 07777) != 0) || ::fstat(fd, &made) != 0) {
            // Saved first, since close and unlink may change errno.
            DWORD error = LastError();
            ::close(fd);
            ::unlink(temporary.c_str());
            return error;
        }
        m_fd = fd;
        m_device = made.st_dev;
        m_inode = made.st_ino;
        m_target = std::move(resolved);
        m_temporary = std::move(temporary);
        return ERROR_SUCCESS;
    }
    return ERROR_FILE_EXISTS;
}

DWORD CAtomicFileWriter::Write(const void* data, std::size_t size)
{
    if (m_fd < 0) return ERROR_INVALID_HANDLE;
    const auto* at = static_cast<const char*>(data);
    // One write may take only part of the data, so the loop goes on from where it stopped; after
    // an error, some bytes may already be in the temporary.
    while (size > 0) {
        ssize_t n = ::write(m_fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return LastError();
        if (n == 0) return ERROR_DISK_FULL;  // nothing more can be written
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return ERROR_SUCCESS;
}

DWORD CAtomicFileWriter::Commit(CommitSync sync)
{
    if (m_fd < 0) return ERROR_INVALID_HANDLE;
    DWORD error = ERROR_SUCCESS;
    // A failed sync still closes the file but skips the rename.
    if (sync == CommitSync::Durable && ::fsync(m_fd) != 0) error = LastError();
    // A network file system may report a failed write only at the close.
    if (::close(std::exchange(m_fd, -1)) != 0 && error == ERROR_SUCCESS) error = LastError();
    if (error == ERROR_SUCCESS && ::rename(m_temporary.c_str(), m_target.c_str()) != 0) error = LastError();
    if (error != ERROR_SUCCESS) {
        // m_fd is already -1 here, so Abort does not close the descriptor twice.
        Abort();
        return error;
    }
    // m_target stays set, for the folder sync below and for TargetPath.
    m_temporary.clear();
    if (sync == CommitSync::Durable) {
        // The rename is durable only once the folder's entry is on disk. A
        // failure here is reported although the target is already replaced.
        int dir = ::open(DirectoryOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) return LastError();
        if (::fsync(dir) != 0) error = LastError();
        ::close(dir);
    }
    return error;
}

void CAtomicFileWriter::Abort()
{
    if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
    // Only the file this writer made: the name may have been taken over since.
    struct stat st{};
    if (!m_temporary.empty() && ::lstat(m_temporary.c_str(), &st) == 0 && st.st_dev == m_device &&
        st.st_ino == m_inode)
        ::unlink(m_temporary.c_str());
    m_temporary.clear();
    m_target.clear();
}

bool CAtomicFileWriter::IsTemporaryName(const std::string& name, const std::string& baseName)
{
    const std::string prefix = TemporaryPrefix(baseName);
    // For "a.txt" the prefix ".a.txt." has 7 bytes, so a match has exactly 13.
    if (name.size() != prefix.size() + kRandomLetters || name.compare(0, prefix.size(), prefix) != 0) return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i)
        if (!IsNameLetter(name[i])) return false;
    return true;
}

}  // namespace mevo
