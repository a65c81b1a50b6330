// Helpers shared by the sources of the controls.
#pragma once

#include <string>

#include "platform/win32/win32types.h"
#include "platform/win32/window.h"

namespace win32 {
namespace controls {

// The window's class name in lower case.
std::u16string classOf(HWND hwnd);

}  // namespace controls
}  // namespace win32
