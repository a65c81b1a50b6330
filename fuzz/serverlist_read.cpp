// Fuzzes the distributed-rendering server list: whatever the file holds, the reader fills the
// session table consistently (the endpoint count matches the table, every endpoint has a
// terminated address and a port 1..65535, the table stays within its bound), and what it lists
// is written back in a form that reads back to the same rows and writes the same bytes again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/commctrl.h"
#include "platform/win32/controls.h"
#include "platform/win32/window.h"
#include "session/renderthread.h"
#include "session/serverlist.h"

namespace {

// Names resolve to themselves when they are short dotted numbers; no name service is asked.
int numericOnly(const char* name, unsigned char out[4]) {
  const size_t n = strlen(name);
  if (n == 0 || n > 15 || strspn(name, "0123456789.") != n) return 1;
  unsigned a, b, c, d;
  char tail;
  if (sscanf(name, "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4 || a > 255 || b > 255 || c > 255 || d > 255) return 1;
  out[0] = static_cast<unsigned char>(a), out[1] = static_cast<unsigned char>(b);
  out[2] = static_cast<unsigned char>(c), out[3] = static_cast<unsigned char>(d);
  return 0;
}

// A list view of the settings dialog's kind, made for one input and destroyed with it (a
// window left at exit would hold its rows past the window table).
class ListView {
 public:
  ListView() {
    static const bool registered = [] {
      win32::registerStandardControls();
      win32::registerCommonControls();
      return true;
    }();
    (void)registered;
    owner_ = CreateWindowExW(0, WC_STATICW, u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    list_ =
        CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | LVS_REPORT, 0, 0, 10, 10, owner_, nullptr, nullptr, nullptr);
    if (!list_) std::abort();
    ListView_SetExtendedListViewStyle(list_, LVS_EX_CHECKBOXES);
  }
  ~ListView() { DestroyWindow(owner_); }
  ListView(const ListView&) = delete;
  ListView& operator=(const ListView&) = delete;
  HWND get() const { return list_; }

 private:
  HWND owner_ = nullptr, list_ = nullptr;
};

// The list as text: every cell and check state, one row after the other.
std::string rows(HWND list) {
  std::string out;
  for (int i = 0; i < ListView_GetItemCount(list); ++i) {
    for (const std::u16string& cell : win32::listViewRow(list, i)) {
      out.append(reinterpret_cast<const char*>(cell.data()), cell.size() * 2);
      out.push_back('\x1f');
    }
    out.push_back(ListView_GetCheckState(list, i) ? '1' : '0');
    out.push_back('\x1e');
  }
  return out;
}

// Writes the list and the switches; the bytes written.
std::string written(HWND list, int autostart, int warning) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buffer, &size);
  if (!f) std::abort();
  if (!writeServerListFile(f, list, autostart, warning)) std::abort();
  fclose(f);
  std::string out(buffer, size);
  free(buffer);
  return out;
}

int readInto(const std::string& text, HWND list, int* autostart, int* warning) {
  FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (!f) std::abort();
  const int n = readServerListFile(f, list, false, autostart, warning, false, numericOnly);
  fclose(f);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);

  // The session table.
  FILE* f = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
  if (!f) return 0;
  int autostart = 0, warning = 0;
  ServerListReport report;
  const int endpoints = readServerListFile(f, nullptr, false, &autostart, &warning, true, numericOnly, &report);
  fclose(f);
  if (endpoints != drServerPorts.count() || endpoints > kMaxSessionEndpoints) std::abort();
  for (int i = 0; i < drServerPorts.count(); i++) {
    const TUtils::DRServerPort& e = drServerPorts[i];
    if (e.port < 1 || e.port > 65535 || memchr(e.address, 0, sizeof e.address) == nullptr) std::abort();
  }
  drServerNames.setCount(0);
  drServerPorts.setCount(0);

  // The dialog's round trip: file, list, file, list, file.
  const ListView view;
  HWND list = view.get();
  if (readInto(input, list, &autostart, &warning) != 0) std::abort();
  const std::string firstRows = rows(list);
  const std::string first = written(list, autostart, warning);
  ListView_DeleteAllItems(list);
  int autostart2 = 0, warning2 = 0;
  readInto(first, list, &autostart2, &warning2);
  if (rows(list) != firstRows || autostart2 != autostart || warning2 != warning) std::abort();
  if (written(list, autostart2, warning2) != first) std::abort();
  return 0;
}
