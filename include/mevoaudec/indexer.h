// The audio indexer's interface: examines an MPEG audio file and writes its
// frame index file on a worker thread. One method table holds the three
// IUnknown slots and then these methods in order. I4 parameters are 32-bit
// signed; strings are BSTRs, out-strings freed by the caller.
#pragma once

#include <mevoaudec/identifiers.h>
#include <mevoaudec/unknown.h>

struct IMevoAudioIndexer : IUnknown {
    STDMETHOD(SetFile)(BSTR bstrFilePath) PURE;
    STDMETHOD(SetIndexFile)(BSTR bstrIndexFilePath) PURE;
    STDMETHOD(StartIndexing)() PURE;
    STDMETHOD(PauseIndexing)(LONG bPause) PURE;
    STDMETHOD(CancelIndexing)() PURE;
    // Percent, 0 to 100.
    STDMETHOD(GetProgress)(LONG* pPercent) PURE;
    STDMETHOD(GetFileDetails)(BSTR* bstrInfo) PURE;
    STDMETHOD(CloseFile)() PURE;

protected:
    ~IMevoAudioIndexer() = default;
};
MEVO_DECLARE_INTERFACE_ID(IMevoAudioIndexer, IID_IMevoAudioIndexer);
