/*
 * Makes tagged copies of an audio file by running real taggers through the shell, one fixed
 * command per table row. A test picks a row by name, asks MissingTagger whether it can run, and
 * then calls TaggedCopy, which does not check again. TaggedCopy fills in {python} itself and
 * passes {out} on to ToolMade.
 */
#include "tagged_copies.h"

#include "mpeg_test_files.h"

#include <algorithm>
#include <stdexcept>

namespace mevo::test {
namespace {

// The cover row builds its picture in the shell: four octal escapes give FF D8 FF E0, the start of
// a JPEG, and 20000 zero bytes follow, 20004 in all.
const STagger kTaggers[] = {
    {"id3v2_v23", "id3v2", "id3v2 -2 -t Title -a Artist {out}"},
    {"id3v2_v23_and_v1", "id3v2", "id3v2 -a Artist -t Title {out}"},
    {"eyed3_v24_and_v1", "eyeD3", "eyeD3 --quiet --v2 -t Title {out} && eyeD3 --quiet --v1 -t Title -n 3 {out}"},
    {"eyed3_cover", "eyeD3",
     "(printf '\\377\\330\\377\\340'; head -c 20000 /dev/zero) > {out}.jpg && "
     "eyeD3 --quiet --add-image {out}.jpg:FRONT_COVER {out}"},
    // mutagen writes ID3v2.3 text as UTF-16 with a byte-order mark.
    {"mutagen_v23", "mutagen",
     "{python} -c \"from mutagen.id3 import ID3, TIT2; t = ID3(); t.add(TIT2(encoding=3, text='T')); "
     "t.save({out}, v2_version=3)\""},
    {"mutagen_v23_unpadded", "mutagen",
     "{python} -c \"from mutagen.id3 import ID3, TIT2; t = ID3(); t.add(TIT2(encoding=3, text='T')); "
     "t.save({out}, v2_version=3, padding=lambda info: 0)\""},
    {"mutagen_v24_ape", "mutagen",
     "{python} -c \"from mutagen.id3 import ID3, TIT2; from mutagen.apev2 import APEv2, APEValue, BINARY; "
     "t = ID3(); t.add(TIT2(encoding=3, text='Title')); t.save({out}, padding=lambda info: 3000); "
     "frame = b'\\xff\\xfb\\x90\\x00' + bytes(413); a = APEv2(); a['Title'] = 'T'; "
     "a['Cover Art (Front)'] = APEValue(b'cover.jpg\\x00' + 2 * frame, BINARY); a.save({out})\""},
};

}  // namespace

std::span<const STagger> Taggers() { return kTaggers; }

const STagger& Tagger(std::string_view name)
{
    const auto it = std::find_if(std::begin(kTaggers), std::end(kTaggers),
                                 [&](const STagger& t) { return name == t.name; });
    if (it == std::end(kTaggers)) throw std::invalid_argument("no tagger " + std::string(name));
    return *it;
}

std::string MissingTagger(const STagger& tagger)
{
    // mutagen is a Python module, not a program, so it is looked for through an interpreter.
    if (std::string_view(tagger.tool) != "mutagen") return MissingTool({tagger.tool});
    return PythonWithMutagen().empty() ? "python3-mutagen" : "";
}

std::filesystem::path TaggedCopy(const std::filesystem::path& file, const STagger& tagger)
{
    std::string command = tagger.command;
    // Only the first {python} is replaced; 8 is its length.
    if (const auto at = command.find("{python}"); at != std::string::npos) command.replace(at, 8, PythonWithMutagen());
    // For example, a.mp3 tagged by eyed3_cover becomes a.eyed3_cover.mp3, so the copies of one
    // file do not collide.
    const std::string name = file.stem().string() + "." + tagger.name + file.extension().string();
    return ToolMade(name, "cp '" + file.string() + "' {out} && " + command);
}

}  // namespace mevo::test
