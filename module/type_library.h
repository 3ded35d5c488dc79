// The type library MevoAuDecLib: the library's enumerations, its eleven
// interfaces with the help strings of their methods, and its four classes.
#pragma once

#include "frame/type_library_description.h"

const mevo::STypeLibraryDescription& MevoAuDecTypeLibrary();
