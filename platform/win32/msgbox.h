// Message boxes. There is no screen: a box is recorded (owner, text, caption, style) and
// answers the style's first button at once.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/win32types.h"

#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_YESNO 0x00000004u
#define MB_ICONERROR 0x00000010u
#define MB_ICONWARNING 0x00000030u
#define MB_ICONINFORMATION 0x00000040u
#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
inline int MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  return MessageBoxW(owner, text, caption, type);
}

namespace win32 {

struct MessageBoxRecord {
  HWND owner;
  std::u16string text;
  std::u16string caption;
  UINT type;
};
// Every message box shown so far, in order; clearMessageBoxes forgets them.
std::vector<MessageBoxRecord> messageBoxes();
void clearMessageBoxes();

}  // namespace win32
