// The gain-matrix setters of CMevoAudioConverter. Each writes the whole
// matrix for the current channel pair: down-mixing two channels to one halves
// each contribution, up-mixing one channel to two copies it at full gain.
#include "converter/audio_converter.h"

#include "converter/decibels.h"

namespace {

enum EChannelPair { ePair11, ePair12, ePair21, ePair22 };

EChannelPair PairOf(const WAVEFORMATEX& in, const WAVEFORMATEX& out)
{
    return static_cast<EChannelPair>((in.nChannels - 1) * 2 + (out.nChannels - 1));
}

using SGainMatrix = CMevoAudioConverter::SGainMatrix;

// Elements are set from doubles; those a pair does not use are 0.
SGainMatrix Matrix(double dLL, double dRR, double dLR, double dRL)
{
    return {static_cast<float>(dLL), static_cast<float>(dRR), static_cast<float>(dLR), static_cast<float>(dRL)};
}

// The full mix (left from left, left from right, right from left, right
// from right) as each channel pair applies it.
SGainMatrix MixMatrix(EChannelPair pair, double dLL, double dLR, double dRL, double dRR)
{
    switch (pair) {
    case ePair11: return Matrix(dLL, 0, 0, 0);
    case ePair12: return Matrix(dLL, 0, 0, dRL);
    case ePair21: return Matrix(dLL / 2, 0, dLR / 2, 0);
    case ePair22: break;
    }
    return Matrix(dLL, dRR, dLR, dRL);
}

// Separate gains for the left and right inputs.
SGainMatrix BalanceMatrix(EChannelPair pair, double dGainL, double dGainR)
{
    switch (pair) {
    case ePair11: return Matrix(dGainL, 0, 0, 0);
    case ePair12: return Matrix(dGainL, 0, 0, dGainR);
    case ePair21: return Matrix(dGainL / 2, 0, dGainR / 2, 0);
    case ePair22: break;
    }
    return Matrix(dGainL, dGainR, 0, 0);
}

}  // namespace

HRESULT CMevoAudioConverter::StoreGains(const SGainMatrix& gains)
{
    m_gains = gains;
    SelectRoutines();
    return S_OK;
}

STDMETHODIMP CMevoAudioConverter::SetVolume(double dGain)
try {
    if (!IsConfigured()) return E_ACCESSDENIED;
    return StoreGains(BalanceMatrix(PairOf(*InputFormat(), *OutputFormat()), dGain, dGain));
}
MEVO_CATCH_RETURN_HRESULT

STDMETHODIMP CMevoAudioConverter::SetVolume_dB(double dGain_dB)
try {
    // S_OK whatever SetVolume answered, even before the formats are set.
    SetVolume(mevo::FactorFromDecibels(dGain_dB));
    return S_OK;
}
MEVO_CATCH_RETURN_HRESULT

STDMETHODIMP CMevoAudioConverter::SetVolumeLR(double dGainL, double dGainR)
try {
    if (!IsConfigured()) return E_ACCESSDENIED;
    return StoreGains(BalanceMatrix(PairOf(*InputFormat(), *OutputFormat()), dGainL, dGainR));
}
MEVO_CATCH_RETURN_HRESULT

STDMETHODIMP CMevoAudioConverter::SetVolumeLR_dB(double dGainL_dB, double dGainR_dB)
try {
    return SetVolumeLR(mevo::FactorFromDecibels(dGainL_dB), mevo::FactorFromDecibels(dGainR_dB));
}
MEVO_CATCH_RETURN_HRESULT

STDMETHODIMP CMevoAudioConverter::SetVolumeLRMix(double dGainL_FromL, double dGainL_FromR, double dGainR_FromL,
                                                 double dGainR_FromR)
try {
    if (!IsConfigured()) return E_ACCESSDENIED;
    return StoreGains(MixMatrix(PairOf(*InputFormat(), *OutputFormat()), dGainL_FromL, dGainL_FromR, dGainR_FromL,
                                dGainR_FromR));
}
MEVO_CATCH_RETURN_HRESULT

STDMETHODIMP CMevoAudioConverter::SetVolumeLRMix_dB(double dGainL_FromL_dB, double dGainL_FromR_dB,
                                                    double dGainR_FromL_dB, double dGainR_FromR_dB)
try {
    using mevo::FactorFromDecibels;
    return SetVolumeLRMix(FactorFromDecibels(dGainL_FromL_dB), FactorFromDecibels(dGainL_FromR_dB),
                          FactorFromDecibels(dGainR_FromL_dB), FactorFromDecibels(dGainR_FromR_dB));
}
MEVO_CATCH_RETURN_HRESULT

STDMETHODIMP CMevoAudioConverter::SetVolumeMix(double dGain, LONG nMixMode)
try {
    if (!IsConfigured()) return E_ACCESSDENIED;
    const EChannelPair pair = PairOf(*InputFormat(), *OutputFormat());
    const double g = dGain;
    switch (nMixMode) {
    case eChNormal:
        return StoreGains(BalanceMatrix(pair, g, g));
    case eChOutLL:
        // Both outputs from the left input.
        return StoreGains(MixMatrix(pair == ePair21 ? ePair11 : pair, g, 0, g, 0));
    case eChOutRR:
        // Both outputs from the right input.
        if (pair == ePair21) return StoreGains(Matrix(0, 0, g, 0));
        if (pair == ePair22) return StoreGains(Matrix(0, g, g, 0));
        return StoreGains(MixMatrix(pair, g, 0, g, 0));
    case eChOutMix:
        // Both outputs the average of the inputs.
        if (pair == ePair22) return StoreGains(Matrix(g / 2, g / 2, g / 2, g / 2));
        return StoreGains(BalanceMatrix(pair, g, g));
    default:
        return E_INVALIDARG;
    }
}
MEVO_CATCH_RETURN_HRESULT

STDMETHODIMP CMevoAudioConverter::SetVolumeMix_dB(double dGain_dB, LONG nMixMode)
try {
    return SetVolumeMix(mevo::FactorFromDecibels(dGain_dB), nMixMode);
}
MEVO_CATCH_RETURN_HRESULT
