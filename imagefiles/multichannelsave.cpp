// The multichannel save procedure and the per-channel save.
#include "imagefiles/multichannelsave.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>

#include "foundation/fileops.h"
#include "foundation/framenames.h"
#include "foundation/paths.h"
#include "imagefiles/imagewriterinterfaces.h"
#include "imagefiles/regiontiles.h"
#include "imagefiles/rifilemt.h"
#include "imageio/imagedetect.h"
#include "imageio/imagesave.h"
#include "imageio/teskinfomap.h"
#include "output/pixelformats.h"
#include "output/regionchannel.h"

using TUtils::ErrorCode;

namespace {

// Aliases the per-channel save treats by number.
constexpr int kAliasPlainColor = 1;
constexpr int kAliasPlainAlpha = 2;
// Channel flags that keep a channel out of the per-channel files.
constexpr int kChannelFlagsNotSaved = 0x222;

bool isColorAlias(int alias) { return alias == kAliasPlainColor || alias == TUtils::kAliasColor; }
bool isAlphaAlias(int alias) { return alias == kAliasPlainAlpha || alias == TUtils::kAliasAlpha; }

// The text is cut to fit and ends with a zero; a null text gives an empty string, and an outSize
// below 1 leaves out untouched.
void copyBounded(char* out, int outSize, const char* text) {
  if (outSize < 1) return;
  std::snprintf(out, size_t(outSize), "%s", text ? text : "");
}

// The channel name as a folder name that stays inside its parent folder.
std::string folderNameOf(const char* name) {
  std::string folder = name ? name : "";
  // Separators would open further folders, so a channel called light/key gets the folder
  // light_key.
  for (char& c : folder)
    if (c == '/' || c == '\\' || c == ':') c = '_';
  // A name made only of dots could mean this folder or its parent, so .. becomes __. An empty name
  // passes through here unchanged and is caught next.
  if (folder.find_first_not_of('.') == std::string::npos) std::replace(folder.begin(), folder.end(), '.', '_');
  if (folder.empty()) folder = "_";
  return folder;
}

// One step of the save: stops the procedure with its own code and message on failure.
struct SaveSteps {
  ErrorCode& result;
  const char* name;
  bool failed = false;

  bool step(const ErrorCode& e, int code, const char* message) {
    // The first failure stays in result; later steps answer false without touching it.
    if (failed) return false;
    if (!e.error()) return true;
    // The message goes through %s because it can hold a file name with percent signs. It replaces
    // the text of the step's own error.
    result = TUtils::makeImgError(name, code, "%s", message);
    failed = true;
    return false;
  }
};

// The region data into the file: whole, or for a tiled OpenEXR file with a tile size, one
// bucket of the tile size at a time over the render region (the whole image without one).
ErrorCode writeRegionData(RIFileBase& file, RIFileMT* tkimg, bool tiled, TUtils::TkRegionData* region,
                          TUtils::RawImageSettingsInterface* image) {
  // tkimg is the same object as file; when it is not null, the region goes out whole through
  // WTRegionMT, whatever the tile size.
  if (tkimg) return tkimg->WTRegionMT(region, -1, 0, 0);
  const int tileWidth = image->getTileInfo0(), tileHeight = image->getTileInfo1();
  if (!tiled || tileWidth <= 0 || tileHeight <= 0) return file.WTRegion(region, -1, 0, 0);
  // As in the tiled writer, a first element of -1 means no region. Otherwise elements 1 to 4 are
  // x, y, width and height, and the buckets start at that corner, from which ExrTiledFileData
  // counts its tiles.
  const int* r = image->getRegion();
  const bool hasRegion = r && r[0] != -1;
  return forEachRegionTile(*region, tileWidth, tileHeight, hasRegion ? r[1] : 0, hasRegion ? r[2] : 0,
                           hasRegion ? r[3] : image->getWidth(), hasRegion ? r[4] : image->getHeight(),
                           [&](TUtils::TkRegionData& bucket) { return file.WTRegion(&bucket, -1, 0, 0); });
}

void saveRenderImage(ErrorCode& result, const char* saverName, RIFileBase& file, RIFileMT* tkimg, bool tiled,
                     const char* fileName, TUtils::RawImageSettingsInterface* image, TUtils::TeskInfoInterface* info) {
  SaveSteps s{result, saverName};
  char message[600];
  std::snprintf(message, sizeof message, "Error creating image file \"%s\".", fileName ? fileName : "");
  if (!s.step(file.Create(fileName, nullptr), -3, message)) return;
  if (!s.step(file.WriteHeader(image->getHeaderFlags()), -3, "Error writing header.")) return;
  // Resolution and render region come before the channel list: ExrTiledFileData::setChannels fails
  // without a resolution and builds the data window from the region.
  if (!s.step(file.WTResolution(image->getWidth(), image->getHeight(), image->getPixelAspect()), -3,
              "Error writing resolution."))
    return;
  if (!s.step(file.WTRenderRegion(image->getRegion()), -3, "Error writing render region info.")) return;
  if (!s.step(file.WTTileInfo(image->getTileInfo0(), image->getTileInfo1(), image->getTileInfo2()), -3,
              "Error writing tile info."))
    return;
  TUtils::RegionChannelCallback* const* channels = nullptr;
  const int count = image->getChannelList(&channels);
  const RIChannelList list{count, channels};
  if (!s.step(file.WTChannelInfo(&list), -4, "Error writing channel list.")) return;
  if (!s.step(file.WTCameraInfo(image->getCameraInfo()), -5, "Error writing camera information.")) return;
  const TUtils::SceneInfoSetting scene = image->getSceneInfo();
  // The copy gives the record a writable text that lasts for the call, and turns null into an
  // empty one.
  std::string sceneText = scene.text ? scene.text : "";
  const SceneInfoRecord sceneRecord{scene.value, sceneText.data()};
  if (!s.step(file.WTSceneInfo(&sceneRecord), -3, "Error writing scene info.")) return;
  auto writeInfo = [&] {
    if (!info) return true;
    TeskInfoMap map(nullptr);
    info->getTeskInfo(map);
    const ErrorCode e = file.WTTeskInfo(&map);
    // The file is closed before the error is reported; the result of that close is not looked at.
    if (e.error()) file.Close();
    return s.step(e, -6, "Error writing Tesk information.");
  };
  // An OpenEXR file writes its header with the pixels, so its render information has to be
  // given before them; the tkimg file takes it as a tag after them.
  if (!tkimg && !writeInfo()) return;
  if (TUtils::TkRegionData* region = image->getRegionData()) {
    const ErrorCode e = writeRegionData(file, tkimg, tiled, region, image);
    if (!s.step(e, -4, "Error writing render region to raw image file.")) return;
  }
  if (tkimg && !writeInfo()) return;
  // The close completes the file (the tkimg tag table, OpenEXR's offset tables): a failure
  // there leaves no usable file and is reported.
  std::snprintf(message, sizeof message, "Error closing image file \"%s\".", fileName ? fileName : "");
  if (!s.step(file.Close(), -3, message)) return;
  // Steps write to result only when they fail, so whatever it held before the call is cleared
  // here.
  result.clear();
}

}  // namespace

void SaveTKIMGFile(ErrorCode& result, const char* fileName, TUtils::RawImageSettingsInterface* image,
                   TUtils::TeskInfoInterface* info) {
  auto file = std::make_unique<RIFileMT>(nullptr, 0);
  saveRenderImage(result, "SaveTKIMGFile", *file, file.get(), false, fileName, image, info);
}

void SaveEXRFile(ErrorCode& result, const char* fileName, TUtils::RawImageSettingsInterface* image,
                 TUtils::TeskInfoInterface* info, int exrKind) {
  auto file = std::make_unique<ExrFile>(exrKind);
  saveRenderImage(result, "SaveEXRFile", *file, nullptr, exrKind == kExrTiled, fileName, image, info);
}

void SaveMultichannelImage(ErrorCode& result, const char* fileName, TUtils::RawImageSettingsInterface* image, void*,
                           bool frameNumbered, int frame, int digits, TUtils::TeskInfoInterface* info, int exrKind) {
  char format[64] = {};
  // The format is found from the file name as given, before a frame number is put in; a null name
  // or one with no matching filter is refused.
  if (!fileName || findImageFilter(fileName, format, int(sizeof format)) < 0) {
    result = TUtils::makeImgError(TUtils::IMG_ERROR_UNSUPPORTED);
    return;
  }
  char name[kSaveFileNameBytes];
  if (frameNumbered)
    TUtils::makeFrameFileName(fileName, digits, frame, name, kSaveFileNameBytes, true);
  else
    copyBounded(name, kSaveFileNameBytes, fileName);
  // Only these two formats are written here; another one that findImageFilter knows still ends as
  // unsupported.
  if (strcasecmp(format, "tkimg") == 0)
    SaveTKIMGFile(result, name, image, info);
  else if (strcasecmp(format, "exr") == 0)
    SaveEXRFile(result, name, image, info, exrKind);
  else
    result = TUtils::makeImgError(TUtils::IMG_ERROR_UNSUPPORTED);
}

bool makeChannelFileName(const char* baseName, const TUtils::ChannelInfo& channel, char separator, bool frameNumbered,
                         int frame, int digits, char* out, int outSize, bool subFolders, bool colorInSubFolder) {
  if (!out || outSize < 1) return false;
  const int size = std::min(outSize, kSaveFileNameBytes);
  const bool color = isColorAlias(channel.alias);
  bool inFolder = false;
  char name[kSaveFileNameBytes];
  // The colour keeps the base name unless both folder switches are on; with subFolders alone, only
  // the other channels move into folders.
  if (color && !(subFolders && colorInSubFolder)) {
    copyBounded(name, size, baseName);
  } else {
    char clean[kSaveFileNameBytes];
    TUtils::sanitizeName(channel.name ? channel.name : "", clean, kSaveFileNameBytes);
    char suffix[kSaveFileNameBytes + 2];
    std::snprintf(suffix, sizeof suffix, "%c%s", separator, color ? "rgba" : clean);
    TUtils::addFileNameSuffix(baseName ? baseName : "", suffix, name, size, false);
    if (subFolders) {
      inFolder = true;
      const std::string path = name;
      const size_t cut = path.find_last_of("/\\");
      // Puts the folder in front of the file part: /out/img_diffuse.png has its last separator at
      // 4, giving /out/ + diffuse + /img_diffuse.png. A name with no separator, or with its only
      // one at the start, stays as it is, though inFolder is already set.
      if (cut != std::string::npos && cut >= 1) {
        const std::string folder = color ? std::string("rgba") : folderNameOf(channel.name);
        copyBounded(name, size, (path.substr(0, cut + 1) + folder + path.substr(cut)).c_str());
      }
    }
  }
  // The number is added last, to the finished name, and through a buffer of its own so that source
  // and target do not overlap.
  if (frameNumbered) {
    char numbered[kSaveFileNameBytes];
    TUtils::makeFrameFileName(name, digits, frame, numbered, kSaveFileNameBytes, true);
    copyBounded(out, size, numbered);
  } else {
    copyBounded(out, size, name);
  }
  return inFolder;
}

void saveChannelFiles(ErrorCode& result, const char* fileName, TUtils::PixelBufferInterface* pb, int filterIndex,
                      int frame, char separator, int digits, bool subFolders, int flags, bool colorInSubFolder,
                      float pixelAspect) {
  result.clear();
  if (!pb) return;
  const int count = pb->getNumChannels();
  int alphaIndex = -1;
  // The first alpha channel found is passed along with each file saved; with kWriteNoAlphaIndex
  // the index stays -1.
  if (!(flags & TUtils::kWriteNoAlphaIndex)) {
    TUtils::ChannelInfo info{};
    for (int i = 0; i < count && alphaIndex < 0; ++i)
      if (pb->getChannelInfo(i, &info) && isAlphaAlias(info.alias)) alphaIndex = i;
  }
  PluginBase* plugin = pb->getPlugin();
  // Channel flags need this further interface. Where it is not to be had, pb3 is null and no
  // channel is held back by its flags. iface is kept beside pb3 because it is the pointer to give
  // back.
  PluginInterface* iface = plugin ? plugin->newInterface(TUtils::PixelBufferInterface3::kInterfaceID) : nullptr;
  auto* pb3 = dynamic_cast<TUtils::PixelBufferInterface3*>(iface);
  for (int i = 0; i < count; ++i) {
    TUtils::ChannelInfo info{};
    if (!pb->getChannelInfo(i, &info)) continue;
    // One bit of the mask is enough: flags of 0x20 and of 0x202 both skip the channel.
    if (pb3 && (pb3->getChannelFlags(i) & kChannelFlagsNotSaved)) continue;
    // This drops only the alpha channel's own file; alphaIndex still goes to the other channels.
    if ((flags & TUtils::kWriteSkipAlpha) && isAlphaAlias(info.alias)) continue;
    if ((flags & TUtils::kWriteSkipColor) && info.alias == TUtils::kAliasColor) continue;
    char name[kSaveFileNameBytes];
    const bool inFolder = makeChannelFileName(fileName, info, separator, (flags & TUtils::kWriteFrameNumbered) != 0,
                                              frame, digits, name, kSaveFileNameBytes, subFolders, colorInSubFolder);
    if (inFolder) {
      const std::string path = name;
      // The folder has to exist before the save; for /out/diffuse/img.png the part made is
      // /out/diffuse.
      const size_t cut = path.find_last_of("/\\");
      if (cut != std::string::npos && cut >= 1) TUtils::uniMakeDir2(path.substr(0, cut).c_str());
    }
    // A fresh error for each channel lets the loop go on after a failure. The earlier result is
    // handed to the new error, which names the file that failed.
    ErrorCode saved;
    SaveImageFile_pb(saved, name, pb, i, alphaIndex, filterIndex, flags, pixelAspect);
    if (saved.error())
      result = ErrorCode(result, nullptr, TUtils::IMG_ERROR_WRITE, "%s: %s",
                         TUtils::imgErrorText(TUtils::IMG_ERROR_WRITE), name);
  }
  // Given back only after the loop, which uses it through pb3.
  if (iface && plugin) plugin->releaseInterface(iface);
}
