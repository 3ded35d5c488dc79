// IMevoChannelStats: restores level figures measured earlier into a
// converter, so that its statistics getters report them. Only this module's
// converters answer it, and only in process; it is not in the type library.
#pragma once

#include <mevoaudec/unknown.h>

namespace mevo {

inline constexpr IID IID_IMevoChannelStats = MakeGuid("ae268e4b-e5dc-4713-90c6-f1e9e5a911e3");

struct IMevoChannelStats : IUnknown {
    // One channel's figures (0 left or mono, 1 right) on the scale of the
    // converter's output: minimum, maximum, mean magnitude, RMS and the sum
    // of the samples. Without an output format nothing is stored.
    STDMETHOD(SetChannelStats)(LONG nChannel, double dMin, double dMax, double dAvgAbs, double dRms,
                               double dDC) PURE;

protected:
    ~IMevoChannelStats() = default;
};

}  // namespace mevo

MEVO_DECLARE_INTERFACE_ID(mevo::IMevoChannelStats, mevo::IID_IMevoChannelStats);
