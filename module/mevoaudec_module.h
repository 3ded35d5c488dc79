// CMevoAuDecModule: the single global state of libmevoaudec.so -- its lock
// count, module lock and class objects, and its registration.
#pragma once

#include "frame/server_module.h"

class CMevoAuDecModule : public mevo::CServerModule {
public:
    static CMevoAuDecModule& Instance();

private:
    using CServerModule::CServerModule;
};
