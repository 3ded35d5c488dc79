// A read past the end of the file.
#pragma once

#include "mpeg/mpa_exception.h"

namespace mevo {

class CMPAEndOfFileException : public CMPAException {
public:
    explicit CMPAEndOfFileException(const OLECHAR* path) : CMPAException(EndOfFile, path) {}
};

}  // namespace mevo
