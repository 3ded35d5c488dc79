/*
 * Supplies the MPEG tests with input: byte vectors built in memory, bytes read from disk, and
 * files produced by external programs. Frames are put together from a big-endian header and zeros,
 * and the external programs all go through one shell runner that reports success by exit status.
 * Failure shows as an empty path or string instead of an exception, so callers check the result
 * before using it.
 */
#include "mpeg_test_files.h"

#include <mevoaudec/bstr.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

namespace mevo::test {
namespace fs = std::filesystem;

std::u16string WidePath(const fs::path& path) { return Utf8ToUtf16(path.string()); }

Bytes ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

fs::path FixturePath(const std::string& name) { return fs::path(MEVO_SOURCE_DIR) / "tests/mpeg/data" / name; }

Bytes Frame(std::uint32_t header, std::size_t length)
{
    Bytes frame(length, 0);
    PutBigEndian(frame, 0, header, 4);
    return frame;
}

Bytes Frames(std::size_t count)
{
    Bytes bytes;
    for (std::size_t i = 0; i < count; ++i) Append(bytes, Frame(kHeader128k, kFrameLength128k));
    return bytes;
}

void Append(Bytes& to, const Bytes& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

void Append(Bytes& to, std::string_view text) { to.insert(to.end(), text.begin(), text.end()); }

void PutBigEndian(Bytes& to, std::size_t at, std::uint32_t value, int bytes)
{
    // Grows the vector only when the value would not fit; otherwise it overwrites in place and the
    // length stays.
    if (to.size() < at + bytes) to.resize(at + bytes);
    for (int i = 0; i < bytes; ++i) to[at + i] = static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - i)));
}

void AppendLittleEndian(Bytes& to, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) to.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The parentheses make the redirection cover the whole line, even when it joins several commands.
bool Run(const std::string& commandLine) { return std::system(("(" + commandLine + ") >/dev/null 2>&1").c_str()) == 0; }

std::string MissingTool(std::initializer_list<std::string_view> tools)
{
    for (const std::string_view tool : tools) {
        if (!Run("command -v " + std::string(tool))) return std::string(tool);
    }
    return {};
}

std::string PythonWithMutagen()
{
    for (const std::string python : {"/usr/bin/python3", "python3"}) {
        if (Run(python + " -c 'import mutagen'")) return python;
    }
    return {};
}

namespace {

std::string Replace(std::string text, std::string_view from, const std::string& to)
{
    // The search resumes behind the inserted text, so a placeholder inside the replacement is not
    // expanded again.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

fs::path ToolMade(const std::string& name, const std::string& command)
{
    static std::mutex mutex;
    static CTempDir dir;
    static std::map<std::string, fs::path> made;
    // Held while the tools run, so two threads can't both make the tone or the same file.
    const std::lock_guard lock(mutex);
    if (const auto it = made.find(name); it != made.end()) return it->second;

    const fs::path tone = dir.Path() / "tone.wav";
    // -D: no dither, so every run encodes the same samples into the same frames.
    if (!fs::exists(tone)) Run("sox -n -r 44100 -c 2 -b 16 -D '" + tone.string() + "' synth 1 sine 440");
    const fs::path out = dir.Path() / name;
    std::string line = Replace(command, "{wav}", "'" + tone.string() + "'");
    line = Replace(line, "{out}", "'" + out.string() + "'");
    const fs::path result = Run(line) && fs::exists(out) ? out : fs::path();
    // A failure is stored too, as an empty path: later calls with this name return it without
    // running anything, whatever command they pass.
    made.emplace(name, result);
    return result;
}

}  // namespace mevo::test
