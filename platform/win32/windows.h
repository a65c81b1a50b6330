// The Win32 and C-runtime stand-in: include this where Windows code includes <windows.h>.
#pragma once

#include "platform/win32/win32types.h"
#include "platform/win32/handles.h"
#include "platform/win32/text.h"
#include "platform/win32/crt.h"
#include "platform/win32/debugapi.h"
#include "platform/win32/sync.h"
#include "platform/win32/sysinfo.h"
#include "platform/win32/seh.h"
#include "platform/win32/files.h"
#include "platform/win32/mapping.h"
#include "platform/win32/topology.h"
#include "platform/win32/environment.h"
#include "platform/win32/fileapi.h"
#include "platform/win32/thread.h"
#include "platform/win32/clock.h"
#include "platform/win32/modules.h"
