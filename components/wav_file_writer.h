// CWavFileWriter: IWavFileWriter and IWavDescriptorTarget, our own RIFF
// writer. The fmt chunk is the caller's format record as given, so every
// reader that knows the format opens the file; see wave/wav_header.h for
// the layout. Outputs that can seek get their sizes at Close (RF64 when
// they outgrow 32 bits); others carry open sizes from the start. Raw bytes
// reach the output in whole frames; a partial frame waits for the next
// Write. The data-rate limit paces Write by sleeping on a condition that a
// new rate interrupts. A format refused at open leaves an error object
// saying why.
#pragma once

#include <mevoaudec/wav_file_writer.h>

#include "components/components_module.h"
#include "components/wave/wav_header.h"
#include "frame/com_object.h"
#include "frame/support_error_info.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

class CWavFileWriter : public mevo::CComObjectRoot,
                       public IWavFileWriter,
                       public IWavDescriptorTarget,
                       public mevo::CSupportErrorInfo<IWavFileWriter, IWavDescriptorTarget> {
public:
    using ModuleType = CMevoComponentsModule;
    using Interfaces = mevo::InterfaceList<IWavFileWriter, IWavDescriptorTarget, ISupportErrorInfo>;

    CWavFileWriter() = default;
    ~CWavFileWriter();

    STDMETHODIMP SetDataRate(LONG nKBytePerSec) override;
    STDMETHODIMP Reserved1() override { return E_NOTIMPL; }
    STDMETHODIMP Open(BSTR bstrPath, const BYTE* pWaveFormat, LONG nFormatSize) override;
    STDMETHODIMP Write(const BYTE* pData, LONG nBytes) override;
    STDMETHODIMP Close() override;

    // IWavDescriptorTarget
    STDMETHODIMP OpenDescriptor(LONG nFileDescriptor, const BYTE* pWaveFormat, LONG nFormatSize) override;

private:
    using Clock = std::chrono::steady_clock;

    // The format as the writer takes it; nullopt leaves an error object.
    static std::optional<mevo::components::SWriterFormat> AcceptFormat(REFIID iid, const BYTE* pWaveFormat,
                                                                       LONG nFormatSize);
    // Takes ownership of fd and writes the header; m_fileLock held.
    HRESULT Start(int fd, mevo::components::SWriterFormat format);
    HRESULT WriteAll(const BYTE* data, std::size_t bytes);      // m_fileLock held
    HRESULT AppendFrames(const BYTE* data, std::size_t bytes);  // whole frames; m_fileLock held
    HRESULT CloseFile();                                   // m_fileLock held
    HRESULT FinishHeader();                                // m_fileLock held
    void Pace(std::size_t bytes);

    std::mutex m_fileLock;
    int m_fd = -1;
    bool m_seekable = false;
    std::int64_t m_start = 0;  // where the header begins in the output
    mevo::components::SWriterFormat m_format;
    std::uint64_t m_headerBytes = 0;
    std::uint64_t m_dataBytes = 0;     // whole frames that reached the output
    std::vector<BYTE> m_partialFrame;  // fewer than a frame's bytes

    std::mutex m_paceLock;
    std::condition_variable m_rateChanged;
    LONG m_kBytePerSec = 0;         // 0: no limit
    Clock::time_point m_periodStart;
    std::uint64_t m_periodBytes = 0;  // written since m_periodStart
    std::uint64_t m_rateGeneration = 0;
};
