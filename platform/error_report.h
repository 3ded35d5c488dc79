// How a component method leaves the reason for its failure: it ends in
//   return ReportError(hr, uuidof<IMediaFileParser>(), "block align 3 does not fit 16-bit stereo");
// and the caller, after a failed call, finds the text through GetErrorInfo.
#pragma once

#include <mevoaudec/error_info.h>

#include <string_view>

namespace mevo {

// Makes an error object for a failure of interface iid, reported by source
// (a program identifier; may be empty), the calling thread's current one, and
// returns hr. Without memory for it, hr is returned alone.
HRESULT ReportError(HRESULT hr, REFIID iid, std::string_view description, std::string_view source = {});

}  // namespace mevo
