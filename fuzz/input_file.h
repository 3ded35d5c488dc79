// The fuzz input as a file: the readers under test take paths. One file per
// fuzzing process, rewritten for every input and removed at exit.
#pragma once

#include <mevoaudec/bstr.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace mevo::fuzz {

// The file's path; name (the fuzz target's) is taken on the first call.
inline const std::u16string& InputPath(const char* name)
{
    static const std::u16string path = [name] {
        const char* dir = std::getenv("TMPDIR");
        const std::string file =
            std::string(dir && *dir ? dir : "/tmp") + "/" + name + "." + std::to_string(::getpid());
        std::atexit([] { std::remove(mevo::Utf16ToUtf8(InputPath(nullptr)).c_str()); });
        return mevo::Utf8ToUtf16(file);
    }();
    return path;
}

// Writes the input to the file at InputPath(name) and returns that path.
inline const std::u16string& WriteInput(const char* name, const std::uint8_t* data, std::size_t size)
{
    const std::u16string& path = InputPath(name);
    FILE* file = std::fopen(mevo::Utf16ToUtf8(path).c_str(), "wb");
    if (!file) std::abort();
    if (size && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
    return path;
}

}  // namespace mevo::fuzz
