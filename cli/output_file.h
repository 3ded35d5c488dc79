// Where mevo convert writes OUT. A regular file (or a name not taken yet)
// is written under a temporary name beside it and renamed over it only when
// complete, so a failed or interrupted conversion leaves no half file and
// never touches an existing OUT. A symbolic link is written through: the
// file it names is replaced and the link stays. Anything else that exists
// -- a device, a FIFO, or "-" for standard output -- is written into
// directly and never replaced.
#pragma once

#include <sys/types.h>

#include <string>

namespace mevo::cli {

class COutputFile {
public:
    // CFailure naming OUT when it cannot be written (a directory, a folder
    // that cannot hold the temporary, audio to a terminal).
    explicit COutputFile(const std::string& path);
    ~COutputFile();
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    // The open output the WAV writer writes into; it stays owned here.
    int Descriptor() const { return m_fd; }
    // True for standard output, where the result line must not go.
    bool IsStandardOutput() const { return m_standardOutput; }
    // Puts the finished file in place of OUT; CFailure when that fails.
    void Commit();

private:
    std::string m_path;         // OUT as given, for messages
    std::string m_target;       // the file OUT names, links followed
    std::string m_temporary;    // empty when written into directly
    int m_fd = -1;              // the temporary, the device or FIFO, or standard output
    bool m_standardOutput = false;
};

}  // namespace mevo::cli
