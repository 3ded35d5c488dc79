// Temporary files for the component tests, and WAVE files written by
// libsndfile or assembled byte by byte.
#pragma once

#include <mevoaudec/bstr.h>
#include <mevoaudec/types.h>
#include <mevoaudec/wave_format.h>

#include "tests/support/temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mevo::test {

// Bytes that vary from one position to the next, so a misplaced range shows.
std::vector<BYTE> PatternBytes(std::size_t size, unsigned seed = 1);

// Writes raw sample bytes through libsndfile in the given SF_FORMAT_* mix.
void WriteSndfile(const std::string& path, int format, int channels, int rate, const std::vector<BYTE>& data);

void WriteBytes(const std::string& path, const std::vector<BYTE>& bytes);
std::vector<BYTE> ReadBytes(const std::string& path, std::uint64_t offset, std::size_t size);

// Whether a command-line tool is on the PATH.
bool HaveTool(const std::string& name);
// Runs a shell command and gives its standard output; status receives its
// exit status.
std::vector<BYTE> CommandOutput(const std::string& command, int& status);

// Little builders for hand-made containers.
void Append16(std::vector<BYTE>& out, std::uint32_t v);
void Append32(std::vector<BYTE>& out, std::uint32_t v);
void Append64(std::vector<BYTE>& out, std::uint64_t v);
void AppendChunk(std::vector<BYTE>& out, const char (&id)[5], const std::vector<BYTE>& body, bool pad = true);
// A 16-byte PCM fmt body.
std::vector<BYTE> PcmFormatBody(int channels, int rate, int bits);
// "RIFF" size "WAVE" around the chunks.
std::vector<BYTE> RiffFile(const std::vector<BYTE>& chunks);

// A file as the parser describes it: the format and the bytes of all its
// chunks in order, read from the file at the positions reported.
struct ParsedStream {
    std::vector<BYTE> format;
    WAVEFORMATEX wfx{};
    LONG chunkCount = 0;
    DWORD largestChunk = 0;
    std::vector<BYTE> data;
};
HRESULT ParseStream(const std::string& path, ParsedStream& out);

}  // namespace mevo::test
