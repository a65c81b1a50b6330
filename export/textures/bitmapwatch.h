// Watching the image files of an interactive session: every bitmap the texture export builds
// while watching is on is registered here. Each folder gets one change notification, each
// file (per map) a record with its last write time and the plugin made from it. The
// session's watcher thread waits on the folder handles, asks collectChanged which records
// of a fired folder changed, and hands them to the main thread, which rebuilds the map's
// plugin and stores the new one in the record.
//
// One mutex guards both tables: registrations on the main thread and the watcher's walk
// never overlap. No lock is held while the wake-up is signalled or a caller handles records.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/win32/win32types.h"

class Texmap;

namespace TUtils {
class TeskPlugin;
}

// How a watched file's map is rebuilt after a change.
enum WatchedBitmapKind : int {
  kWatchBitmapBuffer = 0,  // createBitmapPlugin with reload on and the replace bit
  kWatchHDRIMap = 1,       // the HDRI map's translator with reloadBitmap set
  kWatchSizedBitmap = 2,   // the flip-and-offset bitmap's translator with the replace bit
};

// One watched file of one map.
struct WatchedBitmapFile {
  std::string path;              // UTF-8, as registered
  FILETIME lastWriteTime{0, 0};  // zero when the file could not be read
  Texmap* texmap = nullptr;
  TUtils::TeskPlugin* plugin = nullptr;  // replaced after a reload
  int kind = kWatchBitmapBuffer;
  std::u16string widePath;  // the registered name, for the file-time reads
};

class BitmapWatchTables {
 public:
  BitmapWatchTables() = default;
  ~BitmapWatchTables();
  BitmapWatchTables(const BitmapWatchTables&) = delete;
  BitmapWatchTables& operator=(const BitmapWatchTables&) = delete;

  // The session's tables.
  static BitmapWatchTables& global();

  // Called with 1 after a new folder handle was added (the watcher rebuilds its wait list);
  // the session installs its wake-up event's signal here. Empty: no wake-up.
  void setWakeUp(std::function<void(int)> wakeUp);

  // Registers a file. Nothing for a null or empty name, or when the folder cannot be
  // watched. A name without a folder is watched in the current folder. A file that cannot
  // be read is still watched, with a zero time, so that its later appearance is seen. The
  // same map registering the same path again changes nothing (the first plugin stays).
  // Returns whether a new record was made.
  bool watch(const WCHAR* fileName, Texmap* texmap, TUtils::TeskPlugin* plugin, int kind);

  // The folder handles to wait on, in folder order.
  std::vector<HANDLE> folderHandles() const;
  // After folderHandle fired: re-arms it, then compares each of its records' write time
  // with the file's (to the second), stores the new time of each that differs and returns
  // those records. A file that cannot be read now counts as unchanged (it may be in the
  // middle of a save). Records stay valid until clear.
  std::vector<WatchedBitmapFile*> collectChanged(HANDLE folderHandle);
  // Stores the plugin rebuilt for a record (on the main thread).
  void setRecordPlugin(WatchedBitmapFile* record, TUtils::TeskPlugin* plugin);
  // Empties the record table, then closes and removes every folder handle.
  void clear();

  // For tests and the session: counts, and a copy of the records of one path.
  int folderCount() const;
  int recordCount() const;
  std::vector<WatchedBitmapFile> recordsOf(const std::string& path) const;
  // The folder handle of a folder key (null when unknown).
  HANDLE folderHandle(const std::string& folder) const;

  // The folder key of a path: up to, not including, its last '/' or '\'; "/" for a file in
  // the root, "." for a name without any separator.
  static std::string folderOf(const std::string& path);
  // The file's last write time, or zero when it cannot be read. byAttributes reads the file
  // attributes first and opens the file only when that fails.
  static FILETIME readLastWriteTime(const WCHAR* fileName, bool byAttributes);
  // Whether two times differ when both are cut to whole seconds.
  static bool differsToTheSecond(const FILETIME& a, const FILETIME& b);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, HANDLE> folders_;
  std::multimap<HANDLE, WatchedBitmapFile> records_;
  // (path, map) of every record: the duplicate test without a walk over the folder's records.
  std::set<std::pair<std::string, Texmap*>> keys_;
  std::function<void(int)> wakeUp_;
};

// The renderer's file-watching switch as the session read it at its start.
extern int bitmapFileWatching;

// Registers with the global tables when file watching is on; nothing otherwise.
void watchBitmapFile(const WCHAR* fileName, Texmap* texmap, TUtils::TeskPlugin* plugin, int kind);
