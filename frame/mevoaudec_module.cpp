/*
 * Builds the module object on the first call, thread-safely, and returns that same object
 * afterwards.
 */
#include "frame/mevoaudec_module.h"

CMevoAuDecModule& CMevoAuDecModule::Instance()
{
    static CMevoAuDecModule module;
    return module;
}
