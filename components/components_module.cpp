#include "components/components_module.h"

#include "components/components_classes.h"

CMevoComponentsModule& CMevoComponentsModule::Instance()
{
    // No application identifier and no type library: the components'
    // interfaces are described by their headers alone.
    static const mevo::SModuleDescription description{"MevoComponents", nullptr, nullptr, MevoComponentsClasses()};
    static CMevoComponentsModule module(description);
    return module;
}
