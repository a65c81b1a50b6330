// Win32 stand-in area: seh (filled in by its owner).
#pragma once

#include "platform/win32/win32types.h"
