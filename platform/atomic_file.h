// Writing a file whole: the bytes go to a temporary beside the target, and
// Commit renames it over the target, so a reader sees the old file or the new
// one, never part of either, and a failed or abandoned write leaves the old
// file as it was.
//
// The temporary is created exclusively under a random name, so nothing placed
// beside the target in advance (a link, a file of another user) can redirect
// it. A target that is a symbolic link is written through: the link stays and
// the file it names is replaced. A replaced file keeps its permission bits; a
// new one gets 0666 less the umask, as any created file.
#pragma once

#include <mevoaudec/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace mevo {

enum class CommitSync {
    None,     // the rename alone: atomic for readers, not across a power failure
    Durable,  // the file's bytes, then the directory entry, reach the disk
};

class CAtomicFileWriter {
public:
    CAtomicFileWriter() = default;
    CAtomicFileWriter(const CAtomicFileWriter&) = delete;
    CAtomicFileWriter& operator=(const CAtomicFileWriter&) = delete;
    // Without a Commit, the temporary is removed.
    ~CAtomicFileWriter();

    // Creates the temporary for target. A target that is a directory gives
    // ERROR_ACCESS_DENIED, one that is another kind of non-regular file (a
    // device, a FIFO, a socket) ERROR_NOT_SUPPORTED: they are never replaced.
    DWORD Open(const std::string& target);
    bool IsOpen() const { return m_fd >= 0; }

    // Appends all of size bytes; ERROR_DISK_FULL, ERROR_FILE_TOO_LARGE, ...
    DWORD Write(const void* data, std::size_t size);
    // For writers that take a descriptor or a path of their own; the file
    // stays owned by this object.
    int Descriptor() const { return m_fd; }
    const std::string& TemporaryPath() const { return m_temporary; }
    // The file that Commit replaces: the target with its links followed.
    const std::string& TargetPath() const { return m_target; }

    // Closes the temporary and renames it over the target. On failure the
    // temporary is removed and the target left as it was.
    DWORD Commit(CommitSync sync = CommitSync::None);
    // Removes the temporary; the target is left as it was.
    void Abort();

    // The names temporaries of a file called baseName get: "." baseName "."
    // and six random letters or digits.
    static bool IsTemporaryName(const std::string& name, const std::string& baseName);

private:
    int m_fd = -1;
    // The temporary's identity, so that only the file made here is removed.
    std::uint64_t m_device = 0;
    std::uint64_t m_inode = 0;
    std::string m_target;
    std::string m_temporary;
};

}  // namespace mevo
