/*
 * Makes input files for the component tests and reads results back. WAVE files come either from
 * libsndfile or from the byte builders, which append little-endian fields to a vector that
 * WriteBytes then puts on disk. ParseStream goes the other way: it asks a parser where the data
 * lies and fetches those ranges with ReadBytes, so a test can compare them with the bytes it
 * wrote. The helpers report some failures through gtest and others only through their results.
 */
#include "test_files.h"

#include "components/media_file_parser.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace mevo::test {

std::vector<BYTE> PatternBytes(std::size_t size, unsigned seed)
{
    std::vector<BYTE> bytes(size);
    // The shifts below permute nonzero states and keep zero at zero, so a seed equal to this
    // constant would give only zero bytes.
    std::uint32_t x = 2463534242u ^ seed;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<BYTE>(x);
    }
    return bytes;
}

// Returns void because ASSERT_NE needs that; after a failed open the caller still runs on.
void WriteSndfile(const std::string& path, int format, int channels, int rate, const std::vector<BYTE>& data)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // libsndfile adds a PEAK chunk to float files by default; switching it off has to come before
    // the first write.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    // Raw writing converts nothing, so data must already be in the encoding that format names and
    // hold whole frames.
    EXPECT_EQ(sf_write_raw(file, data.data(), static_cast<sf_count_t>(data.size())),
              static_cast<sf_count_t>(data.size()));
    sf_close(file);
}

void WriteBytes(const std::string& path, const std::vector<BYTE>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<BYTE> ReadBytes(const std::string& path, std::uint64_t offset, std::size_t size)
{
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::vector<BYTE> bytes(size);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    // size is an upper limit: 4 bytes asked at offset 8 of a 10-byte file give 2, and a file that
    // cannot be opened gives none.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

void Append16(std::vector<BYTE>& out, std::uint32_t v)
{
    out.push_back(static_cast<BYTE>(v));
    out.push_back(static_cast<BYTE>(v >> 8));
}
void Append32(std::vector<BYTE>& out, std::uint32_t v)
{
    Append16(out, v & 0xFFFF);
    Append16(out, v >> 16);
}
void Append64(std::vector<BYTE>& out, std::uint64_t v)
{
    Append32(out, static_cast<std::uint32_t>(v));
    Append32(out, static_cast<std::uint32_t>(v >> 32));
}

void AppendChunk(std::vector<BYTE>& out, const char (&id)[5], const std::vector<BYTE>& body, bool pad)
{
    // The array holds four letters and a terminating zero, which stays out of the file.
    out.insert(out.end(), id, id + 4);
    // The size leaves out the pad byte: a 3-byte body is stored as size 3 but takes 12 bytes with
    // header and pad.
    Append32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    if (pad && body.size() % 2) out.push_back(0);
}

std::vector<BYTE> PcmFormatBody(int channels, int rate, int bits)
{
    std::vector<BYTE> body;
    // Samples take whole bytes, so 12-bit stereo gives 2 * 2 = 4.
    int blockAlign = channels * ((bits + 7) / 8);
    Append16(body, 1);
    Append16(body, static_cast<std::uint32_t>(channels));
    Append32(body, static_cast<std::uint32_t>(rate));
    Append32(body, static_cast<std::uint32_t>(rate * blockAlign));
    Append16(body, static_cast<std::uint32_t>(blockAlign));
    Append16(body, static_cast<std::uint32_t>(bits));
    return body;
}

bool HaveTool(const std::string& name)
{
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<BYTE> CommandOutput(const std::string& command, int& status)
{
    std::vector<BYTE> out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return out;
    }
    BYTE buffer[65536];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.insert(out.end(), buffer, buffer + n);
    // This waits for the command and gives a wait status, not a bare exit code; compare it with 0
    // only.
    status = ::pclose(pipe);
    return out;
}

std::vector<BYTE> RiffFile(const std::vector<BYTE>& chunks)
{
    std::vector<BYTE> file{'R', 'I', 'F', 'F'};
    // The 4 counts "WAVE"; the first eight bytes of the file stay out of the size.
    Append32(file, static_cast<std::uint32_t>(chunks.size() + 4));
    file.insert(file.end(), {'W', 'A', 'V', 'E'});
    file.insert(file.end(), chunks.begin(), chunks.end());
    return file;
}

// A failed parser call comes back as the HRESULT, while contents that break a rule are recorded as
// gtest failures and parsing goes on.
HRESULT ParseStream(const std::string& path, ParsedStream& out)
{
    ComPtr<IMediaFileParser> parser;
    HRESULT hr = CreateComObject<CMediaFileParser>(nullptr, IID_IMediaFileParser, reinterpret_cast<void**>(&parser));
    if (FAILED(hr)) return hr;
    CBstr bstr(path);
    if (hr = parser->Open(bstr.Get()); FAILED(hr)) return hr;
    LONG streams = 0, size = 0;
    if (hr = parser->GetStreamCount(&streams); FAILED(hr)) return hr;
    EXPECT_EQ(streams, 1);
    // The call without a buffer only asks for the size, which the next call needs.
    if (hr = parser->GetStreamFormat(0, nullptr, 0, &size); FAILED(hr)) return hr;
    out.format.resize(static_cast<std::size_t>(size));
    if (hr = parser->GetStreamFormat(0, out.format.data(), size, &size); FAILED(hr)) return hr;
    EXPECT_GE(out.format.size(), sizeof(WAVEFORMATEX));
    std::memcpy(&out.wfx, out.format.data(), sizeof out.wfx);
    if (hr = parser->GetChunkCount(0, &out.chunkCount); FAILED(hr)) return hr;
    out.data.clear();
    for (LONG i = 0; i < out.chunkCount; ++i) {
        DWORD high = 0, low = 0, bytes = 0;
        if (hr = parser->GetChunk(0, i, &high, &low, &bytes); FAILED(hr)) return hr;
        EXPECT_EQ(bytes % out.wfx.nBlockAlign, 0u) << "chunk " << i << " splits a frame";
        out.largestChunk = std::max(out.largestChunk, bytes);
        // The position comes in two 32-bit halves: high 1 and low 16 mean 4294967312.
        std::vector<BYTE> chunk = ReadBytes(path, std::uint64_t{high} << 32 | low, bytes);
        EXPECT_EQ(chunk.size(), bytes) << "chunk " << i << " lies past the end of the file";
        out.data.insert(out.data.end(), chunk.begin(), chunk.end());
    }
    return S_OK;
}

}  // namespace mevo::test
