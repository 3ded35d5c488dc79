// Files over POSIX, failures as Win32 error codes (ENOENT is
// ERROR_FILE_NOT_FOUND, EACCES ERROR_ACCESS_DENIED, ...), times as FILETIME:
// 100 ns intervals since 1601-01-01 UTC. Paths are UTF-8.
#pragma once

#include <mevoaudec/types.h>

#include <cstdint>
#include <ctime>
#include <string>

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st);
BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft);

namespace mevo {

DWORD Win32ErrorFromErrno(int err);
inline std::uint64_t FileTimeValue(const FILETIME& ft) { return (std::uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime; }
inline FILETIME FileTimeFromValue(std::uint64_t v) { return {static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)}; }
// A POSIX time as FILETIME, clamped to the range a FILETIME holds.
FILETIME FileTimeFromTimespec(const timespec& ts);

enum class FileAccess { Read, Write, ReadWrite };
enum class FileCreation { OpenExisting, CreateAlways, OpenAlways, CreateNew, TruncateExisting };
enum class SeekOrigin { Begin, Current, End };

struct FileInformation {
    std::uint64_t size = 0;
    FILETIME creationTime{};    // status change time where the file system keeps no birth time
    FILETIME lastAccessTime{};
    FILETIME lastWriteTime{};
    bool isDirectory = false;
    bool isReadOnly = false;
    // Which file this is, whatever name reached it (a link, another path).
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// Whether two descriptions are of the same file (same device and inode).
inline bool SameFile(const FileInformation& a, const FileInformation& b)
{
    return a.device == b.device && a.inode == b.inode;
}

// One open file. Every operation answers ERROR_SUCCESS or a Win32 code.
class CFile {
public:
    CFile() = default;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    CFile(CFile&& o) noexcept;
    CFile& operator=(CFile&& o) noexcept;
    ~CFile();

    // A directory is refused (ERROR_ACCESS_DENIED). Opening never waits: a
    // FIFO without a writer opens for reading and reads as empty, one without
    // a reader is refused for writing (ERROR_PIPE_NOT_CONNECTED).
    DWORD Open(const std::string& path, FileAccess access, FileCreation creation);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Reads up to size bytes; fewer only at the end of the file. A failing
    // device gives ERROR_READ_FAULT.
    DWORD Read(void* buffer, DWORD size, DWORD& bytesRead);
    DWORD Write(const void* buffer, DWORD size, DWORD& bytesWritten);
    DWORD Seek(std::int64_t offset, SeekOrigin origin, std::int64_t* newPosition = nullptr);
    DWORD Position(std::int64_t& position) const;
    DWORD Size(std::uint64_t& size) const;
    // Cuts or extends the file at the current position.
    DWORD SetEndOfFile();
    DWORD Information(FileInformation& info) const;

private:
    int m_fd = -1;
};

DWORD GetFileInformation(const std::string& path, FileInformation& info);
DWORD DeleteFile(const std::string& path);
bool PathFileExists(const std::string& path);
// The directory entry of dir whose name equals name without regard to case;
// an exact match wins. false when there is none.
bool FindFileNoCase(const std::string& dir, const std::string& name, std::string& foundPath);

// The system's text for a Win32 error code, as FormatMessage gives it: one
// line ending in a period and CR LF, empty for an unknown code.
std::string SystemErrorText(DWORD code);

}  // namespace mevo
