// CMevoComponentsModule: the single global state of libmevocomponents.so --
// its lock count, class objects and registration.
#pragma once

#include "frame/server_module.h"

class CMevoComponentsModule : public mevo::CServerModule {
public:
    static CMevoComponentsModule& Instance();

private:
    using CServerModule::CServerModule;
};
