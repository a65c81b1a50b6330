// ShellExecute of the stand-in: a recorder. Nothing is opened or started (a test must not
// start the user's browser); the call answers as a successful start does.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/win32types.h"

// Above 32 on success, as on Windows; 2 (file not found) for a null or empty file.
HINSTANCE ShellExecuteW(HWND owner, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, int show);

namespace win32 {

struct ShellExecuteRecord {
  std::u16string operation;
  std::u16string file;
  std::u16string parameters;
  int show;
};
const std::vector<ShellExecuteRecord>& shellExecutes();
void clearShellExecutes();

}  // namespace win32
