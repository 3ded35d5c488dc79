// The class table of libmevoaudec.so, in the order of registration and lookup.
#pragma once

#include "frame/class_description.h"

#include <span>

std::span<const mevo::SClassDescription> MevoAuDecClasses();
