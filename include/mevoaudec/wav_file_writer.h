// The WAV file writer of the product family: PCM, float, A-law and mu-law
// WAV files whose fmt chunk is the caller's format record as given (a fact
// chunk follows where the format is not PCM), switching to RF64 when the
// data passes 4 GiB. Created by
// CLSID_MevoWavFileWriter from the components module. Operations named
// ReservedN keep the slots of the others and answer E_NOTIMPL. The data rate
// may be changed from another thread while a write runs.
#pragma once

#include <mevoaudec/unknown.h>

inline constexpr CLSID CLSID_MevoWavFileWriter = MakeGuid("ebbe520d-b35c-450e-b8fb-60e06f1a6efa");
inline constexpr IID IID_IWavFileWriter = MakeGuid("e332d978-1c48-4f00-97c8-2d910a799121");

struct IWavFileWriter : IUnknown {
    // Limits writing to nKBytePerSec kilobytes (1024 bytes) per second by
    // sleeping in Write; 0 is no limit, negative values are refused.
    STDMETHOD(SetDataRate)(LONG nKBytePerSec) PURE;
    STDMETHOD(Reserved1)() PURE;
    // Creates (or replaces) the file at bstrPath for the format given as
    // WAVEFORMATEX bytes: 16, or 18 plus cbSize (WAVE_FORMAT_EXTENSIBLE with
    // a standard subformat); bytes past the record are not written. A file
    // still open is closed first.
    STDMETHOD(Open)(BSTR bstrPath, const BYTE* pWaveFormat, LONG nFormatSize) PURE;
    // Appends raw sample bytes in the file's format; a block need not hold
    // whole frames. A failure leaves the file with the whole frames that
    // reached it, and Close still finishes its header.
    STDMETHOD(Write)(const BYTE* pData, LONG nBytes) PURE;
    // Finishes the header and closes the file; S_FALSE when none is open.
    STDMETHOD(Close)() PURE;

protected:
    ~IWavFileWriter() = default;
};
MEVO_DECLARE_INTERFACE_ID(IWavFileWriter, IID_IWavFileWriter);

// The writer's second interface, for hosts that write into an output they
// opened themselves: a device, a FIFO, standard output. Write, Close and
// SetDataRate of IWavFileWriter then act on that output.
inline constexpr IID IID_IWavDescriptorTarget = MakeGuid("9afe6c2c-066f-48e4-adc3-67b58013f1fe");

struct IWavDescriptorTarget : IUnknown {
    // As IWavFileWriter::Open, into the open descriptor nFileDescriptor,
    // written from its current position on. The writer works on a duplicate
    // of it, so the caller keeps and closes its own. An output that cannot
    // seek back (or is opened for appending) gets a header whose RIFF and
    // data sizes are 0xFFFFFFFF
    // ("to the end of the stream"), written before the first sample; one
    // that can seek is finished at Close as a file is.
    STDMETHOD(OpenDescriptor)(LONG nFileDescriptor, const BYTE* pWaveFormat, LONG nFormatSize) PURE;

protected:
    ~IWavDescriptorTarget() = default;
};
MEVO_DECLARE_INTERFACE_ID(IWavDescriptorTarget, IID_IWavDescriptorTarget);
