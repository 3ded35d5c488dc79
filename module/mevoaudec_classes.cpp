#include "module/mevoaudec_classes.h"

#include "converter/audio_converter.h"
#include "decoder/mevo_audio_decoder.h"
#include "indexer/mevo_audio_indexer.h"

namespace {

using mevo::CreateComObject;
using mevo::ThreadingModel;

// Each class of the library joins the table once it exists, in this order:
// converter, decoder, indexer, normaliser. Its registry entries follow from
// the row; tests/module/module_test.cpp lists them for every class.
const mevo::SClassDescription kClasses[] = {
    {"MevoAudioConverter", CLSID_MevoAudioConverter, ThreadingModel::Both, false,
     &CreateComObject<CMevoAudioConverter>},
    {"MevoAudioDecoder", CLSID_MevoAudioDecoder, ThreadingModel::Free, true, &CreateComObject<CMevoAudioDecoder>},
    {"MevoAudioIndexer", CLSID_MevoAudioIndexer, ThreadingModel::Free, true, &CreateComObject<CMevoAudioIndexer>},
};

}  // namespace

std::span<const mevo::SClassDescription> MevoAuDecClasses() { return kClasses; }
