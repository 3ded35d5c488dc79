// Arbitrary bytes as an MPEG audio file: examining it and walking its frames
// must end in a result or one of the reader's errors.
#include <mevoaudec/bstr.h>

#include "mpeg/mpa_exception.h"
#include "mpeg/mpa_file_info.h"
#include "mpeg/music_match_tag.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// One file per fuzzing process, rewritten for every input.
const std::u16string& InputPath()
{
    static const std::u16string path = [] {
        const char* dir = std::getenv("TMPDIR");
        std::string name = std::string(dir && *dir ? dir : "/tmp") + "/mpeg_file_fuzz." + std::to_string(::getpid());
        std::atexit([] { std::remove(mevo::Utf16ToUtf8(InputPath()).c_str()); });
        return mevo::Utf8ToUtf16(name);
    }();
    return path;
}

void WriteInput(const std::uint8_t* data, std::size_t size)
{
    FILE* file = std::fopen(mevo::Utf16ToUtf8(InputPath()).c_str(), "wb");
    if (!file) std::abort();
    if (size && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
}

// Every kind from the frames found, as far as a walk goes; bounded so that
// each input stays quick.
void WalkFrames(const mevo::CMPAFileInfo& info)
{
    using Kind = mevo::CMPAFileInfo::EFrameKind;
    constexpr int kMaxSteps = 16;
    std::unique_ptr<mevo::CMPAFrameInfo> frame = info.FindFrame(Kind::First);
    for (int i = 0; frame && !frame->IsLast() && i < kMaxSteps; ++i) frame = info.FindFrame(Kind::Next, frame.get());
    frame = info.FindFrame(Kind::Last);
    for (int i = 0; frame && i < kMaxSteps; ++i) frame = info.FindFrame(Kind::Previous, frame.get());
    frame = info.FindFrame(Kind::Resync, nullptr, info.GetFirstFrame().GetEnd());
    frame = info.FindFrame(Kind::Next, &info.GetFirstFrame());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    WriteInput(data, size);
    try {
        const mevo::CMPAFileInfo info(InputPath().c_str());
        WalkFrames(info);
    } catch (const mevo::CMPAException& e) {
        // Building the text reads every part of the error.
        if (!e.GetErrorText()) std::abort();
    } catch (const mevo::CMusicMatchTagError&) {
    }
    return 0;
}
