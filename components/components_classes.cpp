#include "components/components_classes.h"

#include "components/loudness_meter.h"
#include "components/media_file_parser.h"
#include "components/wav_file_writer.h"

namespace {

using mevo::CreateComObject;
using mevo::ThreadingModel;

// Every component guards its own state, so all may be called from any thread.
const mevo::SClassDescription kClasses[] = {
    {"MevoMediaFileParser", CLSID_MevoMediaFileParser, ThreadingModel::Both, false, &CreateComObject<CMediaFileParser>},
    {"MevoLoudnessMeter", CLSID_MevoLoudnessMeter, ThreadingModel::Both, false, &CreateComObject<CLoudnessMeter>},
    {"MevoWavFileWriter", CLSID_MevoWavFileWriter, ThreadingModel::Both, false, &CreateComObject<CWavFileWriter>},
};

}  // namespace

std::span<const mevo::SClassDescription> MevoComponentsClasses() { return kClasses; }
