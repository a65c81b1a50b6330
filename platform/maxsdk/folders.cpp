// Host folders and file resolution of the stand-in.
#include "platform/maxsdk/folders.h"

#include "platform/win32/text.h"

#include <sys/stat.h>

#include <algorithm>

// Keeps configured folders and resolves asset names to files, through two process-wide singletons.
// GetFullFilePath tries its own table first, then the path as given on disk, and for bitmaps alone
// the map folders held by IPathConfigMgr, in the order they were added. Resetting one singleton
// leaves the other's contents as they are.
IPathConfigMgr* IPathConfigMgr::GetPathConfigMgr() {
  static IPathConfigMgr mgr;
  return &mgr;
}

const MCHAR* IPathConfigMgr::GetDir(int which) const {
  auto it = dirs_.find(which);
  return it == dirs_.end() ? u"" : it->second.data();
}

bool IPathConfigMgr::SetDir(int which, const MCHAR* dir) {
  if (which < 0) return false;
  dirs_[which] = MSTR(dir);
  return true;
}

const MCHAR* IPathConfigMgr::GetMapDir(int i) const {
  return i >= 0 && i < GetMapDirCount() ? mapDirs_[static_cast<size_t>(i)].data() : nullptr;
}

bool IPathConfigMgr::AddMapDir(const MCHAR* dir) {
  MSTR d(dir);
  if (d.isNull()) return false;
  // The comparison ignores case but looks at the text alone, so the same folder spelled with a
  // trailing slash becomes a second entry.
  for (const MSTR& m : mapDirs_)
    if (m.icompare(d) == 0) return false;
  mapDirs_.push_back(d);
  return true;
}

void IPathConfigMgr::reset() {
  dirs_.clear();
  mapDirs_.clear();
}

IFileResolutionManager* IFileResolutionManager::GetInstance() {
  static IFileResolutionManager mgr;
  return &mgr;
}

void IFileResolutionManager::addResolution(const MCHAR* name, int assetType, const MCHAR* fullPath) {
  table_[{MSTR(name).str(), assetType}] = MSTR(fullPath);
}

static bool fileExists(const MSTR& path) {
  struct stat st;
  return stat(win32::hostPath(path.data()).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IFileResolutionManager::GetFullFilePath(MSTR& path, MaxSDK::AssetManagement::AssetType type, bool) {
  ++queries_;
  auto it = table_.find({path.str(), static_cast<int>(type)});
  // A table hit is taken as it is, with no look at the disk; the key needs the exact name and
  // type.
  if (it != table_.end()) {
    path = it->second;
    return true;
  }
  if (path.isNull()) return false;
  if (fileExists(path)) return true;
  if (type != MaxSDK::AssetManagement::kBitmapAsset) return false;
  // Bitmaps: the file name in each map folder.
  int slash = std::max(path.last(u'\\'), path.last(u'/'));
  // For C:\maps\wood.png the last separator is at index 7 of 16 characters, so Substr(8, 8) gives
  // wood.png.
  MSTR name = slash >= 0 ? path.Substr(slash + 1, path.Length() - slash - 1) : path;
  IPathConfigMgr* pc = IPathConfigMgr::GetPathConfigMgr();
  for (int i = 0; i < pc->GetMapDirCount(); ++i) {
    MSTR candidate = MSTR(pc->GetMapDir(i)) + MSTR(u"/") + name;
    if (fileExists(candidate)) {
      path = candidate;
      return true;
    }
  }
  return false;
}
