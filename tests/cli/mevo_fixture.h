// mevo as a user runs it: a fresh registry in a temporary folder, files
// generated there, mevo started through bash with its exit code, standard
// output and standard error kept.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace mevo_test {

namespace fs = std::filesystem;

struct Outcome {
    int code;
    std::string out;
    std::string err;
};

class Mevo : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "mevo-cli-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        fs::create_directory(m_dir / "registry");
        setenv("MEVO_REGISTRY_DIR", (m_dir / "registry").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string Path(const std::string& name) const { return (m_dir / name).string(); }
    // The path in single quotes, for a command line.
    std::string Quoted(const std::string& name) const { return "'" + Path(name) + "'"; }

    static std::string Slurp(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Runs mevo through bash from a script file, so arguments need only
    // single quotes whatever the file names hold.
    Outcome Run(const std::string& arguments, const std::string& pipeTo = "") const
    {
        return RunLine(Program() + " " + arguments + (pipeTo.empty() ? "" : " | " + pipeTo));
    }

    // A line of bash with its standard output and error kept; a redirection
    // in the line itself goes first.
    Outcome RunLine(const std::string& line) const
    {
        std::string out = Path("stdout"), err = Path("stderr"), script = Path("run.sh");
        std::ofstream(script) << "set -o pipefail\n{ " << line << "\n} 2>'" << err << "' >'" << out << "'\n";
        int status = std::system(("bash '" + script + "'").c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
    }

    static std::string Program() { return std::string("'") + MEVO_EXE + "'"; }

    // 16-bit stereo PCM: a 1 kHz sine of the given peak level on both channels.
    void WriteSine(const std::string& path, double seconds, double peakDbfs) const
    {
        constexpr std::uint32_t kRate = 44100;
        std::vector<std::int16_t> samples;
        double amplitude = 32767 * std::pow(10.0, peakDbfs / 20);
        for (std::uint32_t i = 0; i < std::uint32_t(seconds * kRate); ++i) {
            auto s = std::int16_t(std::lround(amplitude * std::sin(2 * std::numbers::pi * 1000 * i / kRate)));
            samples.push_back(s);
            samples.push_back(s);
        }
        std::uint32_t dataBytes = std::uint32_t(samples.size() * 2);
        std::ofstream out(path, std::ios::binary);
        auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        out.write("RIFF", 4);
        put32(36 + dataBytes);
        out.write("WAVEfmt ", 8);
        put32(16);
        put16(1);
        put16(2);
        put32(kRate);
        put32(kRate * 4);
        put16(4);
        put16(16);
        out.write("data", 4);
        put32(dataBytes);
        out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(dataBytes));
    }

    fs::path m_dir;
};

}  // namespace mevo_test
