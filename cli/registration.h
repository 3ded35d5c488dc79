// Registering the two modules that lie next to this program -- the library
// and its components -- into the user's registry (MEVO_REGISTRY_DIR, else
// $XDG_CONFIG_HOME/mevoaudec, else ~/.config/mevoaudec).
#pragma once

#include <string>

namespace mevo::cli {

// Calls every module's DllRegisterServer (or DllUnregisterServer) and says
// what it did on standard output unless quiet. CFailure on the first failure.
void RegisterModules(bool unregister, bool quiet);

// Registers both modules when a class of one of them is not registered,
// cannot be loaded, or comes from another file than the module beside this
// program (another build, an older install), so a first `mevo analyze`
// works without `mevo register` and a build never runs another's modules.
void EnsureRegistered();

}  // namespace mevo::cli
