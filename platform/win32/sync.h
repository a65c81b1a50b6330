// Win32 stand-in area: sync (filled in by its owner).
#pragma once

#include "platform/win32/win32types.h"
