// Registration of the rollup separator class per module instance.
#include "platform/prodrender/rollupseparator.h"

#include <map>
#include <mutex>

#include "foundation/exceptions.h"
#include "platform/win32/windows.h"

namespace {

// Counts the users of one window class per module instance: the first user registers the class
// with Windows and the last one unregisters it. A single registry holds the counts and the number
// of failures still to inject, and each public function takes its lock before touching either. An
// instance has an entry only while its count is above zero, so a missing entry means no users.
struct Registry {
  std::mutex lock;
  std::map<HINSTANCE, int> users;
  int failures = 0;
};

Registry& registry() {
  static Registry r;
  return r;
}

// The separator draws nothing of its own in the stand-in; the host's default handling does.
LRESULT CALLBACK separatorProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Takes one of the injected failures; true when the operation must fail.
bool failing(Registry& r) {
  if (r.failures <= 0) return false;
  --r.failures;
  return true;
}

}  // namespace

void initRollupSeparator(HINSTANCE hInstance) {
  Registry& r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  // The lookup creates a zero entry for a new instance, so a failed first registration must erase
  // it again before throwing.
  int& users = r.users[hInstance];
  if (users == 0) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = separatorProc;
    wc.hInstance = hInstance;
    wc.lpszClassName = TK_ROLLUP_SEPARATOR_CLASS;
    if (failing(r) || !RegisterClassW(&wc)) {
      r.users.erase(hInstance);
      throw TUtils::ExceptionMsg("Could not register the rollup separator class for %p", (void*)hInstance);
    }
  } else if (failing(r)) {
    throw TUtils::ExceptionMsg("Could not register the rollup separator class for %p", (void*)hInstance);
  }
  ++users;
}

void doneRollupSeparator(HINSTANCE hInstance) {
  Registry& r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  auto it = r.users.find(hInstance);
  // The unknown instance is tested first, so it throws without using up an injected failure.
  // Either throw leaves the count unchanged.
  if (it == r.users.end() || failing(r))
    throw TUtils::ExceptionMsg("Could not unregister the rollup separator class for %p", (void*)hInstance);
  if (--it->second == 0) {
    r.users.erase(it);
    UnregisterClassW(TK_ROLLUP_SEPARATOR_CLASS, hInstance);
  }
}

int rollupSeparatorUsers(HINSTANCE hInstance) {
  Registry& r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  auto it = r.users.find(hInstance);
  return it == r.users.end() ? 0 : it->second;
}

void failRollupSeparator(int count) {
  Registry& r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  r.failures = count > 0 ? count : 0;
}
