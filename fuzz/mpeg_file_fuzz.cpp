// Arbitrary bytes as an MPEG audio file: examining it and walking its frames
// must end in a result or one of the reader's errors.
#include "fuzz/input_file.h"
#include "mpeg/mpa_exception.h"
#include "mpeg/mpa_file_info.h"
#include "mpeg/tags/music_match_tag.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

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
    const std::u16string& path = mevo::fuzz::WriteInput("mpeg_file_fuzz", data, size);
    try {
        const mevo::CMPAFileInfo info(path.c_str());
        WalkFrames(info);
    } catch (const mevo::CMPAException& e) {
        // Building the text reads every part of the error.
        if (!e.GetErrorText()) std::abort();
    }
    return 0;
}
