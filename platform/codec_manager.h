// The audio compression manager: conversion streams from a compressed wave
// format to 16-bit PCM, driven through the acmStream* calls, with one driver
// per format tag (MPEG audio on libmpg123, MS and IMA ADPCM on libavcodec).
//
// A stream converts one source buffer per acmStreamConvert call and reports
// the source bytes it used and the PCM bytes it produced. START begins a
// stream, BLOCKALIGN asks for whole blocks only (an unusable tail stays
// unused), END says the source ends with this buffer.
#pragma once

#include <mevoaudec/wave_format.h>

#include <cstdint>
#include <memory>

using MMRESULT = UINT;
using DWORD_PTR = std::uintptr_t;

struct HACMDRIVER__;
using HACMDRIVER = HACMDRIVER__*;
struct HACMSTREAM__;
using HACMSTREAM = HACMSTREAM__*;
using LPHACMSTREAM = HACMSTREAM*;
struct WAVEFILTER;

inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT ACMERR_BASE = 512;
inline constexpr MMRESULT ACMERR_NOTPOSSIBLE = ACMERR_BASE + 0;
inline constexpr MMRESULT ACMERR_BUSY = ACMERR_BASE + 1;
inline constexpr MMRESULT ACMERR_UNPREPARED = ACMERR_BASE + 2;
inline constexpr MMRESULT ACMERR_CANCELED = ACMERR_BASE + 3;

inline constexpr DWORD ACM_STREAMOPENF_QUERY = 0x00000001;
inline constexpr DWORD ACM_STREAMOPENF_ASYNC = 0x00000002;
inline constexpr DWORD ACM_STREAMOPENF_NONREALTIME = 0x00000004;

inline constexpr DWORD ACM_STREAMSIZEF_SOURCE = 0x00000000;
inline constexpr DWORD ACM_STREAMSIZEF_DESTINATION = 0x00000001;

inline constexpr DWORD ACM_STREAMCONVERTF_BLOCKALIGN = 0x00000004;
inline constexpr DWORD ACM_STREAMCONVERTF_START = 0x00000010;
inline constexpr DWORD ACM_STREAMCONVERTF_END = 0x00000020;

inline constexpr DWORD ACMSTREAMHEADER_STATUSF_DONE = 0x00010000;
inline constexpr DWORD ACMSTREAMHEADER_STATUSF_PREPARED = 0x00020000;

inline constexpr DWORD ACM_FORMATTAGDETAILSF_FORMATTAG = 0x00000001;
inline constexpr int ACMFORMATTAGDETAILS_FORMATTAG_CHARS = 48;

// The header of one source and destination buffer pair. Its size is this
// platform's (84 bytes where pointers are 32-bit).
struct ACMSTREAMHEADER {
    DWORD cbStruct;
    DWORD fdwStatus;
    DWORD_PTR dwUser;
    BYTE* pbSrc;
    DWORD cbSrcLength;
    DWORD cbSrcLengthUsed;
    DWORD_PTR dwSrcUser;
    BYTE* pbDst;
    DWORD cbDstLength;
    DWORD cbDstLengthUsed;
    DWORD_PTR dwDstUser;
    DWORD dwReservedDriver[sizeof(void*) == 4 ? 10 : 15];
};
static_assert(sizeof(void*) != 4 || sizeof(ACMSTREAMHEADER) == 84);

struct ACMFORMATTAGDETAILSW {
    DWORD cbStruct;
    DWORD dwFormatTagIndex;
    DWORD dwFormatTag;
    DWORD cbFormatSize;
    DWORD fdwSupport;
    DWORD cFormats;
    OLECHAR szFormatTag[ACMFORMATTAGDETAILS_FORMATTAG_CHARS];
};
static_assert(sizeof(ACMFORMATTAGDETAILSW) == 120);

// hadid must be null (one manager, no driver choice), pwfltr null, no
// callback: only ACM_STREAMOPENF_QUERY and ACM_STREAMOPENF_NONREALTIME are
// taken. With QUERY, phas may be null and no stream is opened. The source
// record is read as 18 bytes and its cbSize extra bytes.
MMRESULT acmStreamOpen(LPHACMSTREAM phas, HACMDRIVER had, const WAVEFORMATEX* pwfxSrc, const WAVEFORMATEX* pwfxDst,
                       WAVEFILTER* pwfltr, DWORD_PTR dwCallback, DWORD_PTR dwInstance, DWORD fdwOpen);
MMRESULT acmStreamClose(HACMSTREAM has, DWORD fdwClose);
// SOURCE: the most PCM bytes cbInput source bytes give. DESTINATION: the
// source bytes to convert for at most cbInput PCM bytes.
MMRESULT acmStreamSize(HACMSTREAM has, DWORD cbInput, DWORD* pdwOutputBytes, DWORD fdwSize);
MMRESULT acmStreamPrepareHeader(HACMSTREAM has, ACMSTREAMHEADER* pash, DWORD fdwPrepare);
MMRESULT acmStreamUnprepareHeader(HACMSTREAM has, ACMSTREAMHEADER* pash, DWORD fdwUnprepare);
MMRESULT acmStreamConvert(HACMSTREAM has, ACMSTREAMHEADER* pash, DWORD fdwConvert);
MMRESULT acmFormatTagDetailsW(HACMDRIVER had, ACMFORMATTAGDETAILSW* paftd, DWORD fdwDetails);

namespace mevo {

// One open conversion of a driver.
class CCodecConversion {
public:
    virtual ~CCodecConversion() = default;
    // The answer of acmStreamSize for this stream.
    virtual MMRESULT Size(DWORD cbInput, DWORD& cbOutput, DWORD fdwSize) = 0;
    // Converts cbSrcLength bytes of pbSrc into at most cbDstLength bytes of
    // pbDst, setting the two Used fields.
    virtual MMRESULT Convert(ACMSTREAMHEADER& header, DWORD fdwConvert) = 0;
};

// A decoder of one format tag to 16-bit PCM.
class ICodecDriver {
public:
    virtual WORD FormatTag() const = 0;
    // The display name of the tag, as acmFormatTagDetailsW gives it.
    virtual const char16_t* Name() const = 0;
    // Whether source decodes to destination: MMSYSERR_NOERROR or
    // ACMERR_NOTPOSSIBLE. source carries its extra bytes.
    virtual MMRESULT Accepts(const WAVEFORMATEX& source, const WAVEFORMATEX& destination) const = 0;
    // A conversion for an accepted pair.
    virtual MMRESULT Open(const WAVEFORMATEX& source, const WAVEFORMATEX& destination,
                          std::unique_ptr<CCodecConversion>& conversion) const = 0;

protected:
    ~ICodecDriver() = default;
};

// A driver installed before the built-in ones, taking its tag over until it
// is removed; for tests. The driver must outlive its installation.
void InstallCodecDriver(const ICodecDriver& driver);
void RemoveCodecDriver(const ICodecDriver& driver);

}  // namespace mevo
