// The five enumerations of the type library; all are 32-bit signed values.
#pragma once

#include <cstdint>

enum eChnMixMode : std::int32_t { eChNormal = 0, eChOutLL = 1, eChOutRR = 2, eChOutMix = 3 };

enum eResampleQuality : std::int32_t { eResqFast = 0, eResqDefault = 1, eResqMedium = 2, eResqHigh = 3 };

enum eFadeType : std::int32_t { eFadeLinear = 0, eFadeExp = 1 };

enum eWriteWAVMode : std::int32_t {
    eWriteWAVNone = 0,
    eWriteWAVNoVolume = 1,
    eWriteWAVUseCurrVolume = 2,
    eWriteWAVUseMevoIniVolume = 3
};

enum eNormalizeAudioMode : std::int32_t {
    eNormalizeAudioMaxLevel = 0,
    eNormalizeAudioRMSLevel = 1,
    eNormalizeAudioBS1770_23 = 2
};
