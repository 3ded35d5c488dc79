// Frame index files byte by byte, from the layout of the file, written
// independently of the library's reader and writer.
#pragma once

#include <cstdint>
#include <vector>

namespace mevo::test {

using Bytes = std::vector<std::uint8_t>;

// Every field of an index, a good one unless changed.
struct IndexFields {
    char magic[4] = {'M', 'V', 'I', 'X'};
    std::uint32_t version = 256;
    std::uint64_t sourceSize = 0;
    std::uint64_t sourceTime = 0;
    std::uint16_t formatTag = 0x55;
    std::uint32_t sampleRate = 44100;
    std::uint8_t channels = 2;
    std::uint32_t samplesPerFrame = 1152;
    std::uint32_t averageBytesPerSecond = 16000;
    std::uint16_t blockAlignment = 417;
    std::uint16_t blockSize = 417;
    std::uint32_t lastFrameLength = 418;
    std::uint32_t frameCount = 3;
    std::vector<std::uint32_t> positions = {100, 517, 934};
};

template <class T>
inline void Put(Bytes& out, T value)
{
    for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline Bytes IndexBytes(const IndexFields& f)
{
    Bytes out(f.magic, f.magic + 4);
    Put(out, f.version);
    Put(out, f.sourceSize);
    Put(out, f.sourceTime);
    Put(out, f.formatTag);
    Put(out, f.sampleRate);
    Put(out, f.channels);
    Put(out, f.samplesPerFrame);
    Put(out, f.averageBytesPerSecond);
    Put(out, f.blockAlignment);
    Put(out, f.blockSize);
    Put(out, f.lastFrameLength);
    Put(out, f.frameCount);
    for (std::uint32_t p : f.positions) Put(out, p);
    return out;
}

}  // namespace mevo::test
