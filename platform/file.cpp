/*
 * Wraps one POSIX file descriptor in a movable owner and reports failures as Win32 codes. Open
 * translates the access and creation choices into open flags, checks what was opened and stores
 * the descriptor. Reading, writing, seeking and querying then work on that descriptor and its
 * kernel offset, and answer ERROR_INVALID_HANDLE while there is none. errno carries the reason of
 * a failed system call to LastError or PathError, so no other call may come between.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <utility>

namespace mevo {
namespace {

DWORD LastError() { return Win32ErrorFromErrno(errno); }

// The failure of naming path: as on the platform, a missing folder on the way
// is ERROR_PATH_NOT_FOUND, a missing last name ERROR_FILE_NOT_FOUND.
DWORD PathError(const std::string& path)
{
    if (errno != ENOENT) return LastError();
    std::size_t cut = path.find_last_of('/');
    // With no slash the folder is the current one, and with the slash at 0 it is the root, so the
    // last name is taken to be the missing one. For "a/b.wav" the folder tested is "a".
    if (cut == std::string::npos || cut == 0) return ERROR_FILE_NOT_FOUND;
    struct stat st{};
    return ::stat(path.substr(0, cut).c_str(), &st) == 0 ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

int OpenFlags(FileAccess access, FileCreation creation)
{
    // Without O_NONBLOCK, opening a FIFO waits for its other end.
    int flags = O_CLOEXEC | O_NONBLOCK;
    switch (access) {
    case FileAccess::Read: flags |= O_RDONLY; break;
    case FileAccess::Write: flags |= O_WRONLY; break;
    case FileAccess::ReadWrite: flags |= O_RDWR; break;
    }
    switch (creation) {
    case FileCreation::OpenExisting: break;
    case FileCreation::CreateAlways: flags |= O_CREAT | O_TRUNC; break;
    case FileCreation::OpenAlways: flags |= O_CREAT; break;
    case FileCreation::CreateNew: flags |= O_CREAT | O_EXCL; break;
    case FileCreation::TruncateExisting: flags |= O_TRUNC; break;
    }
    return flags;
}

// The birth time where the file system keeps one, else the status change time.
void FillInformation(const struct statx& sx, FileInformation& info)
{
    auto time = [](const statx_timestamp& t) { return FileTimeFromTimespec({static_cast<time_t>(t.tv_sec), t.tv_nsec}); };
    info.size = sx.stx_size;
    info.creationTime = (sx.stx_mask & STATX_BTIME) ? time(sx.stx_btime) : time(sx.stx_ctime);
    info.lastAccessTime = time(sx.stx_atime);
    info.lastWriteTime = time(sx.stx_mtime);
    info.isDirectory = S_ISDIR(sx.stx_mode);
    // Looks at the owner's write bit alone, which does not tell whether this process may write.
    info.isReadOnly = (sx.stx_mode & S_IWUSR) == 0;
    info.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    info.inode = sx.stx_ino;
}

// errno is left for the caller to map.
bool StatInformation(int dirfd, const char* path, int flags, FileInformation& info)
{
    struct statx sx{};
    if (::statx(dirfd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return false;
    FillInformation(sx, info);
    return true;
}

}  // namespace

CFile::CFile(CFile&& o) noexcept : m_fd(std::exchange(o.m_fd, -1)) {}

CFile& CFile::operator=(CFile&& o) noexcept
{
    if (this != &o) {
        // The file held so far is closed first, or its descriptor would leak; the test above keeps
        // a self-move from closing its own file.
        Close();
        m_fd = std::exchange(o.m_fd, -1);
    }
    return *this;
}

CFile::~CFile() { Close(); }

DWORD CFile::Open(const std::string& path, FileAccess access, FileCreation creation)
{
    // Comes before the parameter check, so a failing Open leaves the object closed whatever it
    // held before.
    Close();
    // Truncating needs write access, as on the platform.
    if (creation == FileCreation::TruncateExisting && access == FileAccess::Read) return ERROR_INVALID_PARAMETER;
    int fd = ::open(path.c_str(), OpenFlags(access, creation), 0666);
    if (fd < 0) return PathError(path);
    // A directory opens for reading on POSIX; as a file it is refused.
    struct stat st{};
    // Reads and writes block as on any file once open.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        // st starts zeroed, so after a failed fstat the directory test is false and errno decides.
        // The code is taken before close, which may change errno.
        DWORD error = S_ISDIR(st.st_mode) ? ERROR_ACCESS_DENIED : LastError();
        ::close(fd);
        return error;
    }
    m_fd = fd;
    return ERROR_SUCCESS;
}

void CFile::Close()
{
    // m_fd becomes -1 as part of the call, so a second Close, or the destructor after it, does
    // nothing.
    if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
}

DWORD CFile::Read(void* buffer, DWORD size, DWORD& bytesRead)
{
    bytesRead = 0;
    if (m_fd < 0) return ERROR_INVALID_HANDLE;
    auto* at = static_cast<char*>(buffer);
    // read may deliver less than asked, so the loop goes on until size bytes or the end of the
    // file. After a failure bytesRead still tells how many bytes arrived before it.
    while (bytesRead < size) {
        ssize_t n = ::read(m_fd, at + bytesRead, size - bytesRead);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno == EIO ? ERROR_READ_FAULT : LastError();
        if (n == 0) break;
        bytesRead += static_cast<DWORD>(n);
    }
    return ERROR_SUCCESS;
}

DWORD CFile::Write(const void* buffer, DWORD size, DWORD& bytesWritten)
{
    bytesWritten = 0;
    if (m_fd < 0) return ERROR_INVALID_HANDLE;
    const auto* at = static_cast<const char*>(buffer);
    while (bytesWritten < size) {
        ssize_t n = ::write(m_fd, at + bytesWritten, size - bytesWritten);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return LastError();
        if (n == 0) return ERROR_DISK_FULL;  // nothing more can be written
        bytesWritten += static_cast<DWORD>(n);
    }
    return ERROR_SUCCESS;
}

DWORD CFile::Seek(std::int64_t offset, SeekOrigin origin, std::int64_t* newPosition)
{
    if (m_fd < 0) return ERROR_INVALID_HANDLE;
    const int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
    // A position past the end is accepted and leaves the file's size as it is.
    off_t at = ::lseek(m_fd, static_cast<off_t>(offset), whence);
    // With a valid origin, lseek refuses only a position before the start.
    if (at < 0) return errno == EINVAL ? ERROR_NEGATIVE_SEEK : LastError();
    if (newPosition) *newPosition = at;
    return ERROR_SUCCESS;
}

DWORD CFile::Position(std::int64_t& position) const
{
    if (m_fd < 0) return ERROR_INVALID_HANDLE;
    off_t at = ::lseek(m_fd, 0, SEEK_CUR);
    if (at < 0) return LastError();
    position = at;
    return ERROR_SUCCESS;
}

DWORD CFile::Size(std::uint64_t& size) const
{
    if (m_fd < 0) return ERROR_INVALID_HANDLE;
    struct stat st{};
    if (::fstat(m_fd, &st) != 0) return LastError();
    size = static_cast<std::uint64_t>(st.st_size);
    return ERROR_SUCCESS;
}

DWORD CFile::SetEndOfFile()
{
    std::int64_t at = 0;
    if (DWORD error = Position(at); error != ERROR_SUCCESS) return error;
    // ftruncate leaves the offset where it is; bytes added by extending read as zero.
    return ::ftruncate(m_fd, static_cast<off_t>(at)) == 0 ? ERROR_SUCCESS : LastError();
}

DWORD CFile::Information(FileInformation& info) const
{
    if (m_fd < 0) return ERROR_INVALID_HANDLE;
    // AT_EMPTY_PATH with an empty path makes statx describe m_fd itself.
    return StatInformation(m_fd, "", AT_EMPTY_PATH, info) ? ERROR_SUCCESS : LastError();
}

DWORD GetFileInformation(const std::string& path, FileInformation& info)
{
    // Handled here since statx would fail with ENOENT, which PathError turns into
    // ERROR_FILE_NOT_FOUND for a path without a slash.
    if (path.empty()) return ERROR_PATH_NOT_FOUND;
    return StatInformation(AT_FDCWD, path.c_str(), 0, info) ? ERROR_SUCCESS : PathError(path);
}

DWORD DeleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0 ? ERROR_SUCCESS : PathError(path); }

bool PathFileExists(const std::string& path)
{
    struct stat st{};
    // stat follows links, so a link whose target is gone counts as missing, as does a path that
    // cannot be examined.
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

}  // namespace mevo
