// Copies of an encoder's file tagged by real taggers. A tagger only adds
// tags before and after the encoder's bytes, which stay as they were, so
// the copy's audio is the original's shifted by its leading tags.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace mevo::test {

struct STagger {
    const char* name;
    const char* tool;     // the program, or "mutagen" for mutagen's Python module
    const char* command;  // tags {out}; {python} stands for a Python with mutagen
};

// Every tagger by name:
//   id3v2_v23             id3v2, ID3v2.3 only
//   id3v2_v23_and_v1      id3v2, ID3v2.3 and ID3v1
//   eyed3_v24_and_v1      eyeD3, ID3v2.4 and ID3v1.1
//   eyed3_cover           eyeD3, ID3v2.4 with a front cover of over 16 KiB
//   mutagen_v23           mutagen, ID3v2.3 with a UTF-16 title and padding
//   mutagen_v23_unpadded  mutagen, ID3v2.3 ending in a one-letter UTF-16
//                         title: its byte-order mark FF FE, the letter and the
//                         terminator stand right before the audio and read
//                         as a Layer I header
//   mutagen_v24_ape       mutagen, ID3v2.4 with 3000 bytes of padding, and an
//                         APEv2 tag after the audio with a text item and a
//                         binary item holding two frames' worth of sync-like
//                         bytes (FF FB 90 00, 417 bytes apart)
std::span<const STagger> Taggers();
const STagger& Tagger(std::string_view name);

// What the tagger needs and is not installed, or empty.
std::string MissingTagger(const STagger& tagger);

// A copy of file tagged by tagger, made once per file and tagger beside
// ToolMade's files; empty when tagging fails.
std::filesystem::path TaggedCopy(const std::filesystem::path& file, const STagger& tagger);

}  // namespace mevo::test

// Skips the test, naming what is missing, when the tagger cannot run.
#define MEVO_SKIP_WITHOUT_TAGGER(tagger)                                                     \
    do {                                                                                     \
        const std::string missingTagger = ::mevo::test::MissingTagger(tagger);               \
        if (!missingTagger.empty()) GTEST_SKIP() << missingTagger << " is not installed";    \
    } while (false)
