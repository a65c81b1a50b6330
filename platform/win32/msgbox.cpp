// Recorded message boxes.
#include "platform/win32/msgbox.h"

#include <mutex>

namespace {

// Appends each message box to a list under a mutex and answers at once, so no caller ever waits
// for a user.
std::mutex boxLock;
std::vector<win32::MessageBoxRecord> boxes;

}  // namespace

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  std::lock_guard<std::mutex> l(boxLock);
  boxes.push_back({owner, text ? text : u"", caption ? caption : u"Error", type});
  // The low four bits choose the buttons: 0x34 & 0xF is 4, MB_YESNO, whatever the icon.
  return (type & 0xF) == MB_YESNO ? IDYES : IDOK;
}

namespace win32 {

std::vector<MessageBoxRecord> messageBoxes() {
  std::lock_guard<std::mutex> l(boxLock);
  return boxes;
}

void clearMessageBoxes() {
  std::lock_guard<std::mutex> l(boxLock);
  boxes.clear();
}

}  // namespace win32
