// The frame index file of an MPEG audio source: the byte position of every
// frame, the few format values a decoder needs, and the source's size and
// last-write time, so that an index of a source changed since is refused.
// All integers little-endian, packed; 51 + 4 x N bytes for N frames:
//   0 "MVIX"  4 version 256  8 source size (64)  16 source FILETIME (64)
//   24 tag 0x55 (16)  26 rate  30 channels (8)  31 samples per frame
//   35 average bytes/s  39 block alignment (16)  41 block size (16)
//   43 last frame length  47 frame count N  51 N frame positions
#pragma once

#include <mevoaudec/types.h>

#include "platform/file.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mevo {

// The format values of an index, as the first listed frame gives them.
struct FrameIndexFormat {
    DWORD sampleRate = 0;             // Hz
    BYTE channels = 0;                // 1 for single channel mode, else 2
    DWORD samplesPerFrame = 0;        // 384, 1152 or 576
    DWORD averageBytesPerSecond = 0;  // (mean kbit/s / 8) x 1000
    WORD blockAlignment = 0;          // 1 when the bitrate varies, else the first frame's length
    WORD blockSize = 0;               // bytes of the first listed frame
    DWORD lastFrameLength = 0;        // bytes of the last listed frame
};

class CFrameIndexFile {
public:
    // Loads the index at indexPath of the source at sourcePath, testing its
    // fields in file order; a field the file does not hold whole fails as a
    // short read would. On failure the object keeps what it held. Results:
    //   S_OK;
    //   HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND): either path does not exist;
    //   HRESULT_FROM_WIN32(ERROR_OPEN_FAILED): either cannot be opened (a
    //     directory included);
    //   HRESULT_FROM_WIN32(ERROR_INVALID_DATA): magic, version, format tag,
    //     sample rate below 8000, a zero samples per frame, average byte
    //     rate, block alignment, block size or frame count, or a position
    //     below the one before it;
    //   E_FAIL: the file ends inside a field, the source's size or last-write
    //     time differs from the recorded ones, or the channel count is 0.
    // Bytes after the last position are not read.
    HRESULT Read(const std::string& indexPath, const std::string& sourcePath);

    const FrameIndexFormat& Format() const { return m_format; }
    // Absolute byte positions of the frames in the source, non-decreasing;
    // empty until a Read succeeds.
    const std::vector<DWORD>& Positions() const { return m_positions; }

    // Writes the index of frameCount frames at positions for the source at
    // sourcePath, as scanStart described it when its scan began: its size and
    // last-write time are recorded, and with its device and inode they must
    // still hold.
    // The file appears whole or not at all: an older index at indexPath stays
    // as it was when writing fails. Results:
    //   S_OK;
    //   S_FALSE: nothing to write (no frame, no positions, an empty source);
    //   HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE): the source has 4 GiB or
    //     more, beyond the 32-bit positions;
    //   HRESULT_FROM_WIN32(ERROR_FILE_INVALID): the source is no longer the
    //     file scanned (other size, time, device or inode);
    //   HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION): indexPath names the
    //     source itself, also through a link;
    //   else the Win32 error of examining the source or of creating or
    //     writing the index.
    static HRESULT Write(const std::string& indexPath, const std::string& sourcePath,
                         const FileInformation& scanStart, const FrameIndexFormat& format, DWORD frameCount,
                         const DWORD* positions);

private:
    FrameIndexFormat m_format;
    std::vector<DWORD> m_positions;
};

}  // namespace mevo
