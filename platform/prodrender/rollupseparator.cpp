// Registration of the rollup separator class per module instance.
#include "platform/prodrender/rollupseparator.h"

#include <map>
#include <mutex>

#include "foundation/exceptions.h"

namespace {

struct Registry {
  std::mutex lock;
  std::map<HINSTANCE, int> users;
  int failures = 0;
};

Registry& registry() {
  static Registry r;
  return r;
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
  if (failing(r)) throw TUtils::ExceptionMsg("Could not register the rollup separator class for %p", (void*)hInstance);
  ++r.users[hInstance];
}

void doneRollupSeparator(HINSTANCE hInstance) {
  Registry& r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  auto it = r.users.find(hInstance);
  if (it == r.users.end() || failing(r))
    throw TUtils::ExceptionMsg("Could not unregister the rollup separator class for %p", (void*)hInstance);
  if (--it->second == 0) r.users.erase(it);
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
