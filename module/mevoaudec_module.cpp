/*
 * Builds the single module object on first use; description is static too, and is constructed
 * before the module that receives it.
 */
#include "module/mevoaudec_module.h"

#include "module/mevoaudec_classes.h"
#include "module/type_library.h"

#include <mevoaudec/identifiers.h>

CMevoAuDecModule& CMevoAuDecModule::Instance()
{
    static const mevo::SModuleDescription description{"MevoAuDec", &APPID_MevoAuDec, &MevoAuDecTypeLibrary(),
                                                     MevoAuDecClasses()};
    static CMevoAuDecModule module(description);
    return module;
}
