// Failures of a subcommand: a message that names the file and the reason,
// and the exit code it ends mevo with.
#pragma once

#include <mevoaudec/bstr.h>
#include <mevoaudec/error_info.h>
#include <mevoaudec/types.h>

#include "exit_codes.h"

#include <stdexcept>
#include <string>

namespace mevo::cli {

// Plain words for the results a user meets.
std::string DescribeResult(HRESULT hr);

class CFailure : public std::runtime_error {
public:
    CFailure(ExitCode code, const std::string& message) : std::runtime_error(message), m_code(code) {}
    ExitCode Code() const { return m_code; }

private:
    ExitCode m_code;
};

// The description a failed call on object's interface iid left in the
// thread's error object, when the object says it reports on iid; empty
// otherwise. The error object is taken either way, so none outlives the
// call it belongs to.
std::string ErrorReason(IUnknown* object, REFIID iid);

// "<subject>: <what> (<reason>)" with exit code kExitFileFailed,
// kExitNotAvailable when hr says the feature is not built yet, or
// kExitNoComponents when a class or its module cannot be had. The reason is
// the component's own when it gave one, else what hr says in words.
[[noreturn]] void Fail(const std::string& subject, const std::string& what, HRESULT hr,
                       const std::string& reason = {});

// Fail(...) when hr is a failure of a call that has no object to ask.
inline void Check(HRESULT hr, const std::string& subject, const std::string& what)
{
    if (FAILED(hr)) Fail(subject, what, hr);
}

// Fail(...) with the reason object gave, when hr is a failure of a call on
// object's interface T.
template <class T>
void Check(HRESULT hr, T* object, const std::string& subject, const std::string& what)
{
    if (FAILED(hr)) Fail(subject, what, hr, ErrorReason(object, uuidof<T>()));
}

// "mevo: warning: <subject>: <text>" on standard error, for what mevo
// mends and goes on with.
void Warn(const std::string& subject, const std::string& text);

// The path as the components take it, Unicode text; a name that is not
// UTF-8 cannot be carried there, and fails with that said.
CBstr ComponentPath(const std::string& path);

}  // namespace mevo::cli
