#pragma once

#include "qvvisa.h"

namespace qvvisa {

// The standard short description of a completion or error code; null when unknown.
const char *statusText(ViStatus status);

} // namespace qvvisa
