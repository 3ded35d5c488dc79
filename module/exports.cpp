// The four exports of libmevoaudec.so.
//
// A process here is a single apartment, so interface pointers are never
// marshaled and the module has no proxy/stub class: the marshaling step that
// DllGetClassObject and DllCanUnloadNow would ask first knows no class and
// never objects to unloading, and registration records the interfaces with
// the type library alone.
#include "module/mevoaudec_module.h"
#include "frame/server_exports.h"

MEVO_DEFINE_SERVER_EXPORTS(CMevoAuDecModule)
