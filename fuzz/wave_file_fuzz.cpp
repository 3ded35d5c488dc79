// Arbitrary bytes as a WAV, RF64 or Wave64 file: opening it with the media
// file parser and asking for its format and chunks must end in a result or
// an error code.
#include "components/media_file_parser.h"
#include "fuzz/input_file.h"

#include <mevoaudec/com_ptr.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

// The queries a host makes after opening: format, header, chunk count, the
// first and last chunks one by one and as a table, the data's extent.
void Query(IMediaFileParser& parser)
{
    LONG streams = 0;
    LONG size = 0;
    BYTE buffer[512];
    parser.GetStreamCount(&streams);
    parser.GetDecodedStreamCount(&streams);
    parser.GetStreamFormat(0, buffer, sizeof buffer, &size);
    parser.GetStreamFormat(0, buffer, 1, &size);
    parser.GetStreamHeader(0, buffer, sizeof buffer, &size, 0, 0);
    LONG chunks = 0;
    if (FAILED(parser.GetChunkCount(0, &chunks))) return;
    DWORD high = 0;
    DWORD low = 0;
    DWORD bytes = 0;
    for (LONG k : {LONG{0}, LONG{1}, chunks / 2, chunks - 2, chunks - 1, chunks, LONG{-1}}) {
        parser.GetChunk(0, k, &high, &low, &bytes);
        parser.GetCodedChunk(0, k, &high, &low, &bytes);
    }
    ComPtr<IMediaChunkTable> table;
    if (FAILED(parser.QueryInterface(IID_PPV_ARGS(&table)))) std::abort();
    MediaChunkRecord records[8];
    DWORD frames[8] = {};
    table->FillChunkTable(0, 0, std::min<LONG>(chunks, 8), records, frames);
    ComPtr<IMediaDataExtent> extent;
    if (FAILED(parser.QueryInterface(IID_PPV_ARGS(&extent)))) std::abort();
    ULONGLONG announced = 0;
    ULONGLONG present = 0;
    if (FAILED(extent->GetDataExtent(&announced, &present)) || present > announced) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::u16string& path = mevo::fuzz::WriteInput("wave_file_fuzz", data, size);
    ComPtr<IMediaFileParser> parser;
    if (FAILED(mevo::CreateComObject<CMediaFileParser>(nullptr, IID_PPV_ARGS(&parser)))) std::abort();
    mevo::CBstr bstr(mevo::Utf16ToUtf8(path));
    if (SUCCEEDED(parser->Open(bstr.Get()))) Query(*parser.Get());
    return 0;
}
