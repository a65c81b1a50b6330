// Per-thread helpers of the lock layer.
#include "foundation/locks.h"
