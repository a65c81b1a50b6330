// The value types that parameters hand to the renderer core: vectors, colours, 3x3
// matrices stored as three columns, and transforms with a float or a double offset.
#pragma once

#include "foundation/matrix.h"
#include "foundation/vector.h"
