#include "indexer/index_scan.h"

#include "mpeg/mpa_file_info.h"
#include "mpeg/mpa_file_stream.h"
#include "mpeg/mpa_header_tables.h"
#include "mpeg/tags/mpa_tag_list.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>

namespace mevo {

namespace {

// No reserved version, layer or sample rate, no free-format or forbidden bitrate index.
bool HasValidFields(std::uint32_t h)
{
    const std::uint32_t bitrateIndex = (h >> 12) & 15;
    return ((h >> 19) & 3) != 1 && ((h >> 10) & 3) != 3 && ((h >> 17) & 3) != 0 && bitrateIndex != 0 && bitrateIndex != 15;
}

}  // namespace

std::optional<SIndexFrameHeader> ParseIndexFrameHeader(std::uint32_t h)
{
    if (!HasValidFields(h)) return std::nullopt;
    SIndexFrameHeader f;
    f.version = static_cast<int>((h >> 19) & 3);
    const std::uint32_t sampleRateIndex = (h >> 10) & 3;
    const std::uint32_t layerField = (h >> 17) & 3;
    const std::uint32_t bitrateIndex = (h >> 12) & 15;
    const int lsf = f.version == 3 ? 0 : 1;
    const std::uint32_t layerIndex = 3 - layerField;  // 0 Layer I
    f.layer = static_cast<int>(layerIndex) + 1;
    f.crcProtected = ((h >> 16) & 1) == 0 ? 1 : 0;
    f.bitrate = static_cast<int>(mpa::kBitrates[lsf][layerIndex][bitrateIndex] * 1000);
    f.sampleRate = static_cast<int>(mpa::kSampleRates[f.version][sampleRateIndex]);
    f.padding = static_cast<int>((h >> 9) & 1);
    f.privateBit = static_cast<int>((h >> 8) & 1);
    f.channelMode = static_cast<int>((h >> 6) & 3);
    f.modeExtension = static_cast<int>((h >> 4) & 3);
    f.copyright = static_cast<int>((h >> 3) & 1);
    f.original = static_cast<int>((h >> 2) & 1);
    f.emphasis = static_cast<int>(h & 3);
    f.samplesPerFrame = static_cast<int>(mpa::kSamplesPerFrame[lsf][layerIndex]);
    f.frameLength = static_cast<int>(
        (mpa::kCoefficients[lsf][layerIndex] * static_cast<std::uint32_t>(f.bitrate) / static_cast<std::uint32_t>(f.sampleRate) +
         static_cast<std::uint32_t>(f.padding)) *
        mpa::kSlotSizes[layerIndex]);
    return f;
}

namespace {

constexpr std::uint64_t kPositionLimit = std::uint64_t{1} << 32;
constexpr std::uint64_t kCancelCheckBytes = 64 * 1024;
// The longest frame: MPEG 2 Layer II, 160 kbit/s at 8 kHz, padded.
constexpr std::size_t kMaxFrameLength = 2881;
// How far ahead of the frame just listed the scan asks for the stream's
// cache lines: a few frames, so that the next headers are in the cache when
// it reaches them. Frames of varying length defeat the processor's own
// prefetching, and each header would wait for memory.
constexpr std::uint64_t kPrefetchAhead = 2048;
constexpr std::uint64_t kCacheLine = 64;
// The most positions reserved on the guess from the first frame alone (16 MiB,
// 30 hours of 44.1 kHz frames), however short a damaged file's first frame.
constexpr std::uint64_t kFramesGuessedAtMost = std::uint64_t{4} << 20;
// The bits every later header repeats: sync, version, sample-rate index.
constexpr std::uint32_t kReferenceMask = 0xFFF80C00;

std::uint32_t BigEndian(const BYTE* b)
{
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

// What a header must repeat of the first frame's.
struct SReference {
    std::uint32_t bits = 0;  // h & kReferenceMask
    bool singleChannel = false;

    static SReference Of(std::uint32_t h) { return {h & kReferenceMask, ((h >> 6) & 3) == 3}; }
    bool Matches(std::uint32_t h) const { return (h & kReferenceMask) == bits && (((h >> 6) & 3) == 3) == singleChannel; }
};

bool IsSync(std::uint32_t h) { return (h & 0xFFE00000) == 0xFFE00000; }

// Reads through the source, keeping the last view so that reads inside it
// cost no call.
class CStreamCursor {
public:
    CStreamCursor(IIndexScanSource& source, std::uint64_t end) : m_source(source), m_end(end) {}

    std::uint64_t End() const { return m_end; }

    // Copies count bytes at position; false when they do not all lie before the end.
    bool Read(std::uint64_t position, BYTE* destination, std::size_t count)
    {
        if (position > m_end || m_end - position < count) return false;
        while (count > 0) {
            if (!Cover(position)) return false;
            const std::size_t n = std::min<std::uint64_t>(count, m_viewEnd - position);
            std::memcpy(destination, m_view.data() + (position - m_viewStart), n);
            position += n;
            destination += n;
            count -= n;
        }
        return true;
    }

    // Asks for the cache lines of the view up to position that were not asked for yet.
    void PrefetchTo(std::uint64_t position)
    {
        const std::uint64_t end = std::min(position, m_viewEnd);
        std::uint64_t at = std::max(m_prefetched, m_viewStart);
        for (; at < end; at += kCacheLine) __builtin_prefetch(m_view.data() + (at - m_viewStart));
        m_prefetched = std::max(m_prefetched, at);
    }

    std::optional<std::uint32_t> Header(std::uint64_t position)
    {
        if (position + 4 <= m_viewEnd && position >= m_viewStart) return BigEndian(m_view.data() + (position - m_viewStart));
        std::array<BYTE, 4> b;
        if (!Read(position, b.data(), b.size())) return std::nullopt;
        return BigEndian(b.data());
    }

    // The first position from position on where a byte 0xFF lies with three
    // more after it before the end, skipping whole views; nothing when none
    // or when cancelled. The candidate counts as searched, so that a run of
    // 0xFF bytes that fail the match is searched like any other bytes.
    std::optional<std::uint64_t> NextFF(std::uint64_t position, std::uint64_t& searched)
    {
        while (position + 4 <= m_end) {
            if (!Cover(position)) return std::nullopt;
            const std::uint64_t stop = std::min(m_viewEnd, m_end - 3);
            const BYTE* from = m_view.data() + (position - m_viewStart);
            const auto n = static_cast<std::size_t>(stop - position);
            // A candidate right here, as in a run of 0xFF, needs no search.
            if (const void* hit = n > 0 && *from == 0xFF ? from : std::memchr(from, 0xFF, n)) {
                const std::uint64_t found = position + static_cast<std::uint64_t>(static_cast<const BYTE*>(hit) - from);
                if (Skipped(found - position + 1, searched)) return std::nullopt;
                return found;
            }
            if (Skipped(n, searched)) return std::nullopt;
            position = stop;
        }
        return std::nullopt;
    }

private:
    bool Skipped(std::uint64_t bytes, std::uint64_t& searched)
    {
        const std::uint64_t before = searched / kCancelCheckBytes;
        searched += bytes;
        return searched / kCancelCheckBytes != before && m_source.Cancelled();
    }

    bool Cover(std::uint64_t position)
    {
        if (position >= m_viewStart && position < m_viewEnd) return true;
        m_view = m_source.View(position);
        m_viewStart = position;
        m_viewEnd = position + m_view.size();
        return !m_view.empty();
    }

    IIndexScanSource& m_source;
    const std::uint64_t m_end;
    std::span<const BYTE> m_view;
    std::uint64_t m_viewStart = 0;
    std::uint64_t m_viewEnd = 0;
    std::uint64_t m_prefetched = 0;  // stream position up to which lines were asked for
};

// The frame count of a Xing header in the frame's bytes: nothing when the
// frame holds none, none whole, or one without a usable count.
struct SXing {
    bool found = false;
    std::optional<std::int32_t> frames;  // 1 to 2^31 - 1
};

SXing XingOf(std::span<const BYTE> frame)
{
    const bool mpeg1 = ((frame[1] >> 3) & 1) != 0;
    const bool singleChannel = (frame[3] >> 6) == 3;
    const std::size_t at = mpeg1 ? (singleChannel ? 21 : 36) : (singleChannel ? 13 : 21);
    if (frame.size() < at + 8 || std::memcmp(frame.data() + at, "Xing", 4) != 0) return {};
    SXing xing{true, std::nullopt};
    const std::uint32_t flags = BigEndian(frame.data() + at + 4);
    if ((flags & 1) != 0 && frame.size() >= at + 12) {
        const std::uint32_t frames = BigEndian(frame.data() + at + 8);
        if (frames >= 1 && frames <= std::numeric_limits<std::int32_t>::max()) xing.frames = static_cast<std::int32_t>(frames);
    }
    return xing;
}

class CFrameScan {
public:
    CFrameScan(IIndexScanSource& source, const SIndexScanRange& range)
        : m_source(source), m_cursor(source, std::min(range.audioEnd, kPositionLimit)), m_range(range)
    {
    }

    SIndexScanResult Run()
    {
        std::uint64_t position = m_range.audioStart;
        for (int attempt = 0; attempt < 2 && m_result.positions.empty() && !m_result.cancelled; ++attempt) {
            if ((m_range.startInconsistent || attempt == 1) && m_range.firstFrame >= 0)
                position = static_cast<std::uint64_t>(m_range.firstFrame);
            Attempt(position);
        }
        // A source cancelled mid-read ends the attempt as the stream's end would.
        if (!m_result.cancelled && m_source.Cancelled()) m_result.cancelled = true;
        if (m_result.positions.empty() || m_result.cancelled) {
            SIndexScanResult none;
            none.cancelled = m_result.cancelled;
            none.freeFormat = !none.cancelled && StartsFreeFormat();
            return none;
        }
        // A last frame cut by the end of the audio ends there, so that a range
        // read to its end stays inside the source.
        m_result.lastFrameLength = static_cast<DWORD>(
            std::min<std::uint64_t>(m_result.lastFrameLength, m_cursor.End() - m_result.positions.back()));
        m_result.meanBitrate = static_cast<int>(m_bitrateSum / static_cast<std::int64_t>(m_scanned));
        m_result.channels = m_result.first.channelMode == 3 ? 1 : 2;
        return std::move(m_result);
    }

private:
    // One attempt from position: position ends where the attempt stopped.
    void Attempt(std::uint64_t& position)
    {
        m_xingFrames.reset();
        m_scanned = 0;
        m_bitrateSum = 0;
        m_result.variableBitrate = false;
        m_result.totalSamples = 0;
        bool first = true;
        bool xingSeen = false;
        int previousBitrate = 0;
        std::uint64_t expected = position;  // where the next header follows the frame before
        for (;;) {
            if (m_source.Cancelled()) {
                m_result.cancelled = true;
                return;
            }
            const std::optional<std::uint64_t> found = Find(position, first);
            if (!found) return;
            position = *found;
            const std::optional<SIndexFrameHeader> header = ParseIndexFrameHeader(m_header);
            if (!header) {
                ++position;
                continue;
            }
            const auto length = static_cast<std::uint64_t>(header->frameLength);
            // A header found by searching stands only when its frame is
            // followed by a matching header or ends the audio.
            if ((first || position != expected) && !Confirmed(position + length, first ? SReference::Of(m_header) : m_reference)) {
                ++position;
                continue;
            }
            if (first && !xingSeen) {
                xingSeen = true;
                std::array<BYTE, kMaxFrameLength> bytes;
                if (m_cursor.Read(position, bytes.data(), length)) {
                    const SXing xing = XingOf(std::span(bytes.data(), length));
                    if (xing.found) {
                        m_xingFrames = xing.frames;
                        position += length;
                        expected = position;
                        continue;
                    }
                }
            }
            if (first) {
                m_reference = SReference::Of(m_header);
                first = false;
            } else if (header->bitrate != previousBitrate) {
                m_result.variableBitrate = true;
            }
            previousBitrate = header->bitrate;
            List(*header, position);
            position += length;
            expected = position;
            m_cursor.PrefetchTo(position + kPrefetchAhead);
        }
    }

    // The position of the next header from position that passes the sync
    // test: any sync word while first, else one that repeats the reference.
    std::optional<std::uint64_t> Find(std::uint64_t position, bool first)
    {
        // A header no frame can have is passed over here, not one candidate
        // at a time by the caller.
        const auto passes = [&](std::uint32_t h) { return first ? IsSync(h) && HasValidFields(h) : m_reference.Matches(h); };
        // A stream in step has the next header right here: no search.
        if (const std::optional<std::uint32_t> h = m_cursor.Header(position); h && passes(*h)) {
            m_header = *h;
            return position;
        }
        std::uint64_t searched = 0;
        for (;;) {
            const std::optional<std::uint64_t> candidate = m_cursor.NextFF(position, searched);
            if (!candidate) {
                if (searched > 0 && m_source.Cancelled()) m_result.cancelled = true;
                return std::nullopt;
            }
            const std::optional<std::uint32_t> h = m_cursor.Header(*candidate);
            if (!h) return std::nullopt;
            if (passes(*h)) {
                m_header = *h;
                return candidate;
            }
            position = *candidate + 1;
        }
    }

    // Whether the audio starts with a header that would be valid but for its
    // free-format bitrate index 0.
    bool StartsFreeFormat()
    {
        const std::optional<std::uint32_t> h = m_cursor.Header(m_range.audioStart);
        return h && IsSync(*h) && ((*h >> 12) & 15) == 0 && ParseIndexFrameHeader(*h | 1u << 12).has_value();
    }

    bool Confirmed(std::uint64_t next, const SReference& reference)
    {
        if (next == m_cursor.End()) return true;
        const std::optional<std::uint32_t> h = m_cursor.Header(next);
        return h && reference.Matches(*h) && ParseIndexFrameHeader(*h).has_value();
    }

    void List(const SIndexFrameHeader& header, std::uint64_t position)
    {
        if (m_result.positions.empty()) {
            m_result.first = header;
            m_result.singleChannel = header.channelMode == 3;
        }
        ++m_scanned;
        m_bitrateSum += header.bitrate / 1000;
        if (m_xingFrames && m_result.positions.size() >= static_cast<std::size_t>(*m_xingFrames)) return;
        MakeRoom(header, position);
        m_result.positions.push_back(static_cast<DWORD>(position));
        m_result.totalSamples += static_cast<std::uint64_t>(header.samplesPerFrame);
        m_result.lastFrameLength = static_cast<DWORD>(header.frameLength);
    }

    // Room for the frames still to come before the list is full, guessed
    // from the audio left and the bytes per frame so far (at the first frame
    // its length without padding, which no frame of a constant bitrate
    // undercuts), so that a long file's list is copied once at most: a list
    // that doubles holds three times its size while it copies.
    void MakeRoom(const SIndexFrameHeader& header, std::uint64_t position)
    {
        std::vector<DWORD>& list = m_result.positions;
        if (list.size() < list.capacity()) return;
        if (list.empty()) m_listStart = position;
        std::uint64_t room = 2 * list.size() + 1;
        if (m_range.audioEnd < kPositionLimit) {
            const int slot = header.layer == 1 ? 4 : 1;
            const auto firstLength = static_cast<std::uint64_t>(std::max(header.frameLength - header.padding * slot, 1));
            const std::uint64_t bytesPerFrame = list.empty() ? firstLength : std::max<std::uint64_t>((position - m_listStart) / list.size(), 1);
            room = list.size() + (m_cursor.End() - position) / bytesPerFrame + list.size() / 64 + 1;
            if (list.empty()) room = std::min(room, kFramesGuessedAtMost);
        }
        // The Xing count ends the list.
        if (m_xingFrames) room = std::min<std::uint64_t>(room, static_cast<std::uint64_t>(*m_xingFrames));
        list.reserve(static_cast<std::size_t>(std::max<std::uint64_t>(room, list.size() + 1)));
    }

    IIndexScanSource& m_source;
    CStreamCursor m_cursor;
    const SIndexScanRange m_range;
    SIndexScanResult m_result;
    SReference m_reference;
    std::uint32_t m_header = 0;            // the bytes of the last header found
    std::optional<std::int32_t> m_xingFrames;  // the leading Xing frame's count
    std::uint64_t m_scanned = 0;           // frames scanned, listed or beyond the Xing count
    std::int64_t m_bitrateSum = 0;         // kbit/s of every frame scanned
    std::uint64_t m_listStart = 0;         // position of the first listed frame
};

}  // namespace

SIndexScanResult ScanIndexFrames(IIndexScanSource& source, const SIndexScanRange& range)
{
    return CFrameScan(source, range).Run();
}

FrameIndexFormat IndexFormatOf(const SIndexScanResult& scan)
{
    FrameIndexFormat format;
    format.sampleRate = static_cast<DWORD>(scan.first.sampleRate);
    format.channels = static_cast<BYTE>(scan.channels);
    format.samplesPerFrame = static_cast<DWORD>(scan.first.samplesPerFrame);
    format.averageBytesPerSecond = static_cast<DWORD>(scan.meanBitrate / 8 * 1000);
    format.blockSize = static_cast<WORD>(scan.first.frameLength);
    // A constant bitrate keeps the first frame's length, padding or not.
    format.blockAlignment = scan.variableBitrate ? WORD{1} : format.blockSize;
    format.lastFrameLength = scan.lastFrameLength;
    return format;
}

SIndexScanRange ExamineAudioRange(const std::u16string& path)
{
    SIndexScanRange range;
    try {
        CMPAFileStream stream(path.c_str());
        range.audioEnd = stream.GetLength();
        const CMPATagList tags(stream);
        range.audioStart = tags.GetBegin();
        range.audioEnd = tags.GetEnd();
    } catch (...) {
        // A file the reader cannot size is scanned whole: the reader of the
        // pass reports what it cannot read.
        range = SIndexScanRange{};
        range.audioEnd = std::numeric_limits<std::uint64_t>::max();
    }
    try {
        const CMPAFileInfo info(path.c_str());
        range.firstFrame = info.GetFirstFrame().GetOffset();
        // The frame before the first two Layer III frames in a row, from the
        // second frame on, that agree in rate. Only such a pair that differs
        // makes the start inconsistent: the reader takes sync-like bytes after
        // a damaged header for frames of other layers, and their rates say
        // nothing of the audio's.
        std::unique_ptr<CMPAFrameInfo> owned;
        const CMPAFrameInfo* previous = &info.GetFirstFrame();
        for (int step = 1; step <= 10 && previous; ++step) {
            std::unique_ptr<CMPAFrameInfo> frame = info.FindFrame(CMPAFileInfo::Next, previous);
            if (step >= 2 && frame && frame->GetHeader().GetLayer() == CMPAHeader::Layer3 &&
                previous->GetHeader().GetLayer() == CMPAHeader::Layer3) {
                if (frame->GetHeader().GetSampleRate() == previous->GetHeader().GetSampleRate()) {
                    range.firstFrame = previous->GetOffset();
                    break;
                }
                range.startInconsistent = true;
            }
            owned = std::move(frame);
            previous = owned.get();
        }
    } catch (...) {
        // The reader's errors end the examination with what it found so far.
    }
    return range;
}

}  // namespace mevo
