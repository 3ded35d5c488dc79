// The header the WAV writer puts in front of the sample data: RIFF/WAVE,
// the caller's format record as its fmt chunk, a fact chunk for formats
// other than PCM, and the data chunk's header. Outputs that can seek back
// reserve a JUNK chunk after the RIFF header that becomes ds64 (and the file
// RF64) when the sizes outgrow 32 bits; every reader skips JUNK.
#pragma once

#include <mevoaudec/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mevo::components {

// A format the writer takes: the record as given (16 bytes, or 18 plus
// cbSize), its frame size and whether its samples are PCM.
struct SWriterFormat {
    std::vector<BYTE> record;
    WORD blockAlign = 0;
    bool pcm = false;
};

// The record of a linear format (PCM up to 32 bits, float 32 or 64, A-law,
// mu-law; plain or extensible with their standard subformat), or nullopt
// with why in why.
std::optional<SWriterFormat> AcceptWriterFormat(const BYTE* record, std::size_t size, std::string& why);

// The header for dataBytes bytes of samples; with no count the sizes stay
// open (0xFFFFFFFF), as streaming readers expect. Its length depends only
// on the format and reserveDs64. Data of odd length is followed by one pad
// byte, which the RIFF size counts.
std::vector<BYTE> WavHeader(const SWriterFormat& format, bool reserveDs64, std::optional<std::uint64_t> dataBytes);

}  // namespace mevo::components
