// Host folders: the configured directories (GetDir ids), the map folders, and the file
// resolution manager that finds a file by its name and asset type.
#pragma once

#include "platform/maxsdk/strings.h"

#include <map>
#include <vector>

// Directory ids of GetDir.
#define APP_FONT_DIR 0
#define APP_SCENE_DIR 1
#define APP_IMPORT_DIR 2
#define APP_EXPORT_DIR 3
#define APP_HELP_DIR 4
#define APP_EXPRESSION_DIR 5
#define APP_PREVIEW_DIR 6
#define APP_IMAGE_DIR 7
#define APP_SOUND_DIR 8
#define APP_PLUGCFG_DIR 9
#define APP_MAXSTART_DIR 10
#define APP_VPOST_DIR 11
#define APP_DRIVERS_DIR 12
#define APP_AUTOBACK_DIR 13
#define APP_MATLIB_DIR 14
#define APP_SCRIPTS_DIR 15
#define APP_STARTUPSCRIPTS_DIR 16
#define APP_RENDER_OUTPUT_DIR 17
#define APP_TEMP_DIR 18
#define APP_MAXDATA_DIR 19

class IPathConfigMgr {
 public:
  static IPathConfigMgr* GetPathConfigMgr();
  virtual ~IPathConfigMgr() = default;
  // The folder of an id; an empty text for an id never set.
  virtual const MCHAR* GetDir(int which) const;
  virtual bool SetDir(int which, const MCHAR* dir);
  virtual int GetMapDirCount() const { return static_cast<int>(mapDirs_.size()); }
  virtual const MCHAR* GetMapDir(int i) const;
  virtual bool AddMapDir(const MCHAR* dir);
  virtual void ClearMapDirs() { mapDirs_.clear(); }
  void reset();

 private:
  std::map<int, MSTR> dirs_;
  std::vector<MSTR> mapDirs_;
};

namespace MaxSDK {
namespace AssetManagement {
enum AssetType {
  kOtherAsset = 0,
  kBitmapAsset = 1,
  kXRefAsset = 2,
  kPhotometricAsset = 3,
  kAnimationAsset = 4,
  kVideoPost = 5,
  kBatchRender = 6,
  kExternalLink = 7,
  kRenderOutput = 8,
  kPreRenderScript = 9,
  kPostRenderScript = 10,
  kSoundAsset = 11,
  kContainerAsset = 12,
};
}  // namespace AssetManagement
}  // namespace MaxSDK

// Finds files: a table from (name, asset type) to the full path (a test or the scene fills it),
// then the map folders for bitmaps. A name it cannot resolve stays as it is and the query fails.
class IFileResolutionManager {
 public:
  static IFileResolutionManager* GetInstance();
  virtual ~IFileResolutionManager() = default;
  virtual bool GetFullFilePath(MSTR& path, MaxSDK::AssetManagement::AssetType type, bool refresh = false);
  void addResolution(const MCHAR* name, int assetType, const MCHAR* fullPath);
  void reset() { table_.clear(); }
  int queries() const { return queries_; }

 private:
  std::map<std::pair<std::u16string, int>, MSTR> table_;
  int queries_ = 0;
};
