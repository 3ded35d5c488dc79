// CWavFileWriter: IWavFileWriter on libsndfile. Files start as RF64 with
// automatic downgrade, so they stay plain RIFF/WAVE unless the data passes
// 4 GiB. Raw bytes are handed to the file in whole frames; a partial frame
// waits for the next Write. The data-rate limit paces Write by sleeping on a
// condition that a new rate interrupts.
#pragma once

#include <mevoaudec/wav_file_writer.h>

#include "components/components_module.h"
#include "frame/com_object.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

struct sf_private_tag;

class CWavFileWriter : public mevo::CComObjectRoot, public IWavFileWriter {
public:
    using ModuleType = CMevoComponentsModule;
    using Interfaces = mevo::InterfaceList<IWavFileWriter>;

    CWavFileWriter() = default;
    ~CWavFileWriter();

    STDMETHODIMP SetDataRate(LONG nKBytePerSec) override;
    STDMETHODIMP Reserved1() override { return E_NOTIMPL; }
    STDMETHODIMP Open(BSTR bstrPath, const BYTE* pWaveFormat, LONG nFormatSize) override;
    STDMETHODIMP Write(const BYTE* pData, LONG nBytes) override;
    STDMETHODIMP Close() override;

private:
    using Clock = std::chrono::steady_clock;

    HRESULT OpenFile(BSTR bstrPath, const BYTE* pWaveFormat, LONG nFormatSize);
    HRESULT WriteFrames(const BYTE* data, std::size_t bytes);  // m_fileLock held
    HRESULT CloseFile();                                       // m_fileLock held
    void Pace(std::size_t bytes);

    std::mutex m_fileLock;
    sf_private_tag* m_file = nullptr;
    std::size_t m_frameBytes = 0;
    std::vector<BYTE> m_partialFrame;  // fewer than m_frameBytes bytes

    std::mutex m_paceLock;
    std::condition_variable m_rateChanged;
    LONG m_kBytePerSec = 0;         // 0: no limit
    Clock::time_point m_periodStart;
    std::uint64_t m_periodBytes = 0;  // written since m_periodStart
    std::uint64_t m_rateGeneration = 0;
};
