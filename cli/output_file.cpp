#include "output_file.h"

#include "arguments.h"
#include "failure.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

namespace mevo::cli {
namespace {

// The temporary of the running conversion, for the signal handler: a
// conversion that is interrupted, hung up on, terminated or left with a
// closed pipe leaves nothing behind either. The file is named by path and
// known by its identity, so a file that took its name is never removed.
char g_temporary[PATH_MAX];
dev_t g_device;
ino_t g_inode;
volatile sig_atomic_t g_armed = 0;

bool IsFile(const char* path, dev_t device, ino_t inode)
{
    struct stat st{};
    return ::lstat(path, &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

extern "C" void RemoveTemporaryAndDie(int signal)
{
    if (g_armed && IsFile(g_temporary, g_device, g_inode)) ::unlink(g_temporary);
    // SA_RESETHAND put back the default action: the signal, blocked until
    // the handler returns, then ends the process as it would have.
    ::raise(signal);
}

constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGPIPE, SIGTERM};

void CatchEndingSignals()
{
    struct sigaction action{};
    action.sa_handler = RemoveTemporaryAndDie;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : kEndingSignals) sigaddset(&action.sa_mask, signal);
    for (int signal : kEndingSignals) {
        struct sigaction inherited{};
        ::sigaction(signal, nullptr, &inherited);
        // A signal ignored by whoever started mevo (nohup, a shell's
        // background job) stays ignored.
        if (inherited.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

// Blocks the ending signals on this thread, the only one mevo runs while
// it creates the output.
class CEndingSignalsHeld {
public:
    CEndingSignalsHeld()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int signal : kEndingSignals) sigaddset(&set, signal);
        ::pthread_sigmask(SIG_BLOCK, &set, &m_previous);
    }
    ~CEndingSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }
    CEndingSignalsHeld(const CEndingSignalsHeld&) = delete;
    CEndingSignalsHeld& operator=(const CEndingSignalsHeld&) = delete;

private:
    sigset_t m_previous;
};

// The file a chain of symbolic links ends at; path itself when it is no link.
std::string FollowLinks(std::string path)
{
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(path, ec)) return path;
        std::filesystem::path target = std::filesystem::read_symlink(path, ec);
        if (ec) return path;
        path = (target.is_absolute() ? target : std::filesystem::path(path).parent_path() / target).string();
    }
    return path;  // a loop: opening it will say so
}

mode_t NewFileMode()
{
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

COutputFile::COutputFile(const std::string& path) : m_path(path)
{
    if (path == "-") {
        if (::isatty(STDOUT_FILENO))
            throw CUsageError("standard output is a terminal; redirect it or name an OUT file");
        m_standardOutput = true;
        m_fd = STDOUT_FILENO;
        return;
    }
    m_target = FollowLinks(path);
    struct stat st{};
    const bool exists = ::stat(m_target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) throw CFailure(kExitFileFailed, path + ": cannot be written (is a directory)");
    if (exists && !S_ISREG(st.st_mode)) {
        // A FIFO's open waits for its reader, as any writer's does.
        m_fd = ::open(m_target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (m_fd < 0) throw CFailure(kExitFileFailed, path + ": cannot be opened (" + std::strerror(errno) + ")");
        return;
    }

    CatchEndingSignals();
    std::string pattern = m_target + ".part-XXXXXX";
    {
        // A signal waits until the handler knows the file it may remove.
        CEndingSignalsHeld held;
        m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (m_fd < 0) throw CFailure(kExitFileFailed, path + ": cannot be created (" + std::strerror(errno) + ")");
        m_temporary = pattern;
        struct stat ours{};
        if (::fstat(m_fd, &ours) == 0 && m_temporary.size() < sizeof g_temporary) {
            std::memcpy(g_temporary, m_temporary.c_str(), m_temporary.size() + 1);
            g_device = ours.st_dev;
            g_inode = ours.st_ino;
            g_armed = 1;
        }
    }
    // mkstemp makes the file private; the result gets the mode OUT has, or
    // the one a new file would.
    ::fchmod(m_fd, exists ? st.st_mode & 07777 : NewFileMode());
}

COutputFile::~COutputFile()
{
    g_armed = 0;
    struct stat ours{};
    if (!m_temporary.empty() && ::fstat(m_fd, &ours) == 0 && IsFile(m_temporary.c_str(), ours.st_dev, ours.st_ino))
        ::unlink(m_temporary.c_str());
    if (m_fd >= 0 && !m_standardOutput) ::close(m_fd);
}

void COutputFile::Commit()
{
    if (m_temporary.empty()) return;
    struct stat ours{};
    if (::fstat(m_fd, &ours) != 0 || !IsFile(m_temporary.c_str(), ours.st_dev, ours.st_ino))
        throw CFailure(kExitFileFailed, m_path + ": cannot be written (its temporary " + m_temporary +
                                            " was replaced while the audio was written)");
    // On disk before it takes OUT's place, so a crash leaves the old OUT or
    // the whole new one.
    if (::fsync(m_fd) != 0 || ::rename(m_temporary.c_str(), m_target.c_str()) != 0)
        throw CFailure(kExitFileFailed, m_path + ": cannot be written (" + std::strerror(errno) + ")");
    g_armed = 0;
    m_temporary.clear();
}

}  // namespace mevo::cli
