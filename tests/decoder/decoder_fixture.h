// Decoders as a host gets them (CoCreateInstance), frame index files written
// byte by byte, and a host's loop that decodes a time range.
#pragma once

#include <mevoaudec/mevoaudec.h>

#include "tests/codec/tool_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mevo::test {

// A new decoder object, its class registered in-process on first use.
ComPtr<IMevoAudioDecoder> NewDecoder();

// A wave-format record with extra bytes.
Bytes FormatRecord(WORD tag, WORD channels, DWORD rate, WORD blockAlign, WORD bits, const Bytes& extra = {});
Bytes Words(std::initializer_list<int> words);

struct SIndexFields {
    std::uint32_t rate = 44100;
    std::uint8_t channels = 2;
    std::uint32_t samplesPerFrame = 1152;
    std::uint32_t averageBytesPerSecond = 16000;
    std::uint16_t blockAlignment = 417;
    std::uint16_t blockSize = 417;
    std::uint32_t lastFrameLength = 417;
    std::vector<std::uint32_t> offsets;
};
// The bytes of an index file of the source at sourcePath as it is now.
Bytes IndexBytes(const std::string& sourcePath, const SIndexFields& fields);
// An index of an MPEG file's frames as WalkMpegFrames lists them.
SIndexFields IndexOf(const SMpegFrames& frames);

struct SRange {
    LONG start = 0, stop = 0, skip = 0;
};

// Decodes source[range.start, range.stop) as a host does after Init: blocks
// of the input buffer size times blockFactor (random sizes from that up to
// four times it when random is set), destinations destFactor times the output
// buffer size, the skip bytes dropped. Fails the test on any error.
Bytes DecodeRange(IMevoAudioDecoder* decoder, const Bytes& source, const SRange& range, DWORD blockFactor = 1,
                  DWORD destFactor = 1, unsigned randomSeed = 0);

// Init and DecodeRange; PCM of the range, at most its samples.
Bytes DecodeTimes(IMevoAudioDecoder* decoder, const Bytes& source, double start, double stop, DWORD blockFactor = 1,
                  DWORD destFactor = 1, unsigned randomSeed = 0);

}  // namespace mevo::test
