// Host notification table: a list of registrations in order, guarded for calls from any thread.
#include "platform/maxsdk/notify.h"

#include <algorithm>
#include <mutex>

namespace {

// One registration. Among live entries the triple of fn, param and code is unique, which
// RegisterNotification ensures. Dead entries may linger until compact removes them, so each reader
// has to test live.
struct Entry {
  NOTIFYPROC fn;
  void* param;
  int code;
  unsigned long long serial;  // registration order; lets a broadcast skip entries added meanwhile
  // Cleared instead of erasing the entry at once, because erasing would shift the entries under a
  // broadcast that walks them by index.
  bool live;
};

// All state of the notifications, shared by every function here and touched only with lock held.
struct Table {
  // Recursive because handlers run while the broadcast holds it and may themselves register,
  // unregister or broadcast on the same thread.
  std::recursive_mutex lock;
  std::vector<Entry> entries;
  std::vector<int> broadcasts;
  // Only ever grows; even reset leaves it alone, so a registration made during a broadcast is
  // always newer than that broadcast's limit.
  unsigned long long nextSerial = 1;
  int registered = 0;
  int unregistered = 0;
  // Number of broadcasts now running, nested ones included; dead entries are erased only at 0.
  int broadcastDepth = 0;
};

Table& table() {
  static Table t;
  return t;
}

// Removes dead entries once no broadcast is walking the table.
void compact(Table& t) {
  // When a nested broadcast ends the depth is still 1 or more, so the erasing is left to the
  // outermost one. remove_if keeps the order of the survivors, and with it the registration order
  // of the calls.
  if (t.broadcastDepth == 0)
    t.entries.erase(std::remove_if(t.entries.begin(), t.entries.end(), [](const Entry& e) { return !e.live; }),
                    t.entries.end());
}

}  // namespace

int RegisterNotification(NOTIFYPROC fn, void* param, int code) {
  if (!fn) return FALSE;
  Table& t = table();
  std::lock_guard<std::recursive_mutex> g(t.lock);
  // Dead entries do not count as duplicates: a handler removed during a broadcast can register
  // again at once, and gets a new serial.
  for (const Entry& e : t.entries)
    if (e.live && e.fn == fn && e.param == param && e.code == code) return FALSE;
  t.entries.push_back({fn, param, code, t.nextSerial++, true});
  ++t.registered;
  return TRUE;
}

int UnRegisterNotification(NOTIFYPROC fn, void* param, int code) {
  Table& t = table();
  std::lock_guard<std::recursive_mutex> g(t.lock);
  for (Entry& e : t.entries) {
    if (e.live && e.fn == fn && e.param == param && e.code == code) {
      e.live = false;
      ++t.unregistered;
      // compact may erase from the vector this loop is walking, so the function must return
      // straight after it. One match is enough, since live duplicates are refused on registration.
      compact(t);
      return TRUE;
    }
  }
  return FALSE;
}

int UnRegisterNotification(NOTIFYPROC fn, void* param) {
  Table& t = table();
  std::lock_guard<std::recursive_mutex> g(t.lock);
  int removed = 0;
  for (Entry& e : t.entries) {
    if (e.live && e.fn == fn && e.param == param) {
      e.live = false;
      ++t.unregistered;
      ++removed;
    }
  }
  // Runs after the loop, not inside it, because erasing would invalidate the loop's iterators.
  compact(t);
  return removed ? TRUE : FALSE;
}

void BroadcastNotification(int code) { BroadcastNotification(code, nullptr); }

// Holds the lock until the last handler has returned, so calls from other threads wait for the
// whole broadcast. The code is recorded before any handler runs, which puts an outer broadcast
// ahead of those its handlers start.
void BroadcastNotification(int code, void* callParam) {
  Table& t = table();
  std::lock_guard<std::recursive_mutex> g(t.lock);
  t.broadcasts.push_back(code);
  // Entries with this serial or a higher one were added after the start. If nextSerial is 5,
  // serials 1 to 4 may be called, and a handler registered meanwhile gets 5 and is skipped.
  const unsigned long long limit = t.nextSerial;
  ++t.broadcastDepth;
  // Index walk: handlers may append to the vector while we iterate.
  for (size_t i = 0; i < t.entries.size(); ++i) {
    // A copy, because a handler that registers another can make the vector reallocate and leave a
    // reference dangling. It is taken at the entry's turn, so an earlier handler's removal is
    // seen.
    Entry e = t.entries[i];
    if (!e.live || e.code != code || e.serial >= limit) continue;
    NotifyInfo info{code, callParam};
    try {
      e.fn(e.param, &info);
    } catch (...) {
      // The depth must be restored on this path too, or compact would never erase again. The
      // exception then goes to the broadcaster, and the remaining handlers are not called.
      --t.broadcastDepth;
      compact(t);
      throw;
    }
  }
  --t.broadcastDepth;
  compact(t);
}

namespace MaxNotifications {

int liveCount() {
  Table& t = table();
  std::lock_guard<std::recursive_mutex> g(t.lock);
  return static_cast<int>(std::count_if(t.entries.begin(), t.entries.end(), [](const Entry& e) { return e.live; }));
}

int liveCount(int code) {
  Table& t = table();
  std::lock_guard<std::recursive_mutex> g(t.lock);
  return static_cast<int>(
      std::count_if(t.entries.begin(), t.entries.end(), [code](const Entry& e) { return e.live && e.code == code; }));
}

bool isRegistered(NOTIFYPROC fn, void* param, int code) {
  Table& t = table();
  std::lock_guard<std::recursive_mutex> g(t.lock);
  for (const Entry& e : t.entries)
    if (e.live && e.fn == fn && e.param == param && e.code == code) return true;
  return false;
}

// Returns a copy taken under the lock, so later registrations do not alter what the caller holds.
std::vector<Registration> registrations() {
  Table& t = table();
  std::lock_guard<std::recursive_mutex> g(t.lock);
  std::vector<Registration> out;
  for (const Entry& e : t.entries)
    if (e.live) out.push_back({e.fn, e.param, e.code});
  return out;
}

std::vector<int> broadcasts() {
  Table& t = table();
  std::lock_guard<std::recursive_mutex> g(t.lock);
  return t.broadcasts;
}

int registeredTotal() {
  Table& t = table();
  std::lock_guard<std::recursive_mutex> g(t.lock);
  return t.registered;
}

int unregisteredTotal() {
  Table& t = table();
  std::lock_guard<std::recursive_mutex> g(t.lock);
  return t.unregistered;
}

void resetHistory() {
  Table& t = table();
  std::lock_guard<std::recursive_mutex> g(t.lock);
  t.broadcasts.clear();
  t.registered = 0;
  t.unregistered = 0;
}

void reset() {
  Table& t = table();
  std::lock_guard<std::recursive_mutex> g(t.lock);
  // Marks before compacting, so a reset made from inside a handler stops the remaining calls while
  // the entries stay in place until the broadcast ends.
  for (Entry& e : t.entries) e.live = false;
  compact(t);
  t.broadcasts.clear();
  t.registered = 0;
  t.unregistered = 0;
}

}  // namespace MaxNotifications
