// The ADPCM drivers live in a module of their own, libmevoadpcm.so beside
// this library, loaded the first time the codec manager is asked for an
// ADPCM tag: libavcodec beneath them, with the libraries it loads in turn,
// takes a process tens of milliseconds to load, which hosts that never
// decode ADPCM (an indexer's, say) should not pay at their start.
#include "platform/codec/codec_drivers.h"
#include "platform/debug.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>

namespace mevo {
namespace {

using AdpcmDriverEntry = const ICodecDriver* (*)(WORD tag);

constexpr const char* kModuleFile = "libmevoadpcm.so";

// Any object of this library tells the loader which file the library is.
const char kHere = 0;

AdpcmDriverEntry LoadModule()
{
    Dl_info library{};
    if (!::dladdr(&kHere, &library) || !library.dli_fname) return nullptr;
    const std::string path = (std::filesystem::path(library.dli_fname).parent_path() / kModuleFile).string();
    // Never closed: its drivers and their conversions may be used until the process ends.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        DebugPrint(std::string("codec manager: the ADPCM driver module cannot be loaded: ") + ::dlerror());
        return nullptr;
    }
    return reinterpret_cast<AdpcmDriverEntry>(::dlsym(module, "MevoAdpcmDriver"));
}

}  // namespace

const ICodecDriver* AdpcmDriver(WORD tag)
{
    if (tag != WAVE_FORMAT_ADPCM && tag != WAVE_FORMAT_IMA_ADPCM) return nullptr;
    static const AdpcmDriverEntry entry = LoadModule();
    return entry ? entry(tag) : nullptr;
}

}  // namespace mevo
