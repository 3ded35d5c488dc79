// The media-file parser of the product family: it describes the audio stream
// of a media file as a list of byte ranges (chunks) of that file. Created by
// CLSID_MevoMediaFileParser from the components module.
//
// Conventions of all three interfaces: stream indexes are 0 (one audio stream
// per file); chunk indexes run from 0 to the chunk count minus one; file
// positions are 64-bit, handed out as high and low 32-bit halves; sizes are
// in bytes. Operations named ReservedN keep the slots of the others and
// answer E_NOTIMPL. Before a successful open every query answers
// E_ACCESSDENIED; a damaged file is refused at open with
// HRESULT_FROM_WIN32(ERROR_INVALID_DATA).
#pragma once

#include <mevoaudec/unknown.h>

inline constexpr CLSID CLSID_MevoMediaFileParser = MakeGuid("075a3af9-70fd-4267-8541-a245d701393f");
inline constexpr IID IID_IMediaFileParser = MakeGuid("f4445774-2bea-4e25-918f-fa5a7b1e1846");
inline constexpr IID IID_IMediaChunkTable = MakeGuid("6d1cfe9f-b242-4cae-8af3-5022b3b69e92");
inline constexpr IID IID_IMediaDataExtent = MakeGuid("7e38c2a7-717f-43dc-89b8-d4447d77c231");
inline constexpr IID IID_IMediaChunkDecoder = MakeGuid("508ed055-599e-449f-92c7-2ee587cc8352");

// The stream header of GetStreamHeader: 56 bytes, 32-bit little-endian words.
// The sample rate is dwRate / dwScale entries per second; for PCM an entry is
// one frame of nBlockAlign bytes.
#pragma pack(push, 1)
struct MediaStreamHeader {
    DWORD fccType;               // 'auds'
    DWORD fccHandler;            // 0
    DWORD dwFlags;               // 0
    WORD wPriority;              // 0
    WORD wLanguage;              // 0
    DWORD dwInitialFrames;       // 0
    DWORD dwScale;               // bytes per entry (nBlockAlign)
    DWORD dwRate;                // bytes per second (nAvgBytesPerSec)
    DWORD dwStart;               // 0
    DWORD dwLength;              // entries in the stream, saturated at 0xFFFFFFFF
    DWORD dwSuggestedBufferSize; // the largest chunk
    DWORD dwQuality;             // 0xFFFFFFFF: not given
    DWORD dwSampleSize;          // bytes per entry
    WORD rcFrame[4];             // 0: no picture
};
#pragma pack(pop)
static_assert(sizeof(MediaStreamHeader) == 56);

// One record of IMediaChunkTable::FillChunkTable.
struct MediaChunkRecord {
    DWORD dwPositionLow;   // file position of the chunk's first byte
    DWORD dwPositionHigh;
    DWORD dwStream;        // 0
    DWORD dwSize;          // bytes in the chunk
};
static_assert(sizeof(MediaChunkRecord) == 16);

struct IMediaFileParser : IUnknown {
    STDMETHOD(Reserved1)() PURE;
    STDMETHOD(Reserved2)() PURE;
    STDMETHOD(Reserved3)() PURE;
    STDMETHOD(Reserved4)() PURE;
    // Opens the file at bstrPath (UTF-16) and describes it. An instance may be
    // opened again; a failed open leaves it closed.
    STDMETHOD(Open)(BSTR bstrPath) PURE;
    STDMETHOD(Reserved5)() PURE;
    // Streams whose chunks IMediaChunkDecoder must decode; 0 when the chunks
    // are plain stream data.
    STDMETHOD(GetDecodedStreamCount)(LONG* pnCount) PURE;
    // Audio streams in the file: 1.
    STDMETHOD(GetStreamCount)(LONG* pnCount) PURE;
    // The MediaStreamHeader. A null buffer with size 0 asks the size into
    // *pnSize; otherwise up to nSize bytes are filled and *pnSize (optional)
    // receives the count written. nReserved1 and nReserved2 are 0.
    STDMETHOD(GetStreamHeader)(LONG nStream, BYTE* pBuffer, LONG nSize, LONG* pnSize, LONG nReserved1,
                               LONG nReserved2) PURE;
    STDMETHOD(Reserved6)() PURE;
    STDMETHOD(Reserved7)() PURE;
    STDMETHOD(GetChunkCount)(LONG nStream, LONG* pnCount) PURE;
    // The bytes of a chunk as stored, for IMediaChunkDecoder; for plain
    // chunks the same range as GetChunk.
    STDMETHOD(GetCodedChunk)(LONG nStream, LONG nChunk, DWORD* pdwPositionHigh, DWORD* pdwPositionLow,
                             DWORD* pdwSize) PURE;
    // A chunk of stream data in the stream's own format: whole frames (or
    // blocks) of at most 1 MiB, MPEG audio cut anywhere, its nBlockAlign being
    // no frame size; the chunks in index order make up the whole stream.
    STDMETHOD(GetChunk)(LONG nStream, LONG nChunk, DWORD* pdwPositionHigh, DWORD* pdwPositionLow,
                        DWORD* pdwSize) PURE;
    STDMETHOD(Reserved8)() PURE;
    // The stream's WAVEFORMATEX, filled and sized as GetStreamHeader. A
    // WAVE_FORMAT_EXTENSIBLE stream is reported with the plain tag its
    // subformat names and cbSize 0.
    STDMETHOD(GetStreamFormat)(LONG nStream, BYTE* pBuffer, LONG nSize, LONG* pnSize) PURE;
    STDMETHOD(Reserved9)() PURE;
    STDMETHOD(Reserved10)() PURE;
    STDMETHOD(Reserved11)() PURE;
    STDMETHOD(Reserved12)() PURE;
    STDMETHOD(Reserved13)() PURE;
    // Opens for reading the audio stream; the same description as Open.
    STDMETHOD(OpenAudioStream)(BSTR bstrPath) PURE;

protected:
    ~IMediaFileParser() = default;
};
MEVO_DECLARE_INTERFACE_ID(IMediaFileParser, IID_IMediaFileParser);

struct IMediaChunkTable : IUnknown {
    STDMETHOD(Reserved1)() PURE;
    // Fills nCount records and nCount values (the whole frames of each
    // chunk); nCount must be the parser's chunk count. nReserved is 0.
    STDMETHOD(FillChunkTable)(LONG nStream, LONG nReserved, LONG nCount, MediaChunkRecord* pRecords,
                              DWORD* pdwFrames) PURE;

protected:
    ~IMediaChunkTable() = default;
};
MEVO_DECLARE_INTERFACE_ID(IMediaChunkTable, IID_IMediaChunkTable);

// Answered only by parsers of containers whose chunks must be decoded.
struct IMediaChunkDecoder : IUnknown {
    // The 18-byte PCM WAVEFORMATEX the decoded chunks are in.
    STDMETHOD(GetPcmFormat)(BYTE* pBuffer, LONG nSize) PURE;
    STDMETHOD(Reserved1)() PURE;
    // The most bytes one decoded chunk can produce.
    STDMETHOD(GetMaxDecodedSize)(LONG* pnBytes) PURE;
    STDMETHOD(Reserved2)() PURE;
    STDMETHOD(Reserved3)() PURE;
    STDMETHOD(DecodeChunk)(LONG nChunk, const BYTE* pSource, LONG nSourceBytes, BYTE* pDestination,
                           LONG nDestinationCapacity, LONG* pnProduced) PURE;

protected:
    ~IMediaChunkDecoder() = default;
};
MEVO_DECLARE_INTERFACE_ID(IMediaChunkDecoder, IID_IMediaChunkDecoder);

// The parser's own account of how much of the announced audio data the file
// holds, for hosts that warn about recordings that were cut short.
struct IMediaDataExtent : IUnknown {
    // After a successful open: *pullAnnounced receives the data bytes the
    // file's header announces, *pullPresent those the file holds (the
    // stream's chunks cover the whole frames of these). They differ only for
    // a data chunk cut short by the end of the file; a data size left open by
    // a streaming writer (0 or 0xFFFFFFFF) announces what is present.
    STDMETHOD(GetDataExtent)(ULONGLONG* pullAnnounced, ULONGLONG* pullPresent) PURE;

protected:
    ~IMediaDataExtent() = default;
};
MEVO_DECLARE_INTERFACE_ID(IMediaDataExtent, IID_IMediaDataExtent);
