// mevo register / mevo unregister: both modules, into the user's registry.
#include "arguments.h"
#include "commands.h"
#include "registration.h"

namespace mevo::cli {

int RunRegister(const Args& args)
{
    if (!CArguments(args, {}, {}).Positional().empty()) throw CUsageError("register takes no arguments");
    RegisterModules(false, false);
    return kExitOk;
}

int RunUnregister(const Args& args)
{
    if (!CArguments(args, {}, {}).Positional().empty()) throw CUsageError("unregister takes no arguments");
    RegisterModules(true, false);
    return kExitOk;
}

}  // namespace mevo::cli
