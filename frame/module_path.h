// Where the module that this code is linked into lives.
#pragma once

#include <string>

namespace mevo {

// The full path of the shared object (or program) holding the calling
// module's copy of the frame; empty when the loader cannot tell.
std::string ModulePath();

// The folder part of a module path, without the trailing '/'.
std::string ModuleFolder(const std::string& modulePath);

}  // namespace mevo
