// Files for the MPEG audio reader's tests: a temporary directory, byte
// builders for frames and tags, and files made by real encoders and taggers.
#pragma once

#include "mpeg/mpa_exception.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mevo::test {

using Bytes = std::vector<std::uint8_t>;

// The path as the reader takes it.
std::u16string WidePath(const std::filesystem::path& path);
Bytes ReadBytes(const std::filesystem::path& path);
// A committed fixture of tests/mpeg/data.
std::filesystem::path FixturePath(const std::string& name);

// One frame: the four header bytes, the rest zero, length bytes in all.
Bytes Frame(std::uint32_t header, std::size_t length);
// count frames of MPEG 1 Layer III, 128 kbit/s, 44100 Hz, stereo, no
// padding: FF FB 90 00, 417 bytes each.
Bytes Frames(std::size_t count);
constexpr std::uint32_t kHeader128k = 0xFFFB9000;
constexpr std::size_t kFrameLength128k = 417;

void Append(Bytes& to, const Bytes& bytes);
void Append(Bytes& to, std::string_view text);
void PutBigEndian(Bytes& to, std::size_t at, std::uint32_t value, int bytes);
void AppendLittleEndian(Bytes& to, std::uint32_t value);

// The reader's error that action throws, or nothing when it throws none.
template <class F>
std::optional<CMPAException::EErrorID> ErrorOf(F&& action)
{
    try {
        action();
    } catch (const CMPAException& e) {
        return e.GetErrorID();
    }
    return std::nullopt;
}

// Runs a shell command line; true when it exits with 0.
bool Run(const std::string& commandLine);
// A Python interpreter that has mutagen, or empty.
std::string PythonWithMutagen();

// A file made by real tools into a directory shared by the whole test
// program, once per name: in command, {wav} stands for a one-second 44.1 kHz
// stereo tone (made with sox) and {out} for the file to make. Empty when the
// command fails.
std::filesystem::path ToolMade(const std::string& name, const std::string& command);
// The first of tools that is not on PATH, or empty.
std::string MissingTool(std::initializer_list<std::string_view> tools);

}  // namespace mevo::test

// Skips the test, naming the tool, when one of the tools is not installed.
#define MEVO_SKIP_WITHOUT(...)                                                              \
    do {                                                                                    \
        const std::string missingTool = ::mevo::test::MissingTool({__VA_ARGS__});           \
        if (!missingTool.empty()) GTEST_SKIP() << missingTool << " is not installed";       \
    } while (false)
