#include "converter/resample/resampler.h"

#include "converter/resample/kaiser.h"
#include "converter/pcm/sample_limit.h"

#include <mevoaudec/enums.h>

#include <algorithm>
#include <climits>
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
// A whole-period layout larger than this (floats, 16 MiB) is built group by
// group instead.
constexpr std::size_t kMaxPeriodTableFloats = std::size_t{1} << 22;
// Several periods are laid out together only while their table stays this
// small (floats, 1 MiB), so it is read from the nearest caches.
constexpr double kCachedPeriodFloats = 1 << 18;
// A group's windows may spread over this many window lengths beyond the
// first; further apart, a group of one output costs fewer multiply-adds
// than kDotLanes outputs over the spread, so each group holds one output.
// This bounds the layout whatever the ratio.
constexpr double kMaxLeadWindows = kDotLanes - 1;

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

// Periods of L outputs laid out as one table: enough that the groups of
// kDotLanes fill (k L close to a multiple of kDotLanes, the last group of a
// single period often nearly empty), while the table stays in cache and a
// group's spread of windows within its bound.
LONG PeriodsPerTable(LONG nPhases, LONG nTaps, LONGLONG nStep)
{
    const double spread = (kDotLanes - 1) * static_cast<double>(nStep) / nPhases + 1.0;
    auto waste = [&](LONG k) {
        const LONGLONG outputs = static_cast<LONGLONG>(k) * nPhases;
        const LONGLONG lanes = (outputs + kDotLanes - 1) / kDotLanes * kDotLanes;
        return static_cast<double>(lanes - outputs) / static_cast<double>(lanes);
    };
    LONG best = 1;
    if (spread > kMaxLeadWindows * nTaps) return best;
    for (LONG k = 2; k <= kDotLanes; ++k) {
        const double groups = std::ceil(static_cast<double>(k) * nPhases / kDotLanes);
        if (groups * (nTaps + spread) * kDotLanes > kCachedPeriodFloats) break;
        if (waste(k) < waste(best)) best = k;
    }
    return best;
}

}  // namespace

CResampler::CResampler() = default;
CResampler::~CResampler() = default;

HRESULT CResampler::SetQuality(LONG nResampleQuality)
{
    if (nResampleQuality < eResqFast || nResampleQuality > eResqHigh) return E_INVALIDARG;
    if (nResampleQuality == m_nQuality) return S_OK;
    const SQualityDesign& design = kQualityDesigns[nResampleQuality];
    const bool changed = design.nPhaseBudget != m_nBudget || design.dPassband != m_dPassband ||
                         design.dAttenuationDb != m_dAttenuation;
    const bool redesign = changed && m_step.nInRate && m_step.nOutRate;
    if (redesign) {
        const SStepping step = DesignRatePair(m_step.nInRate, m_step.nOutRate, design.nPhaseBudget, design.dPassband,
                                              design.dAttenuationDb);
        std::vector<float> table = BuildTable(step.nPhases, step.nTaps, design.dAttenuationDb);
        Commit(step, &table, PlanLayout(step, table, m_layout.nChannels));
    }
    m_nQuality = nResampleQuality;
    m_nBudget = design.nPhaseBudget;
    m_dPassband = design.dPassband;
    m_dAttenuation = design.dAttenuationDb;
    if (redesign) Reset();
    return S_OK;
}

HRESULT CResampler::SetFilter(LONG bOn, LONG nFilterQuality)
{
    if (nFilterQuality < eResqFast || nFilterQuality > eResqHigh) return E_INVALIDARG;
    const bool on = bOn != 0;
    if (nFilterQuality == m_nFilterQuality && on == m_bFilterOn) return S_OK;
    const LONG taps = on ? kFilterTaps[nFilterQuality] : 0;
    // A running rate pair takes the new filter at once, as a new quality does.
    const bool paired = m_step.nInRate && m_step.nOutRate;
    if (paired && on) {
        CFastFirFilter filter = DesignFilter(m_step.nInRate, m_step.nOutRate, taps, m_layout.nChannels);
        m_filter = std::move(filter);
    }
    m_bFilterOn = on;
    m_nFilterQuality = nFilterQuality;
    m_nFilterTaps = taps;
    if (paired) {
        m_bFilterDesigned = on;
        Reset();
    }
    return S_OK;
}

HRESULT CResampler::SetResamplerLength(LONG nFilterPoints)
{
    if (nFilterPoints < 7 || nFilterPoints > 1023) return E_INVALIDARG;
    if (nFilterPoints % 2 == 0) ++nFilterPoints;
    // A running rate pair keeps its own table: the length waits for ratio mode.
    if (m_step.eMode == EMode::eExact || m_step.eMode == EMode::eNearest) {
        m_nRatioTaps = nFilterPoints;
        return S_OK;
    }
    const bool resize = nFilterPoints != m_step.nTaps;
    SStepping step = RatioStepping(nFilterPoints, m_step.eMode == EMode::eRatio ? m_step.dRatioOutIn : 1.0);
    // Outside ratio mode the table waits built; the stepping starts with a ratio.
    if (m_step.eMode != EMode::eRatio) step.eMode = m_step.eMode;
    std::vector<float> table = BuildTable(kRatioPhases, nFilterPoints, kRatioAttenuationDb);
    Commit(step, &table, PlanLayout(step, table, m_layout.nChannels));
    m_nRatioTaps = nFilterPoints;
    if (resize) Reset();
    return S_OK;
}

HRESULT CResampler::SetResamplerRatio(double dOutInFreqRatio)
{
    if (!(dOutInFreqRatio > 0.0 && dOutInFreqRatio <= 2.0)) return E_INVALIDARG;
    const bool paired = m_step.nInRate || m_step.nOutRate;
    const bool rebuild = paired || m_phaseTable.empty() || m_step.nTaps <= 0 || m_bFirstRatio;
    const LONG taps = !rebuild ? m_step.nTaps
                      : m_nRatioTaps > 0 ? m_nRatioTaps
                      : m_step.nTaps > 0 ? m_step.nTaps
                                         : kDefaultRatioTaps;
    SStepping step = RatioStepping(taps, dOutInFreqRatio);
    std::vector<float> table;
    if (rebuild) table = BuildTable(kRatioPhases, taps, kRatioAttenuationDb);
    SLayout layout = PlanLayout(step, rebuild ? table : m_phaseTable, m_layout.nChannels);

    // Nothing below can fail.
    const bool restart = paired || taps != m_step.nTaps;
    Commit(step, rebuild ? &table : nullptr, std::move(layout));
    m_bFirstRatio = false;
    if (m_bFilterOn) {
        m_bFilterOn = false;
        m_nFilterQuality = 1;
        m_nFilterTaps = 0;
    }
    m_bFilterDesigned = false;
    if (restart) {
        Reset();
    } else if (m_nOutputs <= m_nKeepBegin) {
        // While nothing has been kept yet the new delay applies; afterwards
        // the ratio changes without a gap.
        m_nKeepBegin = std::max<LONGLONG>(m_step.nDelay, m_nOutputs);
    }
    return S_OK;
}

void CResampler::SetRates(DWORD nInRate, DWORD nOutRate, LONG nChannels)
{
    const LONG channels = nChannels == 2 ? 2 : 1;
    const bool paired = nInRate && nOutRate;
    const bool redesign = nInRate != m_step.nInRate || nOutRate != m_step.nOutRate || !paired;
    SStepping step = m_step;
    std::vector<float> table;
    if (paired && redesign) {
        step = DesignRatePair(nInRate, nOutRate, m_nBudget, m_dPassband, m_dAttenuation);
        table = BuildTable(step.nPhases, step.nTaps, m_dAttenuation);
    } else if (!paired) {
        // The table goes; its length stays for a ratio table built later.
        step.eMode = EMode::eNone;
        step.nInRate = step.nOutRate = 0;
    }
    SLayout layout = PlanLayout(step, redesign ? table : m_phaseTable, channels);
    const bool filter = m_bFilterOn && paired;
    const LONG filterTaps = m_nFilterTaps > 0 ? m_nFilterTaps : kDefaultFilterTaps;
    CFastFirFilter designed;
    if (filter) designed = DesignFilter(nInRate, nOutRate, filterTaps, channels);

    // Nothing below can fail.
    Commit(step, redesign ? &table : nullptr, std::move(layout));
    if (filter) {
        m_nFilterTaps = filterTaps;
        m_filter = std::move(designed);
    }
    m_bFilterDesigned = filter;
    Reset();
}

void CResampler::Commit(const SStepping& step, std::vector<float>* pTable, SLayout&& layout) noexcept
{
    m_step = step;
    if (pTable) {
        // An empty table frees the old one.
        m_phaseTable.swap(*pTable);
        std::vector<float>().swap(*pTable);
    }
    m_layout = std::move(layout);
}

CResampler::SStepping CResampler::DesignRatePair(DWORD nInRate, DWORD nOutRate, LONG nBudget, double dPassband,
                                                 double dAttenuationDb)
{
    SStepping step;
    step.nInRate = nInRate;
    step.nOutRate = nOutRate;
    const DWORD common = std::gcd(nInRate, nOutRate);
    const DWORD phases = nOutRate / common;
    if (phases <= static_cast<DWORD>(nBudget)) {
        step.eMode = EMode::eExact;
        step.nPhases = static_cast<LONG>(phases);
        step.nStep = nInRate / common;
    } else {
        step.eMode = EMode::eNearest;
        step.nPhases = nBudget;
        step.dFracStep = static_cast<double>(nBudget) * nInRate / nOutRate;
    }
    step.nTaps = PhaseLength(step.nPhases, dPassband, dAttenuationDb);
    step.nDelay = static_cast<LONG>(step.nTaps * 0.5 * nOutRate / nInRate + 0.5);
    return step;
}

CResampler::SStepping CResampler::RatioStepping(LONG nTaps, double dRatio)
{
    SStepping step;
    step.eMode = EMode::eRatio;
    step.dRatioOutIn = dRatio;
    step.nPhases = kRatioPhases;
    step.nTaps = nTaps;
    step.nDelay = static_cast<LONG>(dRatio * nTaps * 0.5 + 0.5);
    step.dFracStep = kRatioPhases / dRatio;
    return step;
}

CFastFirFilter CResampler::DesignFilter(DWORD nInRate, DWORD nOutRate, LONG nTaps, LONG nChannels)
{
    CFastFirFilter filter;
    if (FAILED(filter.Design(static_cast<double>(nOutRate) / nInRate, nTaps))) throw std::bad_alloc();
    filter.SetChannels(nChannels);
    return filter;
}

// The prototype is one windowed sinc with its zeros at multiples of L,
// sampled L times per input sample; row p takes every L-th coefficient
// from p on, so each row interpolates at its own fraction of a sample.
std::vector<float> CResampler::BuildTable(LONG nPhases, LONG nTaps, double dAttenuationDb)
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
    std::vector<float> table(static_cast<std::size_t>(length));
    for (LONG p = 0; p < nPhases; ++p) {
        float* row = &table[static_cast<std::size_t>(p) * nTaps];
        for (LONG t = 0; t < nTaps; ++t)
            row[nTaps - 1 - t] = static_cast<float>(prototype[static_cast<std::size_t>(t) * nPhases + p]);
    }
    return table;
}

float CResampler::PhaseCoefficient(LONG nPhase, LONG nTap) const
{
    return m_phaseTable[static_cast<std::size_t>(nPhase) * m_step.nTaps + (m_step.nTaps - 1 - nTap)];
}

double CResampler::SStepping::Ratio() const
{
    if (eMode == EMode::eRatio) return dRatioOutIn;
    if (nInRate && nOutRate) return static_cast<double>(nOutRate) / nInRate;
    return 0.0;
}

bool CResampler::FilterActive() const
{
    const DWORD in = m_step.nInRate;
    const DWORD out = m_step.nOutRate;
    return m_bFilterOn && m_bFilterDesigned && in && out && in != out &&
           !(in < out && m_step.eMode == EMode::eExact);
}

LONG CResampler::OutputCapacity(LONG nInFrames, LONG nBytesPerFrame) const
{
    const DWORD in = m_step.nInRate;
    const DWORD out = m_step.nOutRate;
    double frames = (in && out) ? std::trunc(nInFrames * static_cast<double>(out) / in + 0.5) + 1.0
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
    if (m_step.eMode == EMode::eNone) return m_step.nDelay;
    // The silence must carry out as many output frames as were dropped at
    // the start (the delay when the stream began, which a later, lower ratio
    // does not change): at a falling rate that takes more input frames.
    const DWORD in = m_step.nInRate;
    const DWORD out = m_step.nOutRate;
    LONGLONG frames = m_nKeepBegin;
    if (in > out && out)
        frames = (frames * in + out - 1) / out;
    else if (m_step.eMode == EMode::eRatio && m_step.dRatioOutIn < 1.0)
        frames = static_cast<LONGLONG>(std::min(std::ceil(static_cast<double>(frames) / m_step.dRatioOutIn),
                                                static_cast<double>(std::numeric_limits<LONG>::max())));
    // Nearest-phase stepping may land an output half a phase late.
    if (m_step.eMode != EMode::eExact) ++frames;
    return static_cast<LONG>(std::min<LONGLONG>(frames, std::numeric_limits<LONG>::max()));
}

std::size_t CResampler::DesignBytes() const
{
    return sizeof(float) * (m_phaseTable.capacity() + m_layout.periodTable.capacity() +
                            m_layout.groupScratch.capacity() + m_line.capacity()) +
           sizeof(LONGLONG) * m_layout.periodInputs.capacity();
}

// ---------------------------------------------------------------------------
// Layout of the sums.

bool CResampler::SStepping::NextOutput(SCursor& cursor, LONGLONG nLimit, LONGLONG& nInput, LONG& nRow) const
{
    if (eMode == EMode::eExact) {
        // A step of many periods (a steep fall) skips its input frames at once.
        if (cursor.nPhase >= nPhases) {
            cursor.nInput += cursor.nPhase / nPhases;
            cursor.nPhase %= nPhases;
        }
        if (cursor.nInput >= nLimit) return false;
        nInput = cursor.nInput;
        nRow = static_cast<LONG>(cursor.nPhase);
        cursor.nPhase += nStep;
        return true;
    }
    for (;;) {
        if (cursor.nInput >= nLimit) return false;
        // Compared before the conversion: at a tiny ratio the phase is far
        // beyond any integer.
        const double at = cursor.dPhase + 0.5;
        if (at < nPhases) {
            nInput = cursor.nInput;
            nRow = static_cast<LONG>(at);
            cursor.dPhase += dFracStep;
            return true;
        }
        cursor.dPhase -= nPhases;
        ++cursor.nInput;
    }
}

// Lays out one group's coefficients: lane k's row, shifted by how much later
// its window starts than the first lane's, zero elsewhere.
void CResampler::BuildGroup(const SStepping& step, const std::vector<float>& table, LONG nGroupSteps,
                            const LONGLONG* pInputs, const LONG* pRows, float* pBlock)
{
    std::fill_n(pBlock, static_cast<std::size_t>(nGroupSteps) * kDotLanes, 0.0f);
    for (LONG k = 0; k < kDotLanes && pRows[k] >= 0; ++k) {
        const auto shift = static_cast<LONG>(pInputs[k] - pInputs[0]);
        const float* row = &table[static_cast<std::size_t>(pRows[k]) * step.nTaps];
        for (LONG t = 0; t < step.nTaps; ++t) pBlock[static_cast<std::size_t>(shift + t) * kDotLanes + k] = row[t];
    }
}

CResampler::SLayout CResampler::PlanLayout(const SStepping& step, const std::vector<float>& table, LONG nChannels)
{
    SLayout layout;
    layout.nChannels = nChannels;
    if (table.empty()) return layout;
    const LONG taps = step.nTaps;
    layout.dot = SelectDotRoutines(nChannels, taps);

    // Input frames one group's windows spread over beyond one window, in
    // double: at a steep fall the spread exceeds any integer.
    const double inputsPerOutput = step.eMode == EMode::eExact ? static_cast<double>(step.nStep) / step.nPhases
                                                               : step.dFracStep / step.nPhases;
    const double spread = (kDotLanes - 1) * inputsPerOutput + 2.0;
    layout.nLead = spread <= kMaxLeadWindows * taps ? static_cast<LONG>(spread) : 0;

    if (step.eMode == EMode::eExact) {
        // Whole periods of L outputs, cut into groups from their start; the
        // last group may hold fewer than kDotLanes outputs.
        const LONG periods = PeriodsPerTable(step.nPhases, taps, step.nStep);
        const LONG period = periods * step.nPhases;
        const LONG groups = (period + kDotLanes - 1) / kDotLanes;
        SCursor cursor;
        std::vector<LONGLONG> inputs(static_cast<std::size_t>(groups) * kDotLanes, 0);
        std::vector<LONG> rows(inputs.size(), -1);
        LONGLONG lead = 0;
        for (LONG r = 0; r < period; ++r) {
            step.NextOutput(cursor, kNoEnd, inputs[r], rows[r]);
            lead = std::max(lead, inputs[r] - inputs[r - r % kDotLanes]);
        }
        const double floats = static_cast<double>(groups) * static_cast<double>(taps + lead) * kDotLanes;
        if (floats <= static_cast<double>(kMaxPeriodTableFloats)) {
            layout.nLead = static_cast<LONG>(lead);
            layout.nGroupSteps = taps + layout.nLead;
            layout.periodTable.resize(static_cast<std::size_t>(floats));
            const std::size_t groupFloats = static_cast<std::size_t>(layout.nGroupSteps) * kDotLanes;
            for (LONG g = 0; g < groups; ++g)
                BuildGroup(step, table, layout.nGroupSteps, &inputs[static_cast<std::size_t>(g) * kDotLanes],
                           &rows[static_cast<std::size_t>(g) * kDotLanes], &layout.periodTable[g * groupFloats]);
            inputs.resize(static_cast<std::size_t>(period));
            layout.periodInputs = std::move(inputs);
            layout.nPeriodOutputs = period;
            layout.nPeriodAdvance = periods * step.nStep;
        }
    }
    layout.nGroupSteps = taps + layout.nLead;
    layout.groupScratch.resize(static_cast<std::size_t>(kDotBatch) * layout.nGroupSteps * kDotLanes);
    return layout;
}

// ---------------------------------------------------------------------------
// Running.

void CResampler::Reset()
{
    m_cursor = {};
    m_nOutputs = 0;
    m_nKeepBegin = m_step.nDelay;
    m_nKeepEnd = kNoEnd;
    m_nInputs = 0;
    // The window of the first output reaches T - 1 frames of silence back.
    m_nLineStart = -static_cast<LONGLONG>(std::max<LONG>(m_step.nTaps - 1, 0));
    // Cleared in place, so a reset never allocates; Interpolate grows the
    // line with zeros before it reads it.
    std::fill(m_line.begin(), m_line.end(), 0.0f);
    m_filter.Restart();
}

const float* CResampler::FrameAt(LONGLONG nInput) const
{
    return &m_line[static_cast<std::size_t>(nInput - m_nLineStart) * m_layout.nChannels];
}

void CResampler::CompactLine(LONGLONG nKeepFrom)
{
    // When the rate falls steeply the next window may begin beyond the
    // frames received so far: nothing held is needed then.
    nKeepFrom = std::min(nKeepFrom, m_nInputs);
    if (nKeepFrom <= m_nLineStart) return;
    const std::size_t drop = static_cast<std::size_t>(nKeepFrom - m_nLineStart) * m_layout.nChannels;
    const std::size_t keep = static_cast<std::size_t>(m_nInputs - nKeepFrom) * m_layout.nChannels;
    std::memmove(m_line.data(), m_line.data() + drop, keep * sizeof(float));
    m_nLineStart = nKeepFrom;
}

void CResampler::StoreLanes(const float* pSums, LONGLONG nFirst, int nFrom, int nTo, bool bFloatOut,
                            unsigned char* pDst, LONG& nWritten) const
{
    const LONG channels = m_layout.nChannels;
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
    const LONG channels = m_layout.nChannels;
    const std::size_t sample = bFloatOut ? sizeof(float) : sizeof(std::int16_t);
    std::int16_t samples[kDotBatch * kDotLanes * 2];
    if (!bFloatOut) m_layout.dot.pfnStore16(pSums, kDotBatch * kDotLanes * channels, samples);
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
    const LONG period = m_layout.nPeriodOutputs;
    const LONG groupsPerPeriod = (period + kDotLanes - 1) / kDotLanes;
    const std::size_t groupFloats = static_cast<std::size_t>(m_layout.nGroupSteps) * kDotLanes;
    const std::size_t frameBytes = static_cast<std::size_t>(m_layout.nChannels) * (bFloatOut ? 4 : 2);
    const LONGLONG back = m_step.nTaps - 1;
    auto countOf = [&](LONG group) { return std::min<LONG>(kDotLanes, period - group * kDotLanes); };
    auto groupAt = [&](LONG group, LONGLONG base) {
        return SDotGroup{&m_layout.periodTable[static_cast<std::size_t>(group) * groupFloats],
                         FrameAt(base + m_layout.periodInputs[static_cast<std::size_t>(group) * kDotLanes] - back)};
    };
    float sums[kDotBatch * kDotLanes * 2];
    for (;;) {
        const LONGLONG n = m_nOutputs;
        auto r = static_cast<LONG>(n % period);
        LONGLONG base = (n / period) * m_layout.nPeriodAdvance;
        if (base + m_layout.periodInputs[r] >= m_nInputs) return;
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
                    if (j + 1 < kDotBatch && ++at == groupsPerPeriod) at = 0, atBase += m_layout.nPeriodAdvance;
                }
                const LONG last = at * kDotLanes + counts[kDotBatch - 1] - 1;
                if (next + total > m_nKeepEnd || atBase + m_layout.periodInputs[last] >= m_nInputs) break;
                m_layout.dot.pfnBatch(groups, m_layout.nGroupSteps, sums);
                StoreBatch(sums, counts, bFloatOut, pDst + static_cast<std::size_t>(nWritten) * frameBytes);
                nWritten += static_cast<LONG>(total);
                next += total;
                group = at + 1;
                base = atBase;
                if (group == groupsPerPeriod) group = 0, base += m_layout.nPeriodAdvance;
            }
            if (next != n) {
                m_nOutputs = next;
                continue;
            }
        }
        const LONG count = countOf(group);
        LONG ready = lane;
        while (ready < count && base + m_layout.periodInputs[group * kDotLanes + ready] < m_nInputs) ++ready;
        const SDotGroup one = groupAt(group, base);
        m_layout.dot.pfnOne(&one, m_layout.nGroupSteps, sums);
        StoreLanes(sums, n - lane, lane, ready, bFloatOut, pDst, nWritten);
        m_nOutputs = n - lane + ready;
    }
}

void CResampler::EmitStepped(bool bFloatOut, unsigned char* pDst, LONG& nWritten)
{
    constexpr LONG g = kDotLanes;
    const std::size_t groupFloats = static_cast<std::size_t>(m_layout.nGroupSteps) * kDotLanes;
    const std::size_t frameBytes = static_cast<std::size_t>(m_layout.nChannels) * (bFloatOut ? 4 : 2);
    const LONGLONG back = m_step.nTaps - 1;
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
                if (!m_step.NextOutput(next, m_nInputs, input, row)) {
                    // No output before the input ends: the frames walked
                    // past stay behind, so a steep fall steps each frame once.
                    if (j == 0 && count == 0) m_cursor = next;
                    break;
                }
                if (count > 0 && input - inputs[j][0] > m_layout.nLead) break;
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
            float* block = &m_layout.groupScratch[static_cast<std::size_t>(j) * groupFloats];
            BuildGroup(m_step, m_phaseTable, m_layout.nGroupSteps, inputs[j], rows[j], block);
            groups[j] = {block, FrameAt(inputs[j][0] - back)};
        }
        if (groupsNow == kDotBatch) {
            m_layout.dot.pfnBatch(groups, m_layout.nGroupSteps, sums);
            LONG counts[kDotBatch];
            std::fill_n(counts, kDotBatch, kDotLanes);
            StoreBatch(sums, counts, bFloatOut, pDst + static_cast<std::size_t>(nWritten) * frameBytes);
            nWritten += static_cast<LONG>(batch);
            m_nOutputs += batch;
            m_cursor = after[kDotBatch - 1];
        } else {
            m_layout.dot.pfnOne(groups, m_layout.nGroupSteps, sums);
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
    const bool periodic = !m_layout.periodTable.empty();
    while (nFrames > 0) {
        const LONG take = std::min(nFrames, kChunkFrames);
        const std::size_t held = static_cast<std::size_t>(m_nInputs - m_nLineStart);
        const std::size_t need = (held + take + m_layout.nLead + 1) * nChannels;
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
            const auto r = static_cast<LONG>(m_nOutputs % m_layout.nPeriodOutputs);
            const LONGLONG base = (m_nOutputs / m_layout.nPeriodOutputs) * m_layout.nPeriodAdvance;
            CompactLine(base + m_layout.periodInputs[r - r % kDotLanes] - (m_step.nTaps - 1));
        } else {
            EmitStepped(bFloatOut, pOut, written);
            CompactLine(m_cursor.nInput - (m_step.nTaps - 1));
        }
        nWritten += written;
    }
}

void CResampler::InterpolateSilence(LONGLONG nFrames, LONG nChannels, bool bFloatOut, unsigned char* pDst,
                                    LONG& nWritten)
{
    static constexpr float kSilence[2 * kChunkFrames] = {};
    const std::size_t frameBytes = static_cast<std::size_t>(nChannels) * (bFloatOut ? sizeof(float) : sizeof(std::int16_t));
    nWritten = 0;
    while (nFrames > 0 && m_nOutputs < m_nKeepEnd) {
        const auto take = static_cast<LONG>(std::min<LONGLONG>(nFrames, kChunkFrames));
        LONG written = 0;
        Interpolate(kSilence, take, nChannels, bFloatOut, pDst + static_cast<std::size_t>(nWritten) * frameBytes, written);
        nWritten += written;
        nFrames -= take;
    }
}

void CResampler::MatchChannels(LONG nChannels)
{
    if (nChannels == m_layout.nChannels) return;
    // The line holds frames of the old channel count: start afresh.
    SLayout layout = PlanLayout(m_step, m_phaseTable, nChannels);
    m_layout = std::move(layout);
    Reset();
}

HRESULT CResampler::Process(const float* pSrc, LONG nFrames, void* pDst, bool bFloatOut, LONG nChannels,
                            LONG* pnOutFrames)
{
    if (!pSrc || !pDst || !pnOutFrames) return E_POINTER;
    *pnOutFrames = 0;
    if (nFrames < 1) return S_OK;
    if (nChannels != 1 && nChannels != 2) return E_INVALIDARG;
    if (m_step.eMode == EMode::eNone || m_phaseTable.empty()) return E_UNEXPECTED;
    MatchChannels(nChannels);
    auto* pOut = static_cast<unsigned char*>(pDst);
    LONG written = 0;
    HRESULT hr = S_OK;
    if (FilterActive()) {
        if (m_filter.Channels() != nChannels) m_filter.SetChannels(nChannels);
        if (m_step.nOutRate < m_step.nInRate) {
            const std::size_t need = static_cast<std::size_t>(m_filter.BlockedCapacity(nFrames)) * nChannels;
            if (m_scratch.size() < need) m_scratch.resize(need);
            LONG filtered = 0;
            hr = m_filter.Process(true, pSrc, nFrames, m_scratch.data(), &filtered);
            if (FAILED(hr)) return hr;
            Interpolate(m_scratch.data(), filtered, nChannels, bFloatOut, pOut, written);
        } else {
            const double most = nFrames * m_step.Ratio() * (1.0 + 1.0 / m_step.nPhases) + 4.0;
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
    if (m_step.eMode == EMode::eNone || m_phaseTable.empty()) return S_OK;
    MatchChannels(nChannels);
    auto* pOut = static_cast<unsigned char*>(pDst);
    const std::size_t frameBytes = static_cast<std::size_t>(nChannels) * (bFloatOut ? sizeof(float) : sizeof(std::int16_t));
    const LONG silenceFrames = Latency();
    const bool filter = FilterActive() && m_filter.Channels() == nChannels;
    const bool filterFirst = filter && m_step.nOutRate < m_step.nInRate;
    const bool filterAfter = filter && m_step.nInRate < m_step.nOutRate;

    // Room first, so that a refusal changes nothing. The silence yields at
    // most the D outputs dropped at the start.
    const auto owed = static_cast<std::size_t>(m_nKeepBegin) + 1;
    if (filterFirst) {
        const std::size_t need = static_cast<std::size_t>(m_filter.DrainCapacity()) * nChannels;
        if (m_scratch.size() < need) m_scratch.resize(need);
    } else if (filterAfter) {
        if (m_scratch.size() < owed * nChannels) m_scratch.resize(owed * nChannels);
        // The drain pushes whole blocks: stage them and hand out only the frames owed.
        const std::size_t stage =
            (static_cast<std::size_t>(m_filter.BlockedCapacity(static_cast<LONG>(std::min<std::size_t>(owed, LONG_MAX)))) +
             static_cast<std::size_t>(m_filter.DrainCapacity())) * frameBytes;
        if (m_flushScratch.size() < stage) m_flushScratch.resize(stage);
    }

    LONG written = 0;
    HRESULT hr = S_OK;
    if (filterFirst) {
        // The filter's held frames are real audio: interpolate them first.
        LONG drained = 0;
        hr = m_filter.Drain(true, m_scratch.data(), &drained);
        if (FAILED(hr)) return hr;
        Interpolate(m_scratch.data(), drained, nChannels, bFloatOut, pOut, written);
    }
    // Every output the stream's own input produced is kept, shifted by the
    // delay; the silence supplies the last of them and nothing more.
    m_nKeepEnd = m_nKeepBegin + m_nOutputs;
    try {
        if (filterAfter) {
            LONG interpolated = 0;
            InterpolateSilence(silenceFrames, nChannels, true, reinterpret_cast<unsigned char*>(m_scratch.data()),
                               interpolated);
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
            InterpolateSilence(silenceFrames, nChannels, bFloatOut, pOut + static_cast<std::size_t>(written) * frameBytes,
                               tail);
            written += tail;
        }
    } catch (...) {
        m_nKeepEnd = kNoEnd;
        throw;
    }
    m_nKeepEnd = kNoEnd;
    if (FAILED(hr)) return hr;
    *pnOutFrames = written;
    return S_OK;
}

}  // namespace mevo
