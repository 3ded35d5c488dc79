/*
 * Describes the library's COM types as constant tables, which leave this file through one
 * accessor. The tables build on each other from the bottom up: enumeration values and method lists
 * first, then enumerations and interfaces, then coclasses, and finally the library record that
 * joins them. Interfaces refer to their base, and coclasses to their interfaces, by name string.
 * The compiler does not check those strings against the tables, so a renamed interface has to be
 * changed in each place.
 */
#include "module/type_library.h"

#include <mevoaudec/enums.h>
#include <mevoaudec/identifiers.h>

namespace {

using mevo::SCoclassDescription;
using mevo::SEnumDescription;
using mevo::SEnumValueDescription;
using mevo::SInterfaceDescription;
using mevo::SMethodDescription;

// Each row pairs the name as text with the constant from enums.h, so the numbers follow the
// header. A name paired with the wrong constant would still compile.
constexpr SEnumValueDescription kChnMixMode[] = {
    {"eChNormal", eChNormal}, {"eChOutLL", eChOutLL}, {"eChOutRR", eChOutRR}, {"eChOutMix", eChOutMix}};
// The converter's SetQuality and SetFilter descriptions refer to this enumeration for their
// values.
constexpr SEnumValueDescription kResampleQuality[] = {
    {"eResqFast", eResqFast}, {"eResqDefault", eResqDefault}, {"eResqMedium", eResqMedium}, {"eResqHigh", eResqHigh}};
// The fade descriptions below spell out linear=0 and exp=1 as plain text, which does not follow a
// change of these constants.
constexpr SEnumValueDescription kFadeType[] = {{"eFadeLinear", eFadeLinear}, {"eFadeExp", eFadeExp}};
constexpr SEnumValueDescription kWriteWAVMode[] = {{"eWriteWAVNone", eWriteWAVNone},
                                                  {"eWriteWAVNoVolume", eWriteWAVNoVolume},
                                                  {"eWriteWAVUseCurrVolume", eWriteWAVUseCurrVolume},
                                                  {"eWriteWAVUseMevoIniVolume", eWriteWAVUseMevoIniVolume}};
// A value added to the enum in the header does not appear here by itself; it needs a row of its
// own, as in the other value tables.
constexpr SEnumValueDescription kNormalizeAudioMode[] = {{"eNormalizeAudioMaxLevel", eNormalizeAudioMaxLevel},
                                                        {"eNormalizeAudioRMSLevel", eNormalizeAudioRMSLevel},
                                                        {"eNormalizeAudioBS1770_23", eNormalizeAudioBS1770_23}};

// Gives each value table its enumeration's name. The value arrays have to be defined above this
// point, and one that is not listed here does not reach the library description.
constexpr SEnumDescription kEnumerations[] = {
    {"eChnMixMode", kChnMixMode},     {"eResampleQuality", kResampleQuality},
    {"eFadeType", kFadeType},         {"eWriteWAVMode", kWriteWAVMode},
    {"eNormalizeAudioMode", kNormalizeAudioMode},
};

// Methods without a sentence of their own are described as "method <name>".
#define MEVO_METHOD(name) {#name, "method " #name}

// MEVO_METHOD turns the bare name into both texts: SetFile becomes {"SetFile", "method SetFile"}.
// The name is only turned into a string, so a misspelt method is not caught by the compiler.
constexpr SMethodDescription kIndexerMethods[] = {
    MEVO_METHOD(SetFile),        MEVO_METHOD(SetIndexFile),  MEVO_METHOD(StartIndexing),
    MEVO_METHOD(PauseIndexing),  MEVO_METHOD(CancelIndexing), MEVO_METHOD(GetProgress),
    MEVO_METHOD(GetFileDetails), MEVO_METHOD(CloseFile),
};

// SetIndexFile appears in the indexer's list as well; the lists are separate, so equal names in
// different interfaces do not clash.
constexpr SMethodDescription kDecoderMethods[] = {
    MEVO_METHOD(GetFormatInformation), MEVO_METHOD(SetInFormat), MEVO_METHOD(SetIndexFile),
    MEVO_METHOD(GetDuration),          MEVO_METHOD(GetOutFormat), MEVO_METHOD(Init),
    MEVO_METHOD(GetBufferSize),        MEVO_METHOD(Convert),      MEVO_METHOD(Close),
};

// These rows are written out because they carry sentences of their own. Both parts are separate
// literals, so a rename has to touch the name and the sentence. Adjacent literals are joined
// without a separator, which is why the broken lines end in a space before the closing quote.
constexpr SMethodDescription kConverterMethods[] = {
    {"SetQuality", "method SetQuality sets audio resampling quality (values from eResampleQuality enum)"},
    {"SetFilter",
     "method SetFilter turns on/off anti-aliasing filter (needed only when reducing sample rate) and filter "
     "quality (from eResampleQuality enum)"},
    {"SetFormats", "method SetFormats sets input/output audio formats for conversion"},
    {"InOutBufferSize",
     "method InOutBufferSize allows to know size of output buffer for converted audio data by input buffer size"},
    {"SetAudioDuration",
     "method SetAudioDuration sets duration (in seconds) of audio to be processed (needed for declicks and fades)"},
    {"SetDeclickSize", "method SetDeclickSize sets in/out declick size in audio samples"},
    {"SetDeclicks", "method SetDeclicks turns on/off in/out declicks"},
    {"SetFadeIn",
     "method SetFadeIn turns on FadeIn with specified duration, type (linear=0/exp=1) and start volume (gain)"},
    {"SetFadeIn_dB",
     "method SetFadeIn_dB turns on FadeIn with specified duration, type (linear=0/exp=1) and start volume (gain) "
     "in dB"},
    {"SetFadeOut",
     "method SetFadeOut turns on FadeOut with specified duration, type (linear=0/exp=1) and end volume (gain)"},
    {"SetFadeOut_dB",
     "method SetFadeOut_dB turns on FadeOut with specified duration, type (linear=0/exp=1) and end volume (gain) "
     "in dB"},
    {"SetVolume", "method SetVolume sets volume (gain), 1.0 means no volume change (default)"},
    {"SetVolume_dB", "method SetVolume_dB sets volume (gain) in decilbels, 0.0 means no volume change (default)"},
    {"SetVolumeLR", "method SetVolumeLR sets volume of left/right channels (for stereo output)"},
    {"SetVolumeLR_dB", "method SetVolumeLR_dB sets volume of left/right channels (for stereo output) in decibels"},
    {"SetVolumeLRMix", "method SetVolumeLRMix allows to mix output channels from input channels"},
    {"SetVolumeLRMix_dB",
     "method SetVolumeLRMix_dB allows to mix output channels from input channels (gain is set in dB)"},
    {"Reset", "method Reset must be called before each start of audio processing"},
    {"Convert",
     "method Convert converts audio data block from input format to output (as specified in SetFormat)"},
    {"Stop", "method Stop converts and returns last audio data"},
    {"SetDC",
     "method SetDC allows to compensate DC offset when converting or analyzing audio (dInDCL/R is 0 by default)"},
    {"Analyze", "method Analyze calculates statistics for audio data block (set dInDCL/R to 0 by default)"},
    {"AnalyzeFinish", "method AnalyzeFinish calculates statistics for last internal data block"},
    {"GetAudioStats", "method GetAudioStats returns calculated audio statistics"},
    {"GetDCNormStats", "method GetDCNormStats returns normalized DC offset statistics"},
    {"GetLevelStats", "method GetLevelStats returns calculated audio volume level statistics"},
    {"GetLevelStats_dB", "method GetLevelStats_dB returns calculated audio volume level statistics in dB"},
};
// Holds only what IMevoAudioConverter2 adds. The methods of IMevoAudioConverter are not repeated;
// they are reached through the base name in the interface table.
constexpr SMethodDescription kConverter2Methods[] = {
    {"SetVolumeMix", "method SetVolumeMix allows to mix output channels from input channels"},
    {"SetVolumeMix_dB", "method SetVolumeMix_dB allows to mix output channels from input channels"},
};
constexpr SMethodDescription kConverter3Methods[] = {
    {"SetResamplerLength", "method SetResamplerLength sets length of resampling filter"},
    {"SetResamplerRatio", "method SetResamplerRatio sets out/in frequency ratio without clearing signal history"},
};
// Both styles can be mixed in one table, since the macro expands to the same pair of strings as a
// written row.
constexpr SMethodDescription kConverter4Methods[] = {
    {"SetUseBS1770", "method SetUseBS1770 sets usage of BS1770 loudness calculator"},
    MEVO_METHOD(GetBS1770LoudnessCalculator),
};

// Property accessors are listed as ordinary methods under their put_ and get_ names, so a readable
// and writable property such as Level takes two rows.
constexpr SMethodDescription kNormalizerMethods[] = {
    MEVO_METHOD(GetSupportedExt),  MEVO_METHOD(SetFile),         MEVO_METHOD(GetAudioInfo),
    MEVO_METHOD(SetMevoIniFile),   MEVO_METHOD(GetMevoIniAudioVolume), MEVO_METHOD(put_MaxDataRate),
    MEVO_METHOD(get_MaxDataRate),  MEVO_METHOD(put_NormalizeMode), MEVO_METHOD(get_NormalizeMode),
    MEVO_METHOD(put_Level),        MEVO_METHOD(get_Level),       MEVO_METHOD(put_Level_dB),
    MEVO_METHOD(get_Level_dB),     MEVO_METHOD(Start),           MEVO_METHOD(GetProgress),
    MEVO_METHOD(GetOutVolume),     MEVO_METHOD(GetAudioConverter), MEVO_METHOD(Stop),
    MEVO_METHOD(Close),            MEVO_METHOD(SetWriteOutWAV),  MEVO_METHOD(put_WAVDataRate),
    MEVO_METHOD(get_WAVDataRate),
};
// Each later normaliser interface adds a single method, but still has a table of its own because
// an interface row takes an array.
constexpr SMethodDescription kNormalizer2Methods[] = {MEVO_METHOD(CheckVideoForWAV)};
constexpr SMethodDescription kNormalizer3Methods[] = {MEVO_METHOD(SetMevoIniAudioVolume)};
constexpr SMethodDescription kNormalizer4Methods[] = {MEVO_METHOD(GetBS1770LoudnessCalculator)};
constexpr SMethodDescription kNormalizer5Methods[] = {MEVO_METHOD(IsFileNormalized)};

#undef MEVO_METHOD

// Derives the name, the IID symbol and the help text from one identifier.
// MEVO_INTERFACE(IMevoAudioConverter2, IMevoAudioConverter, kConverter2Methods) gives
// "IMevoAudioConverter2", IID_IMevoAudioConverter2, "IMevoAudioConverter", "IMevoAudioConverter2
// Interface" and the method table. A wrong interface name fails to compile for want of its IID,
// but a wrong base name does not, as it is only made into a string.
#define MEVO_INTERFACE(name, base, methods) {#name, IID_##name, #base, #name " Interface", methods}

// Every base other than IUnknown stands in a row above the interface derived from it. A new
// version goes after its predecessor and names that as its base, continuing the chain.
const SInterfaceDescription kInterfaces[] = {
    MEVO_INTERFACE(IMevoAudioIndexer, IUnknown, kIndexerMethods),
    MEVO_INTERFACE(IMevoAudioDecoder, IUnknown, kDecoderMethods),
    MEVO_INTERFACE(IMevoAudioConverter, IUnknown, kConverterMethods),
    MEVO_INTERFACE(IMevoAudioConverter2, IMevoAudioConverter, kConverter2Methods),
    MEVO_INTERFACE(IMevoAudioConverter3, IMevoAudioConverter2, kConverter3Methods),
    MEVO_INTERFACE(IMevoAudioConverter4, IMevoAudioConverter3, kConverter4Methods),
    MEVO_INTERFACE(IMevoAudioNormalizer, IUnknown, kNormalizerMethods),
    MEVO_INTERFACE(IMevoAudioNormalizer2, IMevoAudioNormalizer, kNormalizer2Methods),
    MEVO_INTERFACE(IMevoAudioNormalizer3, IMevoAudioNormalizer2, kNormalizer3Methods),
    MEVO_INTERFACE(IMevoAudioNormalizer4, IMevoAudioNormalizer3, kNormalizer4Methods),
    MEVO_INTERFACE(IMevoAudioNormalizer5, IMevoAudioNormalizer4, kNormalizer5Methods),
};

#undef MEVO_INTERFACE

// The names have to match the first column of kInterfaces letter for letter.
constexpr const char* kIndexerInterfaces[] = {"IMevoAudioIndexer"};
constexpr const char* kDecoderInterfaces[] = {"IMevoAudioDecoder"};
// Lists every version of the interface, not just the newest, so a new version needs an entry here
// besides its row in kInterfaces.
constexpr const char* kConverterInterfaces[] = {"IMevoAudioConverter", "IMevoAudioConverter2", "IMevoAudioConverter3",
                                                "IMevoAudioConverter4"};
constexpr const char* kNormalizerInterfaces[] = {"IMevoAudioNormalizer", "IMevoAudioNormalizer2",
                                                 "IMevoAudioNormalizer3", "IMevoAudioNormalizer4",
                                                 "IMevoAudioNormalizer5"};

// Joins each class name and CLSID with its help text and the interface list above. The CLSID
// symbols for the indexer, decoder and converter are the same ones the module's class table uses,
// so both describe the same classes.
const SCoclassDescription kCoclasses[] = {
    {"MevoAudioIndexer", CLSID_MevoAudioIndexer, "MevoAudioIndexer Class", kIndexerInterfaces},
    {"MevoAudioDecoder", CLSID_MevoAudioDecoder, "MevoAudioDecoder Class", kDecoderInterfaces},
    {"MevoAudioConverter", CLSID_MevoAudioConverter, "MevoAudioConverter Class", kConverterInterfaces},
    {"MevoAudioNormalizer", CLSID_MevoAudioNormalizer, "MevoAudioNormalizer Class", kNormalizerInterfaces},
};

// The version is given twice, as the numbers 1 and 0 and as "1.0" inside the help text; the two
// have to be changed together.
const mevo::STypeLibraryDescription kLibrary = {
    "MevoAuDecLib", LIBID_MevoAuDecLib, 1, 0, "MevoAuDec 1.0 Type Library", kEnumerations, kInterfaces, kCoclasses,
};

}  // namespace

// The record has static storage, so the module description can keep the address it takes from this
// reference.
const mevo::STypeLibraryDescription& MevoAuDecTypeLibrary() { return kLibrary; }
