// Every public interface keeps its methods in the slots hosts and components
// were built against: a method added, moved or removed in a header, or a
// virtual destructor, shifts every slot after it and breaks binary callers.
#include <mevoaudec/mevoaudec.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The vtable slot a pointer to a virtual member function names, on the
// Itanium C++ ABI that GCC and clang follow on Linux: the pointer holds the
// slot's byte offset, plus 1 on x86 (on ARM the flag is in the adjustment).
template <class Method>
std::size_t SlotOf(Method method)
{
    // In this ABI a pointer to a member function is two machine words: the first identifies the
    // function, the second adjusts the object pointer. The build stops here on a target with
    // another layout, where the arithmetic below would give meaningless slots.
    static_assert(sizeof(Method) == 2 * sizeof(std::uintptr_t));
    // words[0] holds the function address or the vtable offset, and words[1] the adjustment. Which
    // of them carries the virtual flag depends on the processor.
    std::uintptr_t words[2];
    // The language has no cast from a member pointer to an integer, so the bytes are copied out.
    // Nothing is called and no object is needed, which lets purely abstract interfaces be examined
    // without an implementation.
    std::memcpy(words, &method, sizeof words);
#if defined(__arm__) || defined(__aarch64__)
    // ARM code addresses may use their lowest bit themselves, so the flag sits in the lowest bit
    // of the adjustment. A method that is no longer virtual leaves that bit clear and is reported
    // here.
    EXPECT_EQ(words[1] & 1, 1u) << "not a virtual method";
    // The first word is the plain byte offset on ARM. With 8-byte pointers an offset of 24 is slot
    // 3.
    return words[0] / sizeof(void*);
#else
    // A virtual method stores its offset plus 1. Offsets are multiples of the pointer size, so the
    // remainder must be exactly 1, while the address of an ordinary function is normally even.
    EXPECT_EQ(words[0] % sizeof(void*), 1u) << "not a virtual method";
    // The flag is taken off before dividing. With 8-byte pointers the fourth method has offset 24,
    // is stored as 25 and gives (25 - 1) / 8 = 3.
    return (words[0] - 1) / sizeof(void*);
#endif
}

// Each method has its own pointer type, so they cannot share an array and are passed as a
// parameter pack. The list must follow the declaration order in the header, since the test expects
// rising slots.
template <class... Method>
std::vector<std::size_t> Slots(Method... methods)
{
    // The pack expands inside braces, which keeps the results in argument order.
    return {SlotOf(methods)...};
}

// One row of expectations per interface. The slots come from the compiled headers, while the
// starting slot is written by hand, so a change in a base interface cannot quietly move the
// expectation along with it.
struct SInterfaceSlots {
    // Used only in the failure message, to tell which row is wrong.
    const char* name;
    // The methods of IUnknown take slots 0 to 2, so an interface derived directly from it starts
    // at 3. Further down a chain the bases add up: IMevoAudioConverter has 27 methods in slots 3
    // to 29, so IMevoAudioConverter2 starts at 30 and, with its two methods, puts
    // IMevoAudioConverter3 at 32.
    std::size_t first;               // slot of its first own method: its bases' come before
    // Inherited methods are left out, because the base interface's own row covers them.
    std::vector<std::size_t> slots;  // of its own methods, in declaration order
};

// Only what is listed gets compared, so a new interface or method needs an entry here. Extending a
// published interface means deriving a new one, as the numbered versions do: a method appended to
// a base pushes the derived interface's slots up, and that row then fails.
TEST(InterfaceSlots, EveryMethodKeepsItsPosition)
{
    // The cast on QueryInterface selects the function by its exact signature, which a plain
    // address could not do if the name had overloads. The Reserved methods are listed like any
    // others because they hold places in the table: four of them come before
    // IMediaFileParser::Open and put it in slot 7.
    const SInterfaceSlots interfaces[] = {
        {"IUnknown", 0,
         Slots(static_cast<HRESULT (IUnknown::*)(REFIID, void**)>(&IUnknown::QueryInterface), &IUnknown::AddRef,
               &IUnknown::Release)},
        {"IClassFactory", 3, Slots(&IClassFactory::CreateInstance, &IClassFactory::LockServer)},
        {"IMarshal", 3,
         Slots(&IMarshal::GetUnmarshalClass, &IMarshal::GetMarshalSizeMax, &IMarshal::MarshalInterface,
               &IMarshal::UnmarshalInterface, &IMarshal::ReleaseMarshalData, &IMarshal::DisconnectObject)},
        {"IErrorInfo", 3,
         Slots(&IErrorInfo::GetGUID, &IErrorInfo::GetSource, &IErrorInfo::GetDescription, &IErrorInfo::GetHelpFile,
               &IErrorInfo::GetHelpContext)},
        {"ICreateErrorInfo", 3,
         Slots(&ICreateErrorInfo::SetGUID, &ICreateErrorInfo::SetSource, &ICreateErrorInfo::SetDescription,
               &ICreateErrorInfo::SetHelpFile, &ICreateErrorInfo::SetHelpContext)},
        {"ISupportErrorInfo", 3, Slots(&ISupportErrorInfo::InterfaceSupportsErrorInfo)},
        {"IMevoAudioConverter", 3,
         Slots(&IMevoAudioConverter::SetQuality, &IMevoAudioConverter::SetFilter, &IMevoAudioConverter::SetFormats,
               &IMevoAudioConverter::InOutBufferSize, &IMevoAudioConverter::SetAudioDuration,
               &IMevoAudioConverter::SetDeclickSize, &IMevoAudioConverter::SetDeclicks, &IMevoAudioConverter::SetFadeIn,
               &IMevoAudioConverter::SetFadeIn_dB, &IMevoAudioConverter::SetFadeOut,
               &IMevoAudioConverter::SetFadeOut_dB, &IMevoAudioConverter::SetVolume, &IMevoAudioConverter::SetVolume_dB,
               &IMevoAudioConverter::SetVolumeLR, &IMevoAudioConverter::SetVolumeLR_dB,
               &IMevoAudioConverter::SetVolumeLRMix, &IMevoAudioConverter::SetVolumeLRMix_dB,
               &IMevoAudioConverter::Reset, &IMevoAudioConverter::Convert, &IMevoAudioConverter::Stop,
               &IMevoAudioConverter::SetDC, &IMevoAudioConverter::Analyze, &IMevoAudioConverter::AnalyzeFinish,
               &IMevoAudioConverter::GetAudioStats, &IMevoAudioConverter::GetDCNormStats,
               &IMevoAudioConverter::GetLevelStats, &IMevoAudioConverter::GetLevelStats_dB)},
        {"IMevoAudioConverter2", 30,
         Slots(&IMevoAudioConverter2::SetVolumeMix, &IMevoAudioConverter2::SetVolumeMix_dB)},
        {"IMevoAudioConverter3", 32,
         Slots(&IMevoAudioConverter3::SetResamplerLength, &IMevoAudioConverter3::SetResamplerRatio)},
        {"IMevoAudioConverter4", 34,
         Slots(&IMevoAudioConverter4::SetUseBS1770, &IMevoAudioConverter4::GetBS1770LoudnessCalculator)},
        {"IMevoAudioDecoder", 3,
         Slots(&IMevoAudioDecoder::GetFormatInformation, &IMevoAudioDecoder::SetInFormat,
               &IMevoAudioDecoder::SetIndexFile, &IMevoAudioDecoder::GetDuration, &IMevoAudioDecoder::GetOutFormat,
               &IMevoAudioDecoder::Init, &IMevoAudioDecoder::GetBufferSize, &IMevoAudioDecoder::Convert,
               &IMevoAudioDecoder::Close)},
        {"IMevoAudioIndexer", 3,
         Slots(&IMevoAudioIndexer::SetFile, &IMevoAudioIndexer::SetIndexFile, &IMevoAudioIndexer::StartIndexing,
               &IMevoAudioIndexer::PauseIndexing, &IMevoAudioIndexer::CancelIndexing, &IMevoAudioIndexer::GetProgress,
               &IMevoAudioIndexer::GetFileDetails, &IMevoAudioIndexer::CloseFile)},
        {"IMevoAudioNormalizer", 3,
         Slots(&IMevoAudioNormalizer::GetSupportedExt, &IMevoAudioNormalizer::SetFile,
               &IMevoAudioNormalizer::GetAudioInfo, &IMevoAudioNormalizer::SetMevoIniFile,
               &IMevoAudioNormalizer::GetMevoIniAudioVolume, &IMevoAudioNormalizer::put_MaxDataRate,
               &IMevoAudioNormalizer::get_MaxDataRate, &IMevoAudioNormalizer::put_NormalizeMode,
               &IMevoAudioNormalizer::get_NormalizeMode, &IMevoAudioNormalizer::put_Level,
               &IMevoAudioNormalizer::get_Level, &IMevoAudioNormalizer::put_Level_dB,
               &IMevoAudioNormalizer::get_Level_dB, &IMevoAudioNormalizer::Start, &IMevoAudioNormalizer::GetProgress,
               &IMevoAudioNormalizer::GetOutVolume, &IMevoAudioNormalizer::GetAudioConverter,
               &IMevoAudioNormalizer::Stop, &IMevoAudioNormalizer::Close, &IMevoAudioNormalizer::SetWriteOutWAV,
               &IMevoAudioNormalizer::put_WAVDataRate, &IMevoAudioNormalizer::get_WAVDataRate)},
        {"IMevoAudioNormalizer2", 25, Slots(&IMevoAudioNormalizer2::CheckVideoForWAV)},
        {"IMevoAudioNormalizer3", 26, Slots(&IMevoAudioNormalizer3::SetMevoIniAudioVolume)},
        {"IMevoAudioNormalizer4", 27, Slots(&IMevoAudioNormalizer4::GetBS1770LoudnessCalculator)},
        {"IMevoAudioNormalizer5", 28, Slots(&IMevoAudioNormalizer5::IsFileNormalized)},
        {"IMediaFileParser", 3,
         Slots(&IMediaFileParser::Reserved1, &IMediaFileParser::Reserved2, &IMediaFileParser::Reserved3,
               &IMediaFileParser::Reserved4, &IMediaFileParser::Open, &IMediaFileParser::Reserved5,
               &IMediaFileParser::GetDecodedStreamCount, &IMediaFileParser::GetStreamCount,
               &IMediaFileParser::GetStreamHeader, &IMediaFileParser::Reserved6, &IMediaFileParser::Reserved7,
               &IMediaFileParser::GetChunkCount, &IMediaFileParser::GetCodedChunk, &IMediaFileParser::GetChunk,
               &IMediaFileParser::Reserved8, &IMediaFileParser::GetStreamFormat, &IMediaFileParser::Reserved9,
               &IMediaFileParser::Reserved10, &IMediaFileParser::Reserved11, &IMediaFileParser::Reserved12,
               &IMediaFileParser::Reserved13, &IMediaFileParser::OpenAudioStream)},
        {"IMediaChunkTable", 3, Slots(&IMediaChunkTable::Reserved1, &IMediaChunkTable::FillChunkTable)},
        {"IMediaChunkDecoder", 3,
         Slots(&IMediaChunkDecoder::GetPcmFormat, &IMediaChunkDecoder::Reserved1,
               &IMediaChunkDecoder::GetMaxDecodedSize, &IMediaChunkDecoder::Reserved2, &IMediaChunkDecoder::Reserved3,
               &IMediaChunkDecoder::DecodeChunk)},
        {"IMediaDataExtent", 3, Slots(&IMediaDataExtent::GetDataExtent)},
        {"ILoudnessMeter", 3,
         Slots(&ILoudnessMeter::Initialize, &ILoudnessMeter::Reserved1, &ILoudnessMeter::AddFrames,
               &ILoudnessMeter::GetLoudness)},
        {"IWavFileWriter", 3,
         Slots(&IWavFileWriter::SetDataRate, &IWavFileWriter::Reserved1, &IWavFileWriter::Open, &IWavFileWriter::Write,
               &IWavFileWriter::Close)},
        {"IWavDescriptorTarget", 3, Slots(&IWavDescriptorTarget::OpenDescriptor)},
    };
    // The k-th own method must sit exactly k slots after the first. For IMevoAudioConverter3,
    // SetResamplerRatio has k = 1 and must be in slot 32 + 1 = 33. The message counts methods from
    // 1, so it would be called method 2.
    for (const SInterfaceSlots& i : interfaces)
        for (std::size_t k = 0; k < i.slots.size(); ++k)
            EXPECT_EQ(i.slots[k], i.first + k) << i.name << ", method " << k + 1;
}

// Pins the same slots a second time, now with literal positions. If a header and its list in the
// test above were reordered together, that test would still pass and this one would fail. Removing
// a Reserved method, which looks harmless, would shift the methods after it and fail here too.
TEST(InterfaceSlots, TheOutsideComponentsPositionsAreThoseTheLibraryCalls)
{
    // Positions count from 1 after the three of IUnknown.
    const std::pair<std::size_t, std::size_t> calls[] = {
        {SlotOf(&IMediaFileParser::Open), 5},
        {SlotOf(&IMediaFileParser::GetDecodedStreamCount), 7},
        {SlotOf(&IMediaFileParser::GetStreamCount), 8},
        {SlotOf(&IMediaFileParser::GetStreamHeader), 9},
        {SlotOf(&IMediaFileParser::GetChunkCount), 12},
        {SlotOf(&IMediaFileParser::GetCodedChunk), 13},
        {SlotOf(&IMediaFileParser::GetChunk), 14},
        {SlotOf(&IMediaFileParser::GetStreamFormat), 16},
        {SlotOf(&IMediaFileParser::OpenAudioStream), 22},
        {SlotOf(&ILoudnessMeter::Initialize), 1},
        {SlotOf(&ILoudnessMeter::AddFrames), 3},
        {SlotOf(&ILoudnessMeter::GetLoudness), 4},
    };
    // Adds the three slots of IUnknown and takes off one because positions count from 1.
    // GetStreamFormat at position 16 must be in slot 3 + 16 - 1 = 18, and OpenAudioStream at 22 in
    // slot 24.
    for (auto [slot, position] : calls) EXPECT_EQ(slot, 3 + position - 1) << "position " << position;
}

// No interface carries data or a second table pointer.
static_assert(sizeof(IUnknown) == sizeof(void*) && sizeof(IMevoAudioConverter4) == sizeof(void*) &&
              sizeof(IMevoAudioNormalizer5) == sizeof(void*) && sizeof(IMediaFileParser) == sizeof(void*));

}  // namespace
