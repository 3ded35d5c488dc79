/*
 * Routes the acm* calls to codec drivers and does the argument checks the drivers would otherwise
 * each repeat. A stream is opened by looking up the driver for the source format tag, asking
 * whether it accepts the format pair, and wrapping the conversion it creates in a heap-allocated
 * handle. Sizing and converting then go straight to that conversion, without another lookup.
 * Buffers pass through prepare, convert and unprepare in that order, with the state kept in the
 * caller's header rather than in the stream. The list of installed drivers is shared by the
 * process and guarded by a mutex.
 */
#include "platform/codec_manager.h"

#include "platform/codec/codec_drivers.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

// Owns its conversion, so deleting the handle also destroys the decoder state.
struct HACMSTREAM__ {
    std::unique_ptr<mevo::CCodecConversion> conversion;
};

namespace mevo {
namespace {

// Holds plain pointers and owns none of the drivers.
struct SInstalledDrivers {
    std::mutex mutex;
    std::vector<const ICodecDriver*> drivers;  // latest first
};

SInstalledDrivers& Installed()
{
    // Built on first use, so a driver can be installed even from another file's static
    // initializer.
    static SInstalledDrivers installed;
    return installed;
}

// The tag alone decides, and null means that no driver takes it. Installed drivers are asked
// first, so they can shadow a built-in one.
const ICodecDriver* FindDriver(WORD tag)
{
    {
        SInstalledDrivers& installed = Installed();
        // Held while FormatTag runs, so a driver must not install or remove drivers from there:
        // the mutex is not recursive.
        std::lock_guard lock(installed.mutex);
        for (const ICodecDriver* driver : installed.drivers)
            if (driver->FormatTag() == tag) return driver;
    }
    if (MpegAudioDriver().FormatTag() == tag) return &MpegAudioDriver();
    return AdpcmDriver(tag);
}

}  // namespace

void InstallCodecDriver(const ICodecDriver& driver)
{
    SInstalledDrivers& installed = Installed();
    std::lock_guard lock(installed.mutex);
    // Inserting at the front lets the newest of two drivers with the same tag win the forward
    // scan.
    installed.drivers.insert(installed.drivers.begin(), &driver);
}

void RemoveCodecDriver(const ICodecDriver& driver)
{
    SInstalledDrivers& installed = Installed();
    std::lock_guard lock(installed.mutex);
    // Matches by address and drops every entry for this driver, so one call undoes repeated
    // installs. An unknown driver changes nothing.
    std::erase(installed.drivers, &driver);
}

}  // namespace mevo

MMRESULT acmStreamOpen(LPHACMSTREAM phas, HACMDRIVER had, const WAVEFORMATEX* pwfxSrc, const WAVEFORMATEX* pwfxDst,
                       WAVEFILTER* pwfltr, DWORD_PTR dwCallback, DWORD_PTR, DWORD fdwOpen)
{
    const bool query = (fdwOpen & ACM_STREAMOPENF_QUERY) != 0;
    // Cleared before any check, so each failure leaves the caller with a null handle.
    if (phas) *phas = nullptr;
    if (!pwfxSrc || !pwfxDst || (!query && !phas)) return MMSYSERR_INVALPARAM;
    if (had || pwfltr || dwCallback) return MMSYSERR_NOTSUPPORTED;
    if (fdwOpen & ~(ACM_STREAMOPENF_QUERY | ACM_STREAMOPENF_NONREALTIME)) return MMSYSERR_INVALFLAG;
    const mevo::ICodecDriver* driver = mevo::FindDriver(pwfxSrc->wFormatTag);
    if (!driver) return ACMERR_NOTPOSSIBLE;
    // A query ends here with the driver's answer, before anything is allocated, which is why phas
    // may be null for it.
    if (MMRESULT r = driver->Accepts(*pwfxSrc, *pwfxDst); r != MMSYSERR_NOERROR || query) return r;
    try {
        auto stream = std::make_unique<HACMSTREAM__>();
        // On failure the unique_ptr frees the half-built stream. Ownership passes to the caller
        // only after Open succeeds.
        if (MMRESULT r = driver->Open(*pwfxSrc, *pwfxDst, stream->conversion); r != MMSYSERR_NOERROR) return r;
        *phas = stream.release();
        return MMSYSERR_NOERROR;
    } catch (const std::bad_alloc&) {
        return MMSYSERR_NOMEM;
    } catch (...) {
        return MMSYSERR_ERROR;
    }
}

MMRESULT acmStreamClose(HACMSTREAM has, DWORD fdwClose)
{
    if (!has) return MMSYSERR_INVALHANDLE;
    if (fdwClose) return MMSYSERR_INVALFLAG;
    delete has;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamSize(HACMSTREAM has, DWORD cbInput, DWORD* pdwOutputBytes, DWORD fdwSize)
{
    if (!has) return MMSYSERR_INVALHANDLE;
    if (!pdwOutputBytes) return MMSYSERR_INVALPARAM;
    if (fdwSize != ACM_STREAMSIZEF_SOURCE && fdwSize != ACM_STREAMSIZEF_DESTINATION) return MMSYSERR_INVALFLAG;
    if (cbInput == 0) return MMSYSERR_INVALPARAM;
    return has->conversion->Size(cbInput, *pdwOutputBytes, fdwSize);
}

namespace {

// A larger cbStruct is accepted. Buffer lengths are not looked at here, so zero lengths pass.
bool ValidHeader(const ACMSTREAMHEADER* pash)
{
    return pash && pash->cbStruct >= sizeof(ACMSTREAMHEADER) && pash->pbSrc && pash->pbDst;
}

}  // namespace

MMRESULT acmStreamPrepareHeader(HACMSTREAM has, ACMSTREAMHEADER* pash, DWORD fdwPrepare)
{
    if (!has) return MMSYSERR_INVALHANDLE;
    if (!ValidHeader(pash)) return MMSYSERR_INVALPARAM;
    if (fdwPrepare) return MMSYSERR_INVALFLAG;
    // Preparing records the buffer sizes: no later conversion may ask for more.
    pash->dwReservedDriver[0] = pash->cbSrcLength;
    pash->dwReservedDriver[1] = pash->cbDstLength;
    pash->fdwStatus |= ACMSTREAMHEADER_STATUSF_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM has, ACMSTREAMHEADER* pash, DWORD fdwUnprepare)
{
    if (!has) return MMSYSERR_INVALHANDLE;
    if (!ValidHeader(pash)) return MMSYSERR_INVALPARAM;
    if (fdwUnprepare) return MMSYSERR_INVALFLAG;
    if (!(pash->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
    // The lengths must again equal the prepared ones. A caller that shortened cbSrcLength from
    // 4096 to 1000 for a last conversion has to put 4096 back first.
    if (pash->cbSrcLength != pash->dwReservedDriver[0] || pash->cbDstLength != pash->dwReservedDriver[1])
        return MMSYSERR_INVALPARAM;
    pash->fdwStatus &= ~(ACMSTREAMHEADER_STATUSF_PREPARED | ACMSTREAMHEADER_STATUSF_DONE);
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM has, ACMSTREAMHEADER* pash, DWORD fdwConvert)
{
    if (!has) return MMSYSERR_INVALHANDLE;
    if (!ValidHeader(pash)) return MMSYSERR_INVALPARAM;
    if (fdwConvert & ~(ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END))
        return MMSYSERR_INVALFLAG;
    if (!(pash->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
    // Shorter lengths than prepared are fine: after preparing 4096 source bytes, 1000 passes and
    // 5000 is refused.
    if (pash->cbSrcLength > pash->dwReservedDriver[0] || pash->cbDstLength > pash->dwReservedDriver[1])
        return MMSYSERR_INVALPARAM;
    // Reset first, so a failed conversion cannot show the DONE flag or byte counts of the one
    // before it.
    pash->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_DONE;
    pash->cbSrcLengthUsed = 0;
    pash->cbDstLengthUsed = 0;
    MMRESULT r;
    try {
        r = has->conversion->Convert(*pash, fdwConvert);
    } catch (const std::bad_alloc&) {
        r = MMSYSERR_NOMEM;
    } catch (...) {
        r = MMSYSERR_ERROR;
    }
    if (r == MMSYSERR_NOERROR) pash->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
    return r;
}

MMRESULT acmFormatTagDetailsW(HACMDRIVER had, ACMFORMATTAGDETAILSW* paftd, DWORD fdwDetails)
{
    if (!paftd || paftd->cbStruct < sizeof(ACMFORMATTAGDETAILSW)) return MMSYSERR_INVALPARAM;
    if (had) return MMSYSERR_NOTSUPPORTED;
    if (fdwDetails != ACM_FORMATTAGDETAILSF_FORMATTAG) return MMSYSERR_INVALFLAG;
    const mevo::ICodecDriver* driver = mevo::FindDriver(static_cast<WORD>(paftd->dwFormatTag));
    // The lookup saw only the low 16 bits, so 0x10055 would match a driver for 0x0055. The range
    // test rejects such tags.
    if (!driver || paftd->dwFormatTag > 0xFFFF) return ACMERR_NOTPOSSIBLE;
    paftd->dwFormatTagIndex = 0;
    paftd->cbFormatSize = sizeof(WAVEFORMATEX);
    paftd->fdwSupport = 0;
    paftd->cFormats = 1;
    const char16_t* name = driver->Name();
    std::size_t n = 0;
    // Copies at most 47 characters, leaving room for a terminator. The fill below zeroes the rest,
    // so no old text remains after a short name.
    for (; name[n] && n + 1 < ACMFORMATTAGDETAILS_FORMATTAG_CHARS; ++n) paftd->szFormatTag[n] = name[n];
    std::fill(paftd->szFormatTag + n, paftd->szFormatTag + ACMFORMATTAGDETAILS_FORMATTAG_CHARS, u'\0');
    return MMSYSERR_NOERROR;
}
