// libmevocomponents.so as the library meets it: registered into a private
// registry and reached through CoCreateInstance, its four exports found by
// dlopen, each class answering its interface and saying why it refuses.
#include <mevoaudec/error_info.h>
#include <mevoaudec/mevoaudec.h>

#include "tests/platform/registry_directory.h"
#include "tests/support/temp_dir.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The static handle loads the module once per process, on first use. RTLD_NOW makes an unresolved
// symbol fail here, as a null handle, and RTLD_LOCAL keeps the module's symbols out of the global
// scope, which is why they are looked up through the handle.
void* Module()
{
    static void* handle = dlopen(MEVOCOMPONENTS_MODULE, RTLD_NOW | RTLD_LOCAL);
    return handle;
}

template <class Fn>
Fn Export(const char* name)
{
    // Gives null when the module has no such export. The tests assert Module() first, since a
    // lookup needs a loaded module.
    return reinterpret_cast<Fn>(dlsym(Module(), name));
}

class ComponentsModule : public RegistryDirectory {};

TEST_F(ComponentsModule, RegisteredClassesAnswerTheirInterfaces)
{
    ASSERT_NE(Module(), nullptr) << dlerror();
    auto registerServer = Export<DllRegisterServerFn>("DllRegisterServer");
    auto unregisterServer = Export<DllUnregisterServerFn>("DllUnregisterServer");
    auto canUnloadNow = Export<DllCanUnloadNowFn>("DllCanUnloadNow");
    ASSERT_TRUE(registerServer && unregisterServer && canUnloadNow);

    ComPtr<IMediaFileParser> parser;
    // Before registration the lookup has to fail, which shows that the later success comes from
    // registerServer and not from entries already there.
    EXPECT_EQ(CoCreateInstance(CLSID_MevoMediaFileParser, nullptr, CLSCTX_ALL, &parser), REGDB_E_CLASSNOTREG);
    ASSERT_EQ(registerServer(), S_OK);
    {
        ComPtr<ILoudnessMeter> meter;
        ComPtr<IWavFileWriter> writer;
        ComPtr<IMediaChunkTable> table;
        ComPtr<IMediaDataExtent> extent;
        ComPtr<IWavDescriptorTarget> target;
        ASSERT_EQ(CoCreateInstance(CLSID_MevoMediaFileParser, nullptr, CLSCTX_ALL, &parser), S_OK);
        // The chunk table and the data extent are further interfaces of the parser object, reached
        // by query and not by a class of their own.
        EXPECT_EQ(parser.As(table), S_OK);
        EXPECT_EQ(parser.As(extent), S_OK);
        EXPECT_EQ(CoCreateInstance(CLSID_MevoLoudnessMeter, nullptr, CLSCTX_ALL, &meter), S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_MevoWavFileWriter, nullptr, CLSCTX_ALL, &writer), S_OK);
        EXPECT_EQ(writer.As(target), S_OK);
        EXPECT_EQ(canUnloadNow(), S_FALSE);
        // The parser pointer is declared outside this block, so it is released by hand; the others
        // go at the closing brace. One reference left over would keep canUnloadNow at S_FALSE.
        parser = nullptr;
    }
    EXPECT_EQ(canUnloadNow(), S_OK);

    ComPtr<IClassFactory> factory;
    auto getClassObject = Export<DllGetClassObjectFn>("DllGetClassObject");
    // Asks the module directly, past the registry, for a class it does not serve.
    EXPECT_EQ(getClassObject(CLSID_MevoAudioConverter, IID_PPV_ARGS(&factory)), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(unregisterServer(), S_OK);
    ComPtr<ILoudnessMeter> meter;
    // The module is still loaded here, so this failure shows that the registry entry is gone.
    EXPECT_EQ(CoCreateInstance(CLSID_MevoLoudnessMeter, nullptr, CLSCTX_ALL, &meter), REGDB_E_CLASSNOTREG);
}

// The description of the calling thread's error object, when the object
// says the interface reports one; "" otherwise.
std::string ErrorDescription(IUnknown* object, REFIID iid)
{
    // An empty result means that the object does not support error info, does not vouch for this
    // interface, or that the thread has no error object. Call it right after the failing call,
    // because the thread holds just one error object and a later call may replace it.
    ComPtr<ISupportErrorInfo> support;
    if (FAILED(object->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support))) ||
        support->InterfaceSupportsErrorInfo(iid) != S_OK)
        return "";
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK) return "";
    BSTR description = nullptr;
    EXPECT_EQ(info->GetDescription(&description), S_OK);
    // The length comes from SysStringLen, which gives 0 for a null BSTR, so an absent description
    // becomes an empty string.
    std::string text = mevo::Utf16ToUtf8(std::u16string_view(description, SysStringLen(description)));
    SysFreeString(description);
    return text;
}

// Builds a minimal 44100 Hz WAV with four zero data bytes. The fields are written as given,
// without a check that they agree, so that a case can make a single one wrong.
std::vector<BYTE> Wave(WORD tag, WORD channels, WORD blockAlign, WORD bits, bool withFmt = true)
{
    std::vector<BYTE> out;
    auto put = [&](std::uint32_t v, int bytes) {
        // Lowest byte first, as RIFF wants: 44100 (0xAC44) in 4 bytes becomes 44 AC 00 00.
        for (int i = 0; i < bytes; ++i) out.push_back(BYTE(v >> (8 * i)));
    };
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts what follows it: 4 for the form type, 24 for the fmt chunk (8 + 16) and
    // 12 for the data chunk (8 + 4), so 40, or 16 without fmt.
    put(withFmt ? 4 + 24 + 12 : 4 + 12, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E'});
    if (withFmt) {
        out.insert(out.end(), {'f', 'm', 't', ' '});
        put(16, 4);
        put(tag, 2), put(channels, 2), put(44100, 4), put(44100u * blockAlign, 4), put(blockAlign, 2), put(bits, 2);
    }
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put(4, 4);
    put(0, 4);
    return out;
}

struct RefusalCase {
    // Becomes the suffix of the test name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    // Makes the failing call on a fresh object of the class; gives the
    // object and the interface the call was made on.
    std::function<HRESULT(const mevo::test::CTempDir&, ComPtr<IUnknown>&, IID&)> call;
    HRESULT expected;
    // Compared as a whole, so a change of wording in the component has to be made here too.
    const char* description;
};

HRESULT OpenParser(const mevo::test::CTempDir& dir, const std::vector<BYTE>& bytes, ComPtr<IUnknown>& object,
                   IID& iid)
{
    ComPtr<IMediaFileParser> parser;
    if (HRESULT hr = CoCreateInstance(CLSID_MevoMediaFileParser, nullptr, CLSCTX_ALL, &parser); FAILED(hr)) return hr;
    // Handed out before Open, because the caller needs the object after a refusal to ask it for
    // the reason. If creation fails, object stays null and the test stops there.
    object = ComPtr<IUnknown>(parser.Get());
    iid = IID_IMediaFileParser;
    mevo::CBstr path(dir.Write("in.wav", bytes).string());
    return parser->Open(path.Get());
}

HRESULT OpenWriter(const mevo::test::CTempDir& dir, WORD tag, WORD blockAlign, WORD bits, ComPtr<IUnknown>& object,
                   IID& iid)
{
    ComPtr<IWavFileWriter> writer;
    if (HRESULT hr = CoCreateInstance(CLSID_MevoWavFileWriter, nullptr, CLSCTX_ALL, &writer); FAILED(hr)) return hr;
    object = ComPtr<IUnknown>(writer.Get());
    iid = IID_IWavFileWriter;
    // The byte rate is derived from the given block align, so the two always agree and only the
    // block align or the format itself can be the reason for a refusal.
    const WAVEFORMATEX wfx{tag, 2, 44100, 44100u * blockAlign, blockAlign, bits, 0};
    mevo::CBstr path(dir.File("out.wav"));
    return writer->Open(path.Get(), reinterpret_cast<const BYTE*>(&wfx), sizeof wfx);
}

// Each case breaks one thing. Block align 3 is short of the 4 bytes that 16-bit stereo needs,
// while the float case has a fitting block align of 4 and fails on its width alone. Two 12-bit
// samples would pack into exactly 3 bytes, yet the writer has to refuse that as well.
const RefusalCase kRefusals[] = {
    {"parser_block_align",
     [](const auto& dir, auto& object, auto& iid) { return OpenParser(dir, Wave(1, 2, 3, 16), object, iid); },
     HRESULT_FROM_WIN32(ERROR_INVALID_DATA), "the file is damaged: block align 3 does not fit 16-bit stereo"},
    {"parser_float_width",
     [](const auto& dir, auto& object, auto& iid) { return OpenParser(dir, Wave(3, 2, 4, 16), object, iid); },
     HRESULT_FROM_WIN32(ERROR_INVALID_DATA), "the file is damaged: float samples of 16 bits do not exist"},
    {"parser_no_fmt",
     [](const auto& dir, auto& object, auto& iid) { return OpenParser(dir, Wave(1, 2, 4, 16, false), object, iid); },
     HRESULT_FROM_WIN32(ERROR_INVALID_DATA), "the file is damaged: no fmt chunk"},
    {"parser_not_wave",
     [](const auto& dir, auto& object, auto& iid) { return OpenParser(dir, {'I', 'D', '3', 4, 0}, object, iid); },
     HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), "not a WAV, RF64 or Wave64 file"},
    {"writer_mp3",
     [](const auto& dir, auto& object, auto& iid) { return OpenWriter(dir, 0x55, 1, 0, object, iid); },
     E_INVALIDARG, "WAV output takes PCM, float, A-law or mu-law, not format 0x0055"},
    {"writer_block_align",
     [](const auto& dir, auto& object, auto& iid) { return OpenWriter(dir, 1, 3, 12, object, iid); },
     E_INVALIDARG, "block align 3 does not fit 12-bit stereo"},
    {"meter_channels",
     [](const auto&, auto& object, auto& iid) {
         ComPtr<ILoudnessMeter> meter;
         if (HRESULT hr = CoCreateInstance(CLSID_MevoLoudnessMeter, nullptr, CLSCTX_ALL, &meter); FAILED(hr))
             return hr;
         object = ComPtr<IUnknown>(meter.Get());
         iid = IID_ILoudnessMeter;
         // Only the channel count is out of range; the meter's own tests use the same other
         // arguments with success.
         return meter->Initialize(6, 48000, 1, 0.0, -1.0);
     },
     E_INVALIDARG, "the meter takes 1 or 2 channels, not 6"},
};

class ComponentRefusals : public RegistryDirectory, public testing::WithParamInterface<RefusalCase> {};

// A refusal leaves an error object whose description says why; the next
// call that succeeds leaves none for a later failure to be mistaken by.
TEST_P(ComponentRefusals, SayWhy)
{
    ASSERT_NE(Module(), nullptr) << dlerror();
    ASSERT_EQ(Export<DllRegisterServerFn>("DllRegisterServer")(), S_OK);
    mevo::test::CTempDir dir;
    ComPtr<IUnknown> object;
    IID iid{};
    // Registration has to come before this, since the calls create their objects through
    // CoCreateInstance.
    EXPECT_EQ(GetParam().call(dir, object, iid), GetParam().expected);
    ASSERT_TRUE(object);
    // Read before any other call on the object, while the error object is still the one the
    // refusal left.
    EXPECT_EQ(ErrorDescription(object.Get(), iid), GetParam().description);

    SetErrorInfo(0, nullptr);
    ComPtr<IErrorInfo> none;
    EXPECT_EQ(GetErrorInfo(0, &none), S_FALSE);
    ComPtr<ISupportErrorInfo> support;
    ASSERT_EQ(object->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)), S_OK);
    // Support is answered per interface: IUnknown is not one that reports errors.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IUnknown), S_FALSE);
    // Both pointers refer to the same object, so both must go for it to be destroyed before the
    // classes are unregistered.
    object = nullptr;
    support = nullptr;
    EXPECT_EQ(Export<DllUnregisterServerFn>("DllUnregisterServer")(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Components, ComponentRefusals, testing::ValuesIn(kRefusals),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
