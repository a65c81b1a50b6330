// The path text of the plain parameter writers.
#include "export/scene/plainparamwriters.h"

#include "export/scene/exportertables.h"

namespace plainparams {

std::string resolvedAssetPath(const MCHAR* stored, MaxSDK::AssetManagement::AssetType type, bool strip) {
  MSTR path(stored);
  MSTR resolved = path;
  // The host works on a copy, so a failed or empty resolution leaves the stored path in use.
  if (IFileResolutionManager::GetInstance()->GetFullFilePath(resolved, type) && resolved.data()[0] != 0)
    path = resolved;
  TUtils::CharString utf8(path.data());
  // A std::string must not be built from a null pointer, so null becomes the empty text.
  std::string file = utf8.ptr() ? utf8.ptr() : "";
  if (strip) stripPathFromFileName(file.data());
  return file;
}

}  // namespace plainparams
