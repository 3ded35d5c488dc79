#include "converter/resample/resampler.h"

#include "converter/resample/kaiser.h"
#include "converter/pcm/sample_limit.h"

#include <mevoaudec/enums.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <numeric>

namespace mevo {

namespace {

struct SQualityDesign {
    LONG nPhaseBudget;     // most phases an exact design may use
    double dPassband;      // % of the input Nyquist frequency
    double dAttenuationDb; // stop band
};

constexpr SQualityDesign kQualityDesigns[4] = {
    {250, 70.0, 60.0},   // eResqFast
    {500, 85.0, 60.0},   // eResqDefault
    {1000, 90.0, 100.0}, // eResqMedium
    {2000, 95.3, 143.0}, // eResqHigh
};

// Anti-aliasing filter taps per filter quality.
constexpr LONG kFilterTaps[4] = {63, 127, 255, 511};
constexpr LONG kDefaultFilterTaps = 127;

// Ratio mode: a fixed table of 1000 phases with a 60 dB stop band.
constexpr LONG kRatioPhases = 1000;
constexpr double kRatioAttenuationDb = 60.0;
constexpr LONG kDefaultRatioTaps = 15;

// Input frames taken into the line at a time, so the window stays in cache.
constexpr LONG kChunkFrames = 4096;
// A whole-period layout larger than this (floats) is built group by group instead.
constexpr std::size_t kMaxPeriodTableFloats = std::size_t{1} << 22;

constexpr LONGLONG kNoEnd = std::numeric_limits<LONGLONG>::max();

// Taps per phase for L phases: the Kaiser length estimate for the
// transition band between passband and stop band, spread over the phases.
LONG PhaseLength(LONG nPhases, double dPassband, double dAttenuationDb)
{
    const double pass = dPassband / (200.0 * nPhases);
    const double stop = (200.0 - dPassband) / (200.0 * nPhases);
    const auto half = static_cast<LONGLONG>((dAttenuationDb - 8.0) / (28.72 * (stop - pass)));
    auto taps = static_cast<LONG>((2 * half + 1) / nPhases);
    if (taps % 2 == 0) ++taps;
    return taps;
}

}  // namespace

CResampler::CResampler() = default;
CResampler::~CResampler() = default;

HRESULT CResampler::SetQuality(LONG nResampleQuality)
{
    if (nResampleQuality < eResqFast || nResampleQuality > eResqHigh) return E_INVALIDARG;
    if (nResampleQuality == m_nQuality) return S_OK;
    m_nQuality = nResampleQuality;
    const SQualityDesign& design = kQualityDesigns[nResampleQuality];
    const bool changed = design.nPhaseBudget != m_nBudget || design.dPassband != m_dPassband ||
                         design.dAttenuationDb != m_dAttenuation;
    m_nBudget = design.nPhaseBudget;
    m_dPassband = design.dPassband;
    m_dAttenuation = design.dAttenuationDb;
    if (changed && m_nInRate && m_nOutRate) {
        FreeTable();
        DesignRatePair();
        Reset();
    }
    return S_OK;
}

HRESULT CResampler::SetFilter(LONG bOn, LONG nFilterQuality)
{
    if (nFilterQuality < eResqFast || nFilterQuality > eResqHigh) return E_INVALIDARG;
    const bool on = bOn != 0;
    if (nFilterQuality == m_nFilterQuality && on == m_bFilterOn) return S_OK;
    m_bFilterOn = on;
    m_nFilterQuality = nFilterQuality;
    m_nFilterTaps = on ? kFilterTaps[nFilterQuality] : 0;
    return S_OK;
}

HRESULT CResampler::SetResamplerLength(LONG nFilterPoints)
{
    if (nFilterPoints < 7 || nFilterPoints > 1023) return E_INVALIDARG;
    if (nFilterPoints % 2 == 0) ++nFilterPoints;
    m_nRatioTaps = nFilterPoints;
    // A running rate pair keeps its own table: the length waits for ratio mode.
    if (m_eMode == EMode::eExact || m_eMode == EMode::eNearest) return S_OK;
    const bool resize = nFilterPoints != m_nTaps;
    BuildRatioTable(nFilterPoints, m_eMode == EMode::eRatio ? m_dRatioOutIn : 1.0);
    if (resize) Reset();
    return S_OK;
}

HRESULT CResampler::SetResamplerRatio(double dOutInFreqRatio)
{
    if (!(dOutInFreqRatio > 0.0 && dOutInFreqRatio <= 2.0)) return E_INVALIDARG;
    if (m_nInRate || m_nOutRate) {
        m_nInRate = m_nOutRate = 0;
        FreeTable();
        Reset();
    }
    if (m_bFilterOn) SetFilter(0, 1);
    if (!HasTable() || m_nTaps <= 0 || m_bFirstRatio) {
        const LONG taps = m_nRatioTaps > 0 ? m_nRatioTaps : m_nTaps > 0 ? m_nTaps : kDefaultRatioTaps;
        const bool resize = taps != m_nTaps;
        BuildRatioTable(taps, dOutInFreqRatio);
        if (resize) Reset();
    }
    m_bFirstRatio = false;
    m_eMode = EMode::eRatio;
    m_dRatioOutIn = dOutInFreqRatio;
    m_nStep = 0;
    m_dFracStep = kRatioPhases / dOutInFreqRatio;
    m_nDelay = static_cast<LONG>(dOutInFreqRatio * m_nTaps * 0.5 + 0.5);
    // While nothing has been kept yet the new delay applies; afterwards the
    // ratio changes without a gap.
    if (m_nOutputs <= m_nKeepBegin) m_nKeepBegin = std::max<LONGLONG>(m_nDelay, m_nOutputs);
    // The window spread of a group follows the ratio.
    ClearLayout();
    return S_OK;
}

void CResampler::SetRates(DWORD nInRate, DWORD nOutRate, LONG nChannels)
{
    if (nInRate != m_nInRate || nOutRate != m_nOutRate || (!nInRate && !nOutRate)) {
        m_nInRate = nInRate;
        m_nOutRate = nOutRate;
        FreeTable();
        if (nInRate && nOutRate) DesignRatePair();
    }
    // A filter switched on later waits for the next pair rather than run a
    // design made for an earlier one.
    m_bFilterDesigned = false;
    if (m_bFilterOn && nInRate && nOutRate) {
        if (m_nFilterTaps <= 0) m_nFilterTaps = kDefaultFilterTaps;
        m_bFilterDesigned = SUCCEEDED(m_filter.Design(static_cast<double>(nOutRate) / nInRate, m_nFilterTaps));
        m_filter.SetChannels(nChannels);
    }
    ClearLayout();
    PrepareLayout(nChannels == 2 ? 2 : 1);
    Reset();
}

void CResampler::DesignRatePair()
{
    const DWORD common = std::gcd(m_nInRate, m_nOutRate);
    const DWORD phases = m_nOutRate / common;
    const DWORD step = m_nInRate / common;
    if (phases <= static_cast<DWORD>(m_nBudget)) {
        m_eMode = EMode::eExact;
        m_nPhases = static_cast<LONG>(phases);
        m_nStep = static_cast<LONG>(step);
        m_dFracStep = 0.0;
    } else {
        m_eMode = EMode::eNearest;
        m_nPhases = m_nBudget;
        m_nStep = 0;
        m_dFracStep = static_cast<double>(m_nPhases) * m_nInRate / m_nOutRate;
    }
    m_nTaps = PhaseLength(m_nPhases, m_dPassband, m_dAttenuation);
    m_nDelay = static_cast<LONG>(m_nTaps * 0.5 * m_nOutRate / m_nInRate + 0.5);
    BuildTable(m_nPhases, m_nTaps, m_dAttenuation);
}

void CResampler::BuildRatioTable(LONG nTaps, double dRatio)
{
    BuildTable(kRatioPhases, nTaps, kRatioAttenuationDb);
    m_nPhases = kRatioPhases;
    m_nTaps = nTaps;
    m_nDelay = static_cast<LONG>(dRatio * nTaps * 0.5 + 0.5);
}

// The prototype is one windowed sinc with its zeros at multiples of L,
// sampled L times per input sample; row p takes every L-th coefficient
// from p on, so each row interpolates at its own fraction of a sample.
void CResampler::BuildTable(LONG nPhases, LONG nTaps, double dAttenuationDb)
{
    const LONGLONG length = static_cast<LONGLONG>(nPhases) * nTaps;
    const LONGLONG centre = length / 2;
    std::vector<double> prototype(static_cast<std::size_t>(length), 0.0);
    prototype[centre] = 1.0;
    const double beta = KaiserBeta(dAttenuationDb);
    const double i0Beta = BesselI0(beta);
    for (LONGLONG d = 1; d < centre; ++d) {
        const double x = static_cast<double>(d) / centre;
        const double window = BesselI0(beta * std::sqrt(1.0 - x * x)) / i0Beta;
        const double angle = std::numbers::pi * static_cast<double>(d) / nPhases;
        prototype[centre + d] = prototype[centre - d] = window * std::sin(angle) / angle;
    }
    m_phaseTable.resize(static_cast<std::size_t>(length));
    for (LONG p = 0; p < nPhases; ++p) {
        float* row = &m_phaseTable[static_cast<std::size_t>(p) * nTaps];
        for (LONG t = 0; t < nTaps; ++t)
            row[nTaps - 1 - t] = static_cast<float>(prototype[static_cast<std::size_t>(t) * nPhases + p]);
    }
    m_nPhases = nPhases;
    m_nTaps = nTaps;
    ClearLayout();
}

void CResampler::FreeTable()
{
    m_phaseTable.clear();
    m_phaseTable.shrink_to_fit();
    m_eMode = EMode::eNone;
    ClearLayout();
}

float CResampler::PhaseCoefficient(LONG nPhase, LONG nTap) const
{
    return m_phaseTable[static_cast<std::size_t>(nPhase) * m_nTaps + (m_nTaps - 1 - nTap)];
}

double CResampler::Ratio() const
{
    if (m_eMode == EMode::eRatio) return m_dRatioOutIn;
    if (m_nInRate && m_nOutRate) return static_cast<double>(m_nOutRate) / m_nInRate;
    return 0.0;
}

bool CResampler::FilterActive() const
{
    return m_bFilterOn && m_bFilterDesigned && m_nInRate && m_nOutRate && m_nInRate != m_nOutRate &&
           !(m_nInRate < m_nOutRate && m_eMode == EMode::eExact);
}

LONG CResampler::OutputCapacity(LONG nInFrames, LONG nBytesPerFrame) const
{
    double frames = (m_nInRate && m_nOutRate)
                        ? std::trunc(nInFrames * static_cast<double>(m_nOutRate) / m_nInRate + 0.5) + 1.0
                        : std::trunc(2.0 * nInFrames + 0.5) + 1.0;
    // A filter that has never been designed has no blocks to round to.
    const LONG block = m_filter.BlockFrames();
    if (m_bFilterOn && block > 0) frames = (std::floor(frames / block) + 2.0) * block;
    const double bytes = frames * nBytesPerFrame;
    // Too large to express: no buffer can be big enough, and the caller says so.
    if (bytes >= static_cast<double>(std::numeric_limits<LONG>::max())) return std::numeric_limits<LONG>::max();
    return bytes < nBytesPerFrame ? nBytesPerFrame : static_cast<LONG>(bytes);
}

LONG CResampler::Latency() const
{
    if (m_eMode == EMode::eNone) return m_nDelay;
    // The silence must carry out as many output frames as were dropped at
    // the start (the delay when the stream began, which a later, lower ratio
    // does not change): at a falling rate that takes more input frames.
    LONGLONG frames = m_nKeepBegin;
    if (m_nInRate > m_nOutRate && m_nOutRate)
        frames = (frames * m_nInRate + m_nOutRate - 1) / m_nOutRate;
    else if (m_eMode == EMode::eRatio && m_dRatioOutIn < 1.0)
        frames = static_cast<LONGLONG>(std::ceil(static_cast<double>(frames) / m_dRatioOutIn));
    // Nearest-phase stepping may land an output half a phase late.
    if (m_eMode != EMode::eExact) ++frames;
    return static_cast<LONG>(std::min<LONGLONG>(frames, std::numeric_limits<LONG>::max()));
}

// ---------------------------------------------------------------------------
// Layout of the sums.

void CResampler::ClearLayout()
{
    m_bLayoutReady = false;
    m_periodTable.clear();
    m_periodInputs.clear();
    m_nPeriodOutputs = 0;
    m_nPeriodAdvance = 0;
}

bool CResampler::NextOutput(SCursor& cursor, LONGLONG nLimit, LONGLONG& nInput, LONG& nRow) const
{
    if (m_eMode == EMode::eExact) {
        while (cursor.nPhase >= m_nPhases) {
            cursor.nPhase -= m_nPhases;
            ++cursor.nInput;
        }
        if (cursor.nInput >= nLimit) return false;
        nInput = cursor.nInput;
        nRow = cursor.nPhase;
        cursor.nPhase += m_nStep;
        return true;
    }
    for (;;) {
        if (cursor.nInput >= nLimit) return false;
        const auto row = static_cast<LONG>(cursor.dPhase + 0.5);
        if (row < m_nPhases) {
            nInput = cursor.nInput;
            nRow = row;
            cursor.dPhase += m_dFracStep;
            return true;
        }
        cursor.dPhase -= m_nPhases;
        ++cursor.nInput;
    }
}

// Lays out one group's coefficients: lane k's row, shifted by how much later
// its window starts than the first lane's, zero elsewhere.
void CResampler::BuildGroup(const LONGLONG* pInputs, const LONG* pRows, float* pBlock) const
{
    std::fill_n(pBlock, static_cast<std::size_t>(m_nGroupSteps) * kDotLanes, 0.0f);
    for (LONG k = 0; k < kDotLanes && pRows[k] >= 0; ++k) {
        const auto shift = static_cast<LONG>(pInputs[k] - pInputs[0]);
        const float* row = &m_phaseTable[static_cast<std::size_t>(pRows[k]) * m_nTaps];
        for (LONG t = 0; t < m_nTaps; ++t) {
            pBlock[static_cast<std::size_t>(shift + t) * kDotLanes + k] = row[t];
        }
    }
}

void CResampler::PrepareLayout(LONG nChannels)
{
    if ((m_bLayoutReady && nChannels == m_nLayoutChannels) || m_phaseTable.empty()) return;
    ClearLayout();
    m_bLayoutReady = true;
    m_nLayoutChannels = nChannels;
    m_dot = SelectDotRoutines(nChannels, m_nTaps);

    // Input frames one group's windows can spread over beyond one window.
    const double inputsPerOutput = m_eMode == EMode::eExact ? static_cast<double>(m_nStep) / m_nPhases
                                                            : m_dFracStep / m_nPhases;
    m_nLead = static_cast<LONG>((kDotLanes - 1) * inputsPerOutput) + 2;

    if (m_eMode == EMode::eExact) {
        // One period of L outputs, cut into groups from its start; the last
        // group of a period may hold fewer than kDotLanes outputs.
        const LONG period = m_nPhases;
        const LONG groups = (period + kDotLanes - 1) / kDotLanes;
        SCursor cursor;
        std::vector<LONGLONG> inputs(static_cast<std::size_t>(groups) * kDotLanes, 0);
        std::vector<LONG> rows(inputs.size(), -1);
        LONG lead = 0;
        for (LONG r = 0; r < period; ++r) {
            NextOutput(cursor, kNoEnd, inputs[r], rows[r]);
            lead = std::max(lead, static_cast<LONG>(inputs[r] - inputs[r - r % kDotLanes]));
        }
        const std::size_t floats = static_cast<std::size_t>(groups) * (m_nTaps + lead) * kDotLanes;
        if (floats <= kMaxPeriodTableFloats) {
            m_nLead = lead;
            m_nGroupSteps = m_nTaps + m_nLead;
            m_periodTable.resize(floats);
            const std::size_t groupFloats = static_cast<std::size_t>(m_nGroupSteps) * kDotLanes;
            for (LONG g = 0; g < groups; ++g)
                BuildGroup(&inputs[static_cast<std::size_t>(g) * kDotLanes], &rows[static_cast<std::size_t>(g) * kDotLanes],
                           &m_periodTable[g * groupFloats]);
            inputs.resize(static_cast<std::size_t>(period));
            m_periodInputs = std::move(inputs);
            m_nPeriodOutputs = period;
            m_nPeriodAdvance = m_nStep;
        }
    }
    m_nGroupSteps = m_nTaps + m_nLead;
    m_groupScratch.resize(static_cast<std::size_t>(kDotBatch) * m_nGroupSteps * kDotLanes);
}

// ---------------------------------------------------------------------------
// Running.

void CResampler::Reset()
{
    m_cursor = {};
    m_nOutputs = 0;
    m_nKeepBegin = m_nDelay;
    m_nKeepEnd = kNoEnd;
    m_nInputs = 0;
    // The window of the first output reaches T - 1 frames of silence back.
    m_nLineStart = -static_cast<LONGLONG>(std::max<LONG>(m_nTaps - 1, 0));
    m_line.assign(static_cast<std::size_t>(-m_nLineStart + m_nLead + 1) * m_nLayoutChannels, 0.0f);
    m_filter.Restart();
}

const float* CResampler::FrameAt(LONGLONG nInput) const
{
    return &m_line[static_cast<std::size_t>(nInput - m_nLineStart) * m_nLayoutChannels];
}

void CResampler::CompactLine(LONGLONG nKeepFrom)
{
    // When the rate falls steeply the next window may begin beyond the
    // frames received so far: nothing held is needed then.
    nKeepFrom = std::min(nKeepFrom, m_nInputs);
    if (nKeepFrom <= m_nLineStart) return;
    const std::size_t drop = static_cast<std::size_t>(nKeepFrom - m_nLineStart) * m_nLayoutChannels;
    const std::size_t keep = static_cast<std::size_t>(m_nInputs - nKeepFrom) * m_nLayoutChannels;
    std::memmove(m_line.data(), m_line.data() + drop, keep * sizeof(float));
    m_nLineStart = nKeepFrom;
}

void CResampler::StoreLanes(const float* pSums, LONGLONG nFirst, int nFrom, int nTo, bool bFloatOut,
                            unsigned char* pDst, LONG& nWritten) const
{
    const LONG channels = m_nLayoutChannels;
    for (int k = nFrom; k < nTo; ++k) {
        const LONGLONG n = nFirst + k;
        if (n < m_nKeepBegin || n >= m_nKeepEnd) continue;
        const float* sums = pSums + k * channels;
        if (bFloatOut) {
            std::memcpy(pDst + static_cast<std::size_t>(nWritten) * channels * sizeof(float), sums,
                        channels * sizeof(float));
        } else {
            std::int16_t samples[2];
            for (LONG c = 0; c < channels; ++c) samples[c] = Limit16(sums[c] * kFullScale16);
            std::memcpy(pDst + static_cast<std::size_t>(nWritten) * channels * sizeof(std::int16_t), samples,
                        channels * sizeof(std::int16_t));
        }
        ++nWritten;
    }
}

// Writes the first pCounts[j] outputs of each of kDotBatch groups, all kept,
// one behind the other.
void CResampler::StoreBatch(const float* pSums, const LONG* pCounts, bool bFloatOut, unsigned char* pDst) const
{
    const LONG channels = m_nLayoutChannels;
    const std::size_t sample = bFloatOut ? sizeof(float) : sizeof(std::int16_t);
    std::int16_t samples[kDotBatch * kDotLanes * 2];
    if (!bFloatOut) m_dot.pfnStore16(pSums, kDotBatch * kDotLanes * channels, samples);
    const auto* pFrom = bFloatOut ? reinterpret_cast<const unsigned char*>(pSums)
                                  : reinterpret_cast<const unsigned char*>(samples);
    for (int j = 0; j < kDotBatch; ++j) {
        const std::size_t bytes = static_cast<std::size_t>(pCounts[j]) * channels * sample;
        std::memcpy(pDst, pFrom + static_cast<std::size_t>(j) * kDotLanes * channels * sample, bytes);
        pDst += bytes;
    }
}

void CResampler::EmitPeriodic(bool bFloatOut, unsigned char* pDst, LONG& nWritten)
{
    const LONG period = m_nPeriodOutputs;
    const LONG groupsPerPeriod = (period + kDotLanes - 1) / kDotLanes;
    const std::size_t groupFloats = static_cast<std::size_t>(m_nGroupSteps) * kDotLanes;
    const std::size_t frameBytes = static_cast<std::size_t>(m_nLayoutChannels) * (bFloatOut ? 4 : 2);
    const LONGLONG back = m_nTaps - 1;
    auto countOf = [&](LONG group) { return std::min<LONG>(kDotLanes, period - group * kDotLanes); };
    auto groupAt = [&](LONG group, LONGLONG base) {
        return SDotGroup{&m_periodTable[static_cast<std::size_t>(group) * groupFloats],
                         FrameAt(base + m_periodInputs[static_cast<std::size_t>(group) * kDotLanes] - back)};
    };
    float sums[kDotBatch * kDotLanes * 2];
    for (;;) {
        const LONGLONG n = m_nOutputs;
        auto r = static_cast<LONG>(n % period);
        LONGLONG base = (n / period) * m_nPeriodAdvance;
        if (base + m_periodInputs[r] >= m_nInputs) return;
        LONG group = r / kDotLanes;
        const LONG lane = r % kDotLanes;
        if (lane == 0 && n >= m_nKeepBegin) {
            // Whole batches, all kept and all inputs present: the period
            // position moves on group by group without a division.
            LONGLONG next = n;
            for (;;) {
                SDotGroup groups[kDotBatch];
                LONG counts[kDotBatch];
                LONG at = group;
                LONGLONG atBase = base;
                LONGLONG total = 0;
                for (int j = 0; j < kDotBatch; ++j) {
                    groups[j] = groupAt(at, atBase);
                    counts[j] = countOf(at);
                    total += counts[j];
                    if (j + 1 < kDotBatch && ++at == groupsPerPeriod) at = 0, atBase += m_nPeriodAdvance;
                }
                const LONG last = at * kDotLanes + counts[kDotBatch - 1] - 1;
                if (next + total > m_nKeepEnd || atBase + m_periodInputs[last] >= m_nInputs) break;
                m_dot.pfnBatch(groups, m_nGroupSteps, sums);
                StoreBatch(sums, counts, bFloatOut, pDst + static_cast<std::size_t>(nWritten) * frameBytes);
                nWritten += static_cast<LONG>(total);
                next += total;
                group = at + 1;
                base = atBase;
                if (group == groupsPerPeriod) group = 0, base += m_nPeriodAdvance;
            }
            if (next != n) {
                m_nOutputs = next;
                continue;
            }
        }
        const LONG count = countOf(group);
        LONG ready = lane;
        while (ready < count && base + m_periodInputs[group * kDotLanes + ready] < m_nInputs) ++ready;
        const SDotGroup one = groupAt(group, base);
        m_dot.pfnOne(&one, m_nGroupSteps, sums);
        StoreLanes(sums, n - lane, lane, ready, bFloatOut, pDst, nWritten);
        m_nOutputs = n - lane + ready;
    }
}

void CResampler::EmitStepped(bool bFloatOut, unsigned char* pDst, LONG& nWritten)
{
    constexpr LONG g = kDotLanes;
    const std::size_t groupFloats = static_cast<std::size_t>(m_nGroupSteps) * kDotLanes;
    const std::size_t frameBytes = static_cast<std::size_t>(m_nLayoutChannels) * (bFloatOut ? 4 : 2);
    const LONGLONG back = m_nTaps - 1;
    LONGLONG inputs[kDotBatch][kDotLanes];
    LONG rows[kDotBatch][kDotLanes];
    SCursor after[kDotBatch];
    float sums[kDotBatch * kDotLanes * 2];
    for (;;) {
        // Step ahead over up to kDotBatch groups; a group ends early where the
        // input runs out or its windows would spread too far.
        SCursor cursor = m_cursor;
        int full = 0;
        int firstCount = 0;
        for (int j = 0; j < kDotBatch; ++j) {
            int count = 0;
            while (count < g) {
                SCursor next = cursor;
                LONGLONG input = 0;
                LONG row = 0;
                if (!NextOutput(next, m_nInputs, input, row)) break;
                if (count > 0 && input - inputs[j][0] > m_nLead) break;
                inputs[j][count] = input;
                rows[j][count] = row;
                cursor = next;
                ++count;
            }
            for (int k = count; k < g; ++k) rows[j][k] = -1;
            after[j] = cursor;
            if (j == 0) firstCount = count;
            if (count < g) break;
            ++full;
        }
        if (firstCount == 0) return;
        const LONGLONG n = m_nOutputs;
        const LONGLONG batch = static_cast<LONGLONG>(kDotBatch) * g;
        const int groupsNow = (full == kDotBatch && n >= m_nKeepBegin && n + batch <= m_nKeepEnd) ? kDotBatch : 1;
        SDotGroup groups[kDotBatch];
        for (int j = 0; j < groupsNow; ++j) {
            float* block = &m_groupScratch[static_cast<std::size_t>(j) * groupFloats];
            BuildGroup(inputs[j], rows[j], block);
            groups[j] = {block, FrameAt(inputs[j][0] - back)};
        }
        if (groupsNow == kDotBatch) {
            m_dot.pfnBatch(groups, m_nGroupSteps, sums);
            LONG counts[kDotBatch];
            std::fill_n(counts, kDotBatch, kDotLanes);
            StoreBatch(sums, counts, bFloatOut, pDst + static_cast<std::size_t>(nWritten) * frameBytes);
            nWritten += static_cast<LONG>(batch);
            m_nOutputs += batch;
            m_cursor = after[kDotBatch - 1];
        } else {
            m_dot.pfnOne(groups, m_nGroupSteps, sums);
            StoreLanes(sums, n, 0, firstCount, bFloatOut, pDst, nWritten);
            m_nOutputs += firstCount;
            m_cursor = after[0];
        }
    }
}

void CResampler::Interpolate(const float* pSrc, LONG nFrames, LONG nChannels, bool bFloatOut, unsigned char* pDst,
                             LONG& nWritten)
{
    nWritten = 0;
    if (nChannels != m_nLayoutChannels) {
        // The line holds frames of the old channel count: start afresh.
        m_bLayoutReady = false;
        PrepareLayout(nChannels);
        Reset();
    } else {
        PrepareLayout(nChannels);
    }
    const bool periodic = !m_periodTable.empty();
    while (nFrames > 0) {
        const LONG take = std::min(nFrames, kChunkFrames);
        const std::size_t held = static_cast<std::size_t>(m_nInputs - m_nLineStart);
        const std::size_t need = (held + take + m_nLead + 1) * nChannels;
        if (m_line.size() < need) m_line.resize(need);
        float* end = &m_line[held * nChannels];
        std::memcpy(end, pSrc, static_cast<std::size_t>(take) * nChannels * sizeof(float));
        // Lanes that run past the input read zeros, never stale samples.
        std::fill(end + static_cast<std::size_t>(take) * nChannels, m_line.data() + need, 0.0f);
        m_nInputs += take;
        pSrc += static_cast<std::size_t>(take) * nChannels;
        nFrames -= take;

        LONG written = 0;
        unsigned char* pOut =
            pDst + static_cast<std::size_t>(nWritten) * nChannels * (bFloatOut ? sizeof(float) : sizeof(std::int16_t));
        if (periodic) {
            EmitPeriodic(bFloatOut, pOut, written);
            const auto r = static_cast<LONG>(m_nOutputs % m_nPeriodOutputs);
            const LONGLONG base = (m_nOutputs / m_nPeriodOutputs) * m_nPeriodAdvance;
            CompactLine(base + m_periodInputs[r - r % kDotLanes] - (m_nTaps - 1));
        } else {
            EmitStepped(bFloatOut, pOut, written);
            CompactLine(m_cursor.nInput - (m_nTaps - 1));
        }
        nWritten += written;
    }
}

HRESULT CResampler::Process(const float* pSrc, LONG nFrames, void* pDst, bool bFloatOut, LONG nChannels,
                            LONG* pnOutFrames)
{
    if (!pSrc || !pDst || !pnOutFrames) return E_POINTER;
    *pnOutFrames = 0;
    if (nFrames < 1) return S_OK;
    if (nChannels != 1 && nChannels != 2) return E_INVALIDARG;
    if (m_eMode == EMode::eNone || m_phaseTable.empty()) return E_UNEXPECTED;
    auto* pOut = static_cast<unsigned char*>(pDst);
    LONG written = 0;
    HRESULT hr = S_OK;
    if (FilterActive()) {
        if (m_filter.Channels() != nChannels) m_filter.SetChannels(nChannels);
        if (m_nOutRate < m_nInRate) {
            const std::size_t need = static_cast<std::size_t>(m_filter.BlockedCapacity(nFrames)) * nChannels;
            if (m_scratch.size() < need) m_scratch.resize(need);
            LONG filtered = 0;
            hr = m_filter.Process(true, pSrc, nFrames, m_scratch.data(), &filtered);
            if (FAILED(hr)) return hr;
            Interpolate(m_scratch.data(), filtered, nChannels, bFloatOut, pOut, written);
        } else {
            const double most = nFrames * Ratio() * (1.0 + 1.0 / m_nPhases) + 4.0;
            const std::size_t need = static_cast<std::size_t>(most) * nChannels;
            if (m_scratch.size() < need) m_scratch.resize(need);
            LONG interpolated = 0;
            Interpolate(pSrc, nFrames, nChannels, true, reinterpret_cast<unsigned char*>(m_scratch.data()),
                        interpolated);
            if (interpolated > 0) hr = m_filter.Process(bFloatOut, m_scratch.data(), interpolated, pOut, &written);
        }
    } else {
        Interpolate(pSrc, nFrames, nChannels, bFloatOut, pOut, written);
    }
    if (FAILED(hr)) return hr;
    *pnOutFrames = written;
    return S_OK;
}

HRESULT CResampler::Flush(bool bFloatOut, LONG nChannels, void* pDst, LONG* pnOutFrames)
{
    if (!pDst || !pnOutFrames) return E_POINTER;
    *pnOutFrames = 0;
    if (nChannels != 1 && nChannels != 2) return E_INVALIDARG;
    if (m_eMode == EMode::eNone || m_phaseTable.empty()) return S_OK;
    auto* pOut = static_cast<unsigned char*>(pDst);
    const std::size_t frameBytes = static_cast<std::size_t>(nChannels) * (bFloatOut ? sizeof(float) : sizeof(std::int16_t));
    const LONG silenceFrames = Latency();
    const std::vector<float> silence(static_cast<std::size_t>(silenceFrames) * nChannels, 0.0f);
    LONG written = 0;
    HRESULT hr = S_OK;
    const bool filter = FilterActive() && m_filter.Channels() == nChannels;

    if (filter && m_nOutRate < m_nInRate) {
        // The filter's held frames are real audio: interpolate them first.
        const std::size_t need = static_cast<std::size_t>(m_filter.DrainCapacity()) * nChannels;
        if (m_scratch.size() < need) m_scratch.resize(need);
        LONG drained = 0;
        hr = m_filter.Drain(true, m_scratch.data(), &drained);
        if (FAILED(hr)) return hr;
        Interpolate(m_scratch.data(), drained, nChannels, bFloatOut, pOut, written);
    }
    // Every output the stream's own input produced is kept, shifted by the
    // delay; the silence supplies the last of them and nothing more.
    m_nKeepEnd = m_nKeepBegin + m_nOutputs;
    if (filter && m_nInRate < m_nOutRate) {
        const double most = silenceFrames * Ratio() * (1.0 + 1.0 / m_nPhases) + 4.0;
        const std::size_t need = static_cast<std::size_t>(most) * nChannels;
        if (m_scratch.size() < need) m_scratch.resize(need);
        LONG interpolated = 0;
        Interpolate(silence.data(), silenceFrames, nChannels, true, reinterpret_cast<unsigned char*>(m_scratch.data()),
                    interpolated);
        // The drain pushes whole blocks: stage them and hand out only the frames owed.
        const std::size_t stage =
            static_cast<std::size_t>(m_filter.BlockedCapacity(interpolated) + m_filter.DrainCapacity()) * frameBytes;
        if (m_flushScratch.size() < stage) m_flushScratch.resize(stage);
        LONG filtered = 0;
        LONG drained = 0;
        if (interpolated > 0)
            hr = m_filter.Process(bFloatOut, m_scratch.data(), interpolated, m_flushScratch.data(), &filtered);
        if (SUCCEEDED(hr))
            hr = m_filter.Drain(bFloatOut, m_flushScratch.data() + static_cast<std::size_t>(filtered) * frameBytes,
                                &drained);
        if (SUCCEEDED(hr)) {
            written = filtered + drained;
            std::memcpy(pOut, m_flushScratch.data(), static_cast<std::size_t>(written) * frameBytes);
        }
    } else {
        LONG tail = 0;
        Interpolate(silence.data(), silenceFrames, nChannels, bFloatOut,
                    pOut + static_cast<std::size_t>(written) * frameBytes, tail);
        written += tail;
    }
    m_nKeepEnd = kNoEnd;
    if (FAILED(hr)) return hr;
    *pnOutFrames = written;
    return S_OK;
}

}  // namespace mevo
