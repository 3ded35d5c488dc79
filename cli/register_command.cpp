// mevo register / mevo unregister: both modules, into the user's registry.
#include "arguments.h"
#include "commands.h"
#include "registration.h"

namespace mevo::cli {

const char kRegisterUsage[] = R"(  register, unregister
        Registers (unregisters) the library and its components for this
        user. Other commands register them when they are not registered or
        when the registry names other files than the modules beside mevo.
)";

int RunRegister(const Args& args)
{
    if (!CArguments(args, {}, {}).Positional().empty()) throw CUsageError("register takes no arguments");
    // Not quiet, so each module's path is printed once it is registered. A module that fails
    // throws CFailure out of here, so kExitOk means both succeeded.
    RegisterModules(false, false);
    return kExitOk;
}

int RunUnregister(const Args& args)
{
    if (!CArguments(args, {}, {}).Positional().empty()) throw CUsageError("unregister takes no arguments");
    // The modules go in the same order as for registering; a failure on the first leaves the
    // second untouched.
    RegisterModules(true, false);
    return kExitOk;
}

}  // namespace mevo::cli
