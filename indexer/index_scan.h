// The indexer's frame scan: walks the MPEG audio frames of a stream header
// by header and lists the position of each, with a summary taken from the
// first listed frame. It reads through a byte source, so that it runs the
// same over the read-ahead reader and over bytes in memory.
#pragma once

#include <mevoaudec/types.h>

#include "indexer/frame_index_file.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mevo {

// The stream the scan reads.
class IIndexScanSource {
public:
    // The bytes from position on that lie together (at least one), or none at
    // the end of the stream or when they cannot be read. The view stays
    // valid until the next call.
    virtual std::span<const BYTE> View(std::uint64_t position) = 0;
    // True once the scan is to stop; asked before each frame and every 64 KiB
    // of a search.
    virtual bool Cancelled() = 0;

protected:
    ~IIndexScanSource() = default;
};

// One frame header taken apart.
struct SIndexFrameHeader {
    int version = 0;         // the 2-bit field: 0 MPEG 2.5, 2 MPEG 2, 3 MPEG 1
    int layer = 0;           // 1 to 3
    int crcProtected = 0;    // 1 when the protection bit is 0
    int bitrate = 0;         // bit/s
    int sampleRate = 0;      // Hz
    int padding = 0;
    int privateBit = 0;
    int channelMode = 0;     // 3 single channel
    int modeExtension = 0;
    int copyright = 0;
    int original = 0;
    int emphasis = 0;
    int samplesPerFrame = 0;
    int frameLength = 0;     // bytes, the header included
};

// The header of the big-endian bytes h; nothing for a reserved version,
// layer or sample rate, or the free-format or forbidden bitrate index.
std::optional<SIndexFrameHeader> ParseIndexFrameHeader(std::uint32_t h);

// Where the scan looks.
struct SIndexScanRange {
    std::uint64_t audioStart = 0;    // the end of the leading tags
    std::uint64_t audioEnd = 0;      // the start of the trailing tags
    std::int64_t firstFrame = -1;    // the MPEG reader's first frame, -1 none
    bool startInconsistent = false;  // the file starts with frames of other rates
};

struct SIndexScanResult {
    bool cancelled = false;
    // Nothing is listed and the audio starts with a free-format header, whose
    // frames have no length the scan can take from it.
    bool freeFormat = false;
    std::vector<DWORD> positions;  // of the listed frames, increasing
    // The summary; all 0 when nothing is listed.
    SIndexFrameHeader first;       // the first listed frame
    bool singleChannel = false;    // the first frame's channel mode is 3
    int channels = 0;              // 1 single channel, else 2
    bool variableBitrate = false;  // some frame's bitrate differs from the one before
    int meanBitrate = 0;           // kbit/s over every frame scanned
    std::uint64_t totalSamples = 0;  // of the listed frames
    DWORD lastFrameLength = 0;     // bytes of the last listed frame, up to the end of the audio
};

// Scans the audio of range. A frame whose header follows the frame before it
// is listed; where that header is missing or invalid the search goes on byte
// by byte, and a header found so (the first one too) is listed only when the
// next header matches it or the audio ends with its frame. A leading Xing
// frame is not listed, and its frame count, when it has one, limits the
// list. Positions at or beyond 4 GiB are never listed.
SIndexScanResult ScanIndexFrames(IIndexScanSource& source, const SIndexScanRange& range);

// The format values of the index of a scan that listed frames.
FrameIndexFormat IndexFormatOf(const SIndexScanResult& scan);

// The audio range of the MPEG file at path, between its leading and trailing
// tags, with the first frame and the start check of the MPEG reader; the
// whole file and no first frame when the reader fails.
SIndexScanRange ExamineAudioRange(const std::u16string& path);

}  // namespace mevo
