// The four exports of libmevocomponents.so; the rest of the module is hidden.
#include "components/components_module.h"
#include "frame/server_exports.h"

MEVO_DEFINE_SERVER_EXPORTS(CMevoComponentsModule)
