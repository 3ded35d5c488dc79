#include "frame/mevoaudec_classes.h"

// Each class of the library joins the table, in its order (converter,
// decoder, indexer, normaliser), once it exists.
std::span<const mevo::ClassDescription> MevoAuDecClasses() { return {}; }
