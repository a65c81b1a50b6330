// Win32 stand-in area: sysinfo (filled in by its owner).
#pragma once

#include "platform/win32/win32types.h"
