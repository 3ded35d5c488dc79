/*
 * Turns small field lists into the exact bytes a decoder reads, and runs a decoder over a byte
 * range until the range or the stream ends. Format records and index files go through one
 * little-endian writer, and an index copies the size and time of its source from disk, so the
 * source has to be written first. DecodeTimes asks Init for the byte range, passes it to
 * DecodeRange, and then trims the PCM to the samples asked for. Errors surface as gtest
 * expectations, so a helper carries on and returns what it has.
 */
#include "tests/decoder/decoder_fixture.h"

#include "platform/file.h"

#include <cstring>
#include <random>

extern "C" HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);

namespace mevo::test {
namespace {

// Appends the low bytes of the value, least significant first: Put(b, 0x1234, 2) adds 34 12.
// Higher bits are dropped, and bytes must not exceed 8, the width of the value.
void Put(Bytes& b, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

ComPtr<IMevoAudioDecoder> NewDecoder()
{
    // The initializer of a static local runs once, so the class is registered a single time and a
    // failure is remembered for later calls. The && keeps a null factory from being registered
    // when DllGetClassObject fails.
    static const bool registered = [] {
        ComPtr<IClassFactory> factory;
        DWORD cookie = 0;
        return DllGetClassObject(CLSID_MevoAudioDecoder, IID_IClassFactory, reinterpret_cast<void**>(&factory)) ==
                   S_OK &&
               CoRegisterClassObject(CLSID_MevoAudioDecoder, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                     &cookie) == S_OK;
    }();
    EXPECT_TRUE(registered);
    ComPtr<IMevoAudioDecoder> decoder;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_MevoAudioDecoder, nullptr, CLSCTX_ALL, IID_IMevoAudioDecoder,
                                     reinterpret_cast<void**>(&decoder)));
    return decoder;
}

Bytes FormatRecord(WORD tag, WORD channels, DWORD rate, WORD blockAlign, WORD bits, const Bytes& extra)
{
    Bytes b;
    Put(b, tag, 2);
    Put(b, channels, 2);
    Put(b, rate, 4);
    // The product is formed in 64 bits and its low 32 are stored: 8000 at a block of 2 gives
    // 16000.
    Put(b, std::uint64_t{rate} * blockAlign, 4);
    Put(b, blockAlign, 2);
    Put(b, bits, 2);
    // The count of extra bytes is always written, so a record without extras is 18 bytes and one
    // with a single extra word is 20.
    Put(b, extra.size(), 2);
    b.insert(b.end(), extra.begin(), extra.end());
    return b;
}

Bytes Words(std::initializer_list<int> words)
{
    Bytes b;
    // The cast keeps the low 16 bits, so a negative word is stored in two's complement: -1 becomes
    // FF FF.
    for (int w : words) Put(b, static_cast<std::uint16_t>(w), 2);
    return b;
}

Bytes IndexBytes(const std::string& sourcePath, const SIndexFields& f)
{
    FileInformation info;
    EXPECT_EQ(ERROR_SUCCESS, GetFileInformation(sourcePath, info));
    // The fields are packed without padding, and IndexCases edits them by position: the size is at
    // byte 8, the time at 16, the channels at 30 and the first offset at 51. A field added or
    // resized here moves those positions.
    Bytes b{'M', 'V', 'I', 'X'};
    Put(b, 256, 4);
    Put(b, info.size, 8);
    Put(b, FileTimeValue(info.lastWriteTime), 8);
    Put(b, 0x55, 2);
    Put(b, f.rate, 4);
    Put(b, f.channels, 1);
    Put(b, f.samplesPerFrame, 4);
    Put(b, f.averageBytesPerSecond, 4);
    Put(b, f.blockAlignment, 2);
    Put(b, f.blockSize, 2);
    Put(b, f.lastFrameLength, 4);
    Put(b, f.offsets.size(), 4);
    for (std::uint32_t offset : f.offsets) Put(b, offset, 4);
    return b;
}

SIndexFields IndexOf(const SMpegFrames& frames)
{
    SIndexFields f;
    f.rate = frames.rate;
    f.channels = static_cast<std::uint8_t>(frames.channels);
    f.samplesPerFrame = frames.samplesPerFrame;
    f.averageBytesPerSecond = 16000;
    f.blockAlignment = 1;
    // The block size is the distance between the first two frames, so offsets 10 and 427 give 417.
    // A single frame has no distance to measure and gets 1.
    f.blockSize = static_cast<std::uint16_t>(frames.offsets.size() > 1 ? frames.offsets[1] - frames.offsets[0] : 1);
    f.lastFrameLength = frames.lastLength;
    f.offsets = frames.offsets;
    return f;
}

Bytes DecodeRange(IMevoAudioDecoder* decoder, const Bytes& source, const SRange& range, DWORD blockFactor,
                  DWORD destFactor, unsigned randomSeed)
{
    LONG inSize = 0, outSize = 0, blockAlign = 1;
    // The sizes are known after Init. Before that the input size is 0, every block would be empty
    // and the loop would end with no output.
    EXPECT_EQ(S_OK, decoder->GetBufferSize(&inSize, &outSize, &blockAlign));
    EXPECT_GT(inSize, 0);
    EXPECT_LE(static_cast<std::size_t>(range.stop), source.size());
    std::mt19937 random(randomSeed);
    std::uniform_int_distribution<LONG> extra(0, 3 * inSize * static_cast<LONG>(blockFactor));
    Bytes dst(static_cast<std::size_t>(outSize) * destFactor), out;
    std::size_t at = static_cast<std::size_t>(range.start);
    const std::size_t end = static_cast<std::size_t>(static_cast<std::uint32_t>(range.stop));
    // The cap ends the loop when a decoder keeps answering S_OK while using no input.
    for (int calls = 0; calls < 1000000; ++calls) {
        std::size_t want = static_cast<std::size_t>(inSize) * blockFactor + (randomSeed ? extra(random) : 0);
        want -= want % static_cast<std::size_t>(blockAlign);  // whole sample frames
        const std::size_t n = std::min(want, end - at);
        // The flag is set when the block reaches the end of the range. If the decoder hands some
        // of that block back, the next call offers the remainder and sets the flag again.
        const LONG last = at + n == end ? TRUE : FALSE;
        if (n == 0) break;
        Bytes block(source.begin() + static_cast<long>(at), source.begin() + static_cast<long>(at + n));
        LONG rest = -1, returned = -1, dstLast = -1;
        const HRESULT hr = decoder->Convert(block.data(), static_cast<LONG>(block.size()), &rest, last, dst.data(),
                                            static_cast<LONG>(dst.size()), &returned, &dstLast);
        EXPECT_EQ(S_OK, hr);
        if (hr != S_OK) break;
        EXPECT_LE(static_cast<std::size_t>(returned), dst.size());
        out.insert(out.end(), dst.begin(), dst.begin() + returned);
        // Bytes the decoder did not use are offered again: a block of 6000 with a rest of 2000
        // moves the position by 4000.
        at += n - static_cast<std::size_t>(rest);
        if (dstLast) break;
    }
    // The skip is taken from the joined output, since it may be longer than what one call returns.
    // The minimum keeps the iterator in bounds when the output is shorter than the skip.
    const std::size_t skip = std::min(out.size(), static_cast<std::size_t>(range.skip));
    return Bytes(out.begin() + static_cast<long>(skip), out.end());
}

Bytes DecodeTimes(IMevoAudioDecoder* decoder, const Bytes& source, double start, double stop, DWORD blockFactor,
                  DWORD destFactor, unsigned randomSeed)
{
    SRange range;
    EXPECT_EQ(S_OK, decoder->Init(start, stop, &range.start, &range.stop, &range.skip));
    Bytes pcm = DecodeRange(decoder, source, range, blockFactor, destFactor, randomSeed);
    BYTE format[18];
    EXPECT_EQ(S_OK, decoder->GetOutFormat(format, 18));
    WAVEFORMATEX out;
    std::memcpy(&out, format, sizeof out);
    double duration = 0;
    EXPECT_EQ(S_OK, decoder->GetDuration(&duration));
    const double stopTime = stop < 0 || stop >= duration ? duration : stop;
    // Both ends are cut down to whole samples separately, then subtracted: at 8000 Hz, 1.25 to 1.5
    // gives 10000 and 12000, so 2000 samples. The stream tests compute their expected sizes in the
    // same way.
    const auto s0 = static_cast<std::uint64_t>(out.nSamplesPerSec * start);
    const auto s1 = static_cast<std::uint64_t>(out.nSamplesPerSec * stopTime);
    // The minimum means this can only shorten the PCM. A decode that comes out short stays short
    // and is caught by the caller's comparison, not padded with zeros.
    pcm.resize(std::min<std::size_t>(pcm.size(), (s1 - s0) * out.nBlockAlign));
    return pcm;
}

}  // namespace mevo::test
