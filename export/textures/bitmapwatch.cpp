// The watch tables of the session's image files and the change test of its watcher thread.
#include "export/textures/bitmapwatch.h"

#include "foundation/charstring.h"
#include "platform/win32/windows.h"

// Off by default. While it is 0, watchBitmapFile does nothing, so the export creates no records or
// folder handles.
int bitmapFileWatching = 0;

namespace {
// A FILETIME counts units of 100 nanoseconds, hence ten million per second.
constexpr ULONGLONG kTicksPerSecond = 10000000ull;
// The high half is widened before the shift; shifting the 32-bit value by 32 would be undefined.
ULONGLONG ticksOf(const FILETIME& t) { return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime; }
}  // namespace

BitmapWatchTables::~BitmapWatchTables() { clear(); }

// Created on first use, and destroyed at program exit, when the destructor closes the handles
// still open.
BitmapWatchTables& BitmapWatchTables::global() {
  static BitmapWatchTables tables;
  return tables;
}

void BitmapWatchTables::setWakeUp(std::function<void(int)> wakeUp) {
  std::lock_guard<std::mutex> lock(mutex_);
  wakeUp_ = std::move(wakeUp);
}

namespace {
// Up to the last separator; the root keeps its separator, a bare name is in ".".
template <class S>
S folderPart(const S& path, const typename S::value_type* separators, const typename S::value_type* here) {
  // "/img/a.png" gives "/img", "/a.png" gives "/" and "a.png" gives ".". Both separators count, so
  // mixed paths are cut at the last one of either kind.
  size_t sep = path.find_last_of(separators);
  if (sep == S::npos) return S(here);
  return path.substr(0, sep == 0 ? 1 : sep);
}
std::u16string wideFolderOf(const std::u16string& path) { return folderPart(path, u"/\\", u"."); }
}  // namespace

std::string BitmapWatchTables::folderOf(const std::string& path) { return folderPart(path, "/\\", "."); }

// The attribute read is tried first when asked for, as it needs no open handle on a file another
// program may be saving. Opening for reading is the fallback, and sharing allows other writers
// meanwhile.
FILETIME BitmapWatchTables::readLastWriteTime(const WCHAR* fileName, bool byAttributes) {
  FILETIME time{0, 0};
  if (byAttributes) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(fileName, GetFileExInfoStandard, &data)) return data.ftLastWriteTime;
  }
  HANDLE h = CreateFileW(fileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return time;
  if (!GetFileTime(h, nullptr, nullptr, &time)) time = FILETIME{0, 0};
  CloseHandle(h);
  return time;
}

bool BitmapWatchTables::differsToTheSecond(const FILETIME& a, const FILETIME& b) {
  // 2.0 s and 2.9 s count as equal, 1.9 s and 2.0 s as different, since whole seconds are compared
  // and not the distance.
  return ticksOf(a) / kTicksPerSecond != ticksOf(b) / kTicksPerSecond;
}

bool BitmapWatchTables::watch(const WCHAR* fileName, Texmap* texmap, TUtils::TeskPlugin* plugin, int kind) {
  if (!fileName || !*fileName) return false;
  TUtils::CharString utf8(fileName);
  if (!utf8.ptr()) return false;
  WatchedBitmapFile record;
  record.path = utf8.ptr();
  record.widePath = fileName;
  record.texmap = texmap;
  record.plugin = plugin;
  record.kind = kind;
  // Read before the lock is taken, so slow file access here does not hold up the watcher thread.
  record.lastWriteTime = readLastWriteTime(fileName, false);
  std::string folder = folderOf(record.path);

  std::function<void(int)> wakeUp;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto known = folders_.find(folder);
    if (known == folders_.end()) {
      std::u16string wideFolder = wideFolderOf(record.widePath);
      // Watches this folder only, not its subfolders, and only for writes. On failure nothing has
      // been stored yet, so the tables stay consistent.
      HANDLE h = FindFirstChangeNotificationW(wideFolder.c_str(), FALSE, FILE_NOTIFY_CHANGE_LAST_WRITE);
      if (h == INVALID_HANDLE_VALUE || !h) return false;
      folders_.emplace(folder, h);
      // The key goes in before the record is moved, because the move empties record.path.
      keys_.emplace(record.path, texmap);
      records_.emplace(h, std::move(record));
      wakeUp = wakeUp_;
    } else {
      // The insert doubles as the duplicate test. A new file in a known folder needs no wake-up,
      // since its handle is already among those waited on.
      if (!keys_.emplace(record.path, texmap).second) return false;
      records_.emplace(known->second, std::move(record));
      return true;
    }
  }
  // Called on a copy after the lock is released, so the callback may itself call folderHandles
  // without deadlocking on the mutex.
  if (wakeUp) wakeUp(1);
  return true;
}

std::vector<HANDLE> BitmapWatchTables::folderHandles() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<HANDLE> handles;
  for (const auto& [folder, h] : folders_) handles.push_back(h);
  return handles;
}

// Returns pointers into the multimap, whose elements do not move when others are added. clear
// destroys them, so no caller may hold such pointers across it.
std::vector<WatchedBitmapFile*> BitmapWatchTables::collectChanged(HANDLE folderHandle) {
  std::vector<WatchedBitmapFile*> changed;
  std::lock_guard<std::mutex> lock(mutex_);
  // Re-armed before the walk, so a write during the walk fires the handle again.
  FindNextChangeNotification(folderHandle);
  auto range = records_.equal_range(folderHandle);
  for (auto it = range.first; it != range.second; ++it) {
    WatchedBitmapFile& r = it->second;
    FILETIME now = readLastWriteTime(r.widePath.c_str(), true);
    if (ticksOf(now) == 0) continue;
    if (differsToTheSecond(now, r.lastWriteTime)) {
      // Storing the time at once means the same write is reported only once, even if the handle
      // fires again.
      r.lastWriteTime = now;
      changed.push_back(&r);
    }
  }
  return changed;
}

void BitmapWatchTables::setRecordPlugin(WatchedBitmapFile* record, TUtils::TeskPlugin* plugin) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (record) record->plugin = plugin;
}

// Closes handles the watcher may be waiting on, so the watcher must have stopped waiting before
// this is called.
void BitmapWatchTables::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.clear();
  keys_.clear();
  for (auto& [folder, h] : folders_) FindCloseChangeNotification(h);
  folders_.clear();
}

int BitmapWatchTables::folderCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return int(folders_.size());
}

int BitmapWatchTables::recordCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return int(records_.size());
}

// Walks all records, since they are ordered by folder handle and not by path. One path can give
// several, one for each map using it.
std::vector<WatchedBitmapFile> BitmapWatchTables::recordsOf(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<WatchedBitmapFile> out;
  for (const auto& [h, r] : records_)
    if (r.path == path) out.push_back(r);
  return out;
}

HANDLE BitmapWatchTables::folderHandle(const std::string& folder) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = folders_.find(folder);
  return it == folders_.end() ? nullptr : it->second;
}

void watchBitmapFile(const WCHAR* fileName, Texmap* texmap, TUtils::TeskPlugin* plugin, int kind) {
  if (bitmapFileWatching) BitmapWatchTables::global().watch(fileName, texmap, plugin, kind);
}
