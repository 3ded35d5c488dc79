// CMediaFileParser: IMediaFileParser, IMediaChunkTable and IMediaDataExtent
// over WAV, RF64 and Wave64 files. A file refused at open leaves an error
// object saying why (ISupportErrorInfo names IMediaFileParser). The description is made once at open and read under a lock,
// so queries may come from several threads.
#pragma once

#include <mevoaudec/media_file_parser.h>

#include "components/components_module.h"
#include "components/wave/wave_layout.h"
#include "frame/com_object.h"
#include "frame/support_error_info.h"

#include <mutex>

class CMediaFileParser : public mevo::CComObjectRoot,
                         public IMediaFileParser,
                         public IMediaChunkTable,
                         public IMediaDataExtent,
                         public mevo::CSupportErrorInfo<IMediaFileParser> {
public:
    using ModuleType = CMevoComponentsModule;
    using Interfaces = mevo::InterfaceList<IMediaFileParser, IMediaChunkTable, IMediaDataExtent, ISupportErrorInfo>;

    // Chunks are whole frames of at most this many bytes.
    static constexpr DWORD kMaxChunkBytes = 1u << 20;

    // IMediaFileParser; Reserved1 also fills the first slot of IMediaChunkTable.
    STDMETHODIMP Reserved1() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved2() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved3() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved4() override { return E_NOTIMPL; }
    STDMETHODIMP Open(BSTR bstrPath) override;
    STDMETHODIMP Reserved5() override { return E_NOTIMPL; }
    STDMETHODIMP GetDecodedStreamCount(LONG* pnCount) override;
    STDMETHODIMP GetStreamCount(LONG* pnCount) override;
    STDMETHODIMP GetStreamHeader(LONG nStream, BYTE* pBuffer, LONG nSize, LONG* pnSize, LONG nReserved1,
                                 LONG nReserved2) override;
    STDMETHODIMP Reserved6() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved7() override { return E_NOTIMPL; }
    STDMETHODIMP GetChunkCount(LONG nStream, LONG* pnCount) override;
    STDMETHODIMP GetCodedChunk(LONG nStream, LONG nChunk, DWORD* pdwPositionHigh, DWORD* pdwPositionLow,
                               DWORD* pdwSize) override;
    STDMETHODIMP GetChunk(LONG nStream, LONG nChunk, DWORD* pdwPositionHigh, DWORD* pdwPositionLow,
                          DWORD* pdwSize) override;
    STDMETHODIMP Reserved8() override { return E_NOTIMPL; }
    STDMETHODIMP GetStreamFormat(LONG nStream, BYTE* pBuffer, LONG nSize, LONG* pnSize) override;
    STDMETHODIMP Reserved9() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved10() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved11() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved12() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved13() override { return E_NOTIMPL; }
    STDMETHODIMP OpenAudioStream(BSTR bstrPath) override;

    // IMediaChunkTable
    STDMETHODIMP FillChunkTable(LONG nStream, LONG nReserved, LONG nCount, MediaChunkRecord* pRecords,
                                DWORD* pdwFrames) override;

    // IMediaDataExtent
    STDMETHODIMP GetDataExtent(ULONGLONG* pullAnnounced, ULONGLONG* pullPresent) override;

private:
    HRESULT OpenFile(BSTR bstrPath);
    // hr, with an error object that says why.
    static HRESULT Refuse(HRESULT hr, const std::string& why);
    // Position and size of one chunk; the lock is held.
    HRESULT ChunkRange(LONG nStream, LONG nChunk, std::uint64_t& position, DWORD& size) const;

    mutable std::mutex m_lock;
    bool m_open = false;
    mevo::components::WaveLayout m_layout;
    DWORD m_chunkBytes = 0;  // whole frames, at most kMaxChunkBytes
    LONG m_chunkCount = 0;
};
