// CMevoAuDecModule: the single global state of libmevoaudec.so.
#pragma once

#include "frame/module_base.h"

class CMevoAuDecModule : public mevo::CModuleBase {
public:
    static CMevoAuDecModule& Instance();
};
