// mevo info FILE... [--json]: the format of each file as it is stored, its
// length, and for MPEG audio files the state of the frame index beside it.
#include "arguments.h"
#include "commands.h"
#include "decoded_source.h"
#include "failure.h"
#include "json_writer.h"
#include "wave_source.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

namespace mevo::cli {
namespace {

// Which fields are filled tells what was found. A non-empty indexPath marks a file treated as MPEG
// audio, and both Text and Json choose their output by it; an empty optional is something that
// could not be told.
struct FileInfo {
    std::string path;
    std::optional<WAVEFORMATEX> format;
    std::string formatName;
    std::optional<WORD> samplesPerBlock;  // ADPCM
    std::optional<double> seconds;
    std::optional<std::uint64_t> frames;
    std::string indexPath;   // MPEG audio files only
    std::string indexState;  // "valid", "stale", "missing", "invalid", "unreadable"
    std::string error;
};

// Turns the result of LoadIndex into the word shown to the user. Only S_OK counts as valid:
// another success code would end up as "unreadable" with the remaining errors.
const char* IndexState(HRESULT hr)
{
    if (hr == S_OK) return "valid";
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) return "missing";
    if (hr == E_FAIL) return "stale";
    if (hr == HRESULT_FROM_WIN32(ERROR_INVALID_DATA)) return "invalid";
    return "unreadable";
}

bool IsAdpcm(WORD tag) { return tag == WAVE_FORMAT_ADPCM || tag == WAVE_FORMAT_IMA_ADPCM; }

// A source that reports zero frames leaves both values empty, so Text omits the length and Json
// writes null instead of 0.
void DescribeDecoded(const CDecodedSource& source, FileInfo& info)
{
    info.formatName = source.FormatName();
    if (source.Frames()) {
        info.seconds = source.Seconds();
        info.frames = source.Frames();
    }
}

// Takes one of three routes: a wave file read directly, a WAV file that needs the decoder, or MPEG
// audio through its frame index. A CFailure on the way ends in error, beside whatever was filled
// in before it.
FileInfo Describe(const std::string& path)
{
    FileInfo info;
    info.path = path;
    try {
        // With an error code, exists does not throw its own exception type, which the handler for
        // CFailure below would not catch.
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) Fail(path, "cannot open", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
        if (!CDecodedSource::NeedsDecoder(path)) {
            const CWaveSource wave(path, CWaveSource::EView::Stored);
            info.format = wave.Format();
            info.formatName = DescribeSampleType(wave.Format());
            info.frames = wave.Frames();
            info.seconds = wave.Seconds();
            return info;
        }
        // The constructor's failure is the test for a WAV file, so it picks the MPEG route instead
        // of being reported. The format is assigned only after it succeeds and is thus still empty
        // in the handler.
        try {
            CWaveSource wave(path, CWaveSource::EView::Stored);
            info.format = wave.Format();
            const std::vector<BYTE>& bytes = wave.FormatBytes();
            // The samples per block follow the 18 bytes of WAVEFORMATEX as a little-endian word,
            // so at least 20 bytes are needed. The bytes 0xF4 0x01 give 244 + 256 = 500.
            if (IsAdpcm(wave.Format().wFormatTag) && bytes.size() >= 20)
                info.samplesPerBlock = WORD(bytes[18] | bytes[19] << 8);
        } catch (const CFailure&) {
            // No WAV file: MPEG audio, described through its index.
            info.indexPath = CDecodedSource::DefaultIndexPath(path);
            // Created only to try the index; the source opened further down is separate.
            ComPtr<IMevoAudioDecoder> decoder;
            Check(CoCreateInstance(CLSID_MevoAudioDecoder, nullptr, CLSCTX_ALL, &decoder), path,
                  "the audio decoder cannot be created");
            info.indexState = IndexState(CDecodedSource::LoadIndex(*decoder.Get(), path, info.indexPath));
            // Without a valid index the format and length stay unknown. That is a finding and not
            // an error: the file still gets its line, and the exit code is unaffected.
            if (info.indexState != std::string("valid")) return info;
        }
        // For a WAV file indexPath is still empty here.
        const CDecodedSource source(path, info.indexPath, false);
        // A WAV file keeps the format read from its own header; only MPEG audio takes it from the
        // decoder's source. The fixed part is copied out because the raw bytes need not be aligned
        // for the structure.
        if (!info.format) {
            WAVEFORMATEX f{};
            std::memcpy(&f, source.CodedFormat().data(), sizeof f);
            info.format = f;
        }
        DescribeDecoded(source, info);
    } catch (const CFailure& e) {
        info.error = e.what();
    }
    return info;
}

// A WORD needs at most four hex digits, so the text takes 7 of the 8 bytes with its terminator.
// Tag 85 becomes "0x0055".
std::string Tag(WORD tag)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", tag);
    return text;
}

std::string Text(const FileInfo& f)
{
    std::string line = f.path + ":";
    if (f.format) {
        const WAVEFORMATEX& w = *f.format;
        line += " " + (f.formatName.empty() ? std::string("format") : f.formatName) + " (" + Tag(w.wFormatTag) + "), " +
                std::to_string(w.nChannels) + " channel" + (w.nChannels == 1 ? "" : "s") + ", " +
                std::to_string(w.nSamplesPerSec) + " Hz";
        if (f.samplesPerBlock) line += ", " + std::to_string(*f.samplesPerBlock) + " samples per block";
        // Left out for MPEG audio, as in the JSON.
        if (f.indexPath.empty()) line += ", block alignment " + std::to_string(w.nBlockAlign);
    } else {
        line += " no WAV, RF64 or Wave64 file";
    }
    if (f.seconds && f.frames) {
        char length[64];
        std::snprintf(length, sizeof length, ", %.3f s, %llu sample frames", *f.seconds, static_cast<unsigned long long>(*f.frames));
        line += length;
    }
    // The hint to run mevo index follows every state but "valid", so also an index that is there
    // but cannot be read.
    if (!f.indexPath.empty()) {
        line += "; frame index " + f.indexPath + " " + f.indexState;
        if (f.indexState != "valid") line += " (`mevo index " + f.path + "` makes it)";
    }
    return line + "\n";
}

// Keys that do not apply to the file are omitted, but seconds and frames are always written, as
// null when unknown.
void Json(CJsonWriter& json, const FileInfo& f)
{
    json.BeginObject();
    json.String("file", f.path);
    if (f.format) {
        json.Number("format_tag", f.format->wFormatTag);
        json.String("format", f.formatName);
        json.Number("channels", f.format->nChannels);
        json.Number("sample_rate", f.format->nSamplesPerSec);
        if (f.indexPath.empty()) json.Number("block_align", f.format->nBlockAlign);
        if (f.samplesPerBlock) json.Number("samples_per_block", *f.samplesPerBlock);
    }
    json.Number("seconds", f.seconds);
    json.Number("frames", f.frames ? std::optional<double>(double(*f.frames)) : std::nullopt);
    if (!f.indexPath.empty()) {
        json.BeginObject("index");
        json.String("path", f.indexPath);
        json.String("state", f.indexState);
        json.EndObject();
    }
    if (!f.error.empty()) json.String("error", f.error);
    json.EndObject();
}

}  // namespace

const char kInfoUsage[] = R"(  info FILE... [--json]
        The format of each file as stored (tag and name, channels, rate,
        block alignment or ADPCM samples per block), its length in seconds
        and sample frames, and for MPEG audio files whether the frame index
        FILE.mvm is valid, stale or missing. --json prints JSON.
)";

int RunInfo(const Args& args)
{
    CArguments a(args, {}, {"json"});
    if (a.Positional().empty()) throw CUsageError("info needs at least one FILE");
    // All files are described before anything is printed, so one that fails does not keep the
    // others from being reported.
    std::vector<FileInfo> infos;
    for (const std::string& path : a.Positional()) infos.push_back(Describe(path));
    if (a.Has("json")) {
        CJsonWriter json;
        json.BeginArray();
        for (const FileInfo& f : infos) Json(json, f);
        json.EndArray();
        std::printf("%s\n", json.Text().c_str());
    } else {
        for (const FileInfo& f : infos)
            if (f.error.empty()) std::fputs(Text(f).c_str(), stdout);
    }
    // One failed file is enough for a failing exit code. Its message goes to standard error in
    // both modes, and the JSON holds it too.
    int code = kExitOk;
    for (const FileInfo& f : infos) {
        if (f.error.empty()) continue;
        std::fprintf(stderr, "mevo: %s\n", f.error.c_str());
        code = kExitFileFailed;
    }
    return code;
}

}  // namespace mevo::cli
