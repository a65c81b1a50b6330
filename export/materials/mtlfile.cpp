// The material file material translator.
#include "export/materials/mtlfile.h"

#include "export/materials/brdfdispatch.h"
#include "export/materials/mtlplugins.h"
#include "export/textures/texbuilders.h"
#include "foundation/charstring.h"
#include "platform/maxsdk/folders.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/paramblock2.h"
#include "plugins/plainparams.h"

using TUtils::TeskPlugin;

namespace {

constexpr ParamID kFile = 0;
constexpr ParamID kMaterialName = 1;
// The host's asset type of material files.
constexpr int kMaterialFileAsset = 7;

// A null host text gives a string whose ptr() is null; it is swapped for the empty string, so both
// string parameters below get a readable pointer.
TUtils::CharString utf8(const MSTR& text) {
  TUtils::CharString s(text.data());
  return s.ptr() ? s : TUtils::CharString("");
}

}  // namespace

// Without a parameter block both texts end up empty, yet the plugin is still made. A plugin the
// factory already held is returned before the block is read, so its parameters stay as they were.
TeskPlugin* exportMtlTkmat(TimeValue t, Mtl* mtl, const char* pluginName, NodeUpdateFlags* flags) {
  if (!mtl || !flags) return nullptr;
  bool existed = false;
  TeskPlugin* plugin = mtlplugins::newMtlPlugin(pluginName, "MtlTkmat", existed, *flags);
  if (!plugin || existed) return plugin;
  IParamBlock2* pb = mtl->GetParamBlock(0);
  // Not const, unlike name: the resolver completes the path in this same string.
  MSTR file(pb ? pb->GetStr(kFile, t) : nullptr);
  const MSTR name(pb ? pb->GetStr(kMaterialName, t) : nullptr);
  if (IFileResolutionManager* resolver = IFileResolutionManager::GetInstance())
    resolver->GetFullFilePath(file, static_cast<MaxSDK::AssetManagement::AssetType>(kMaterialFileAsset));
  attachTexParam(plugin, new TUtils::DefStringParam("filename", utf8(file).ptr(), 0));
  attachTexParam(plugin, new TUtils::DefStringParam("mtlname", utf8(name).ptr(), 0));
  return plugin;
}

// exportMaterial looks in this table first, so the material gets no "MtlSingleBRDF" shell.
void registerMtlFileTranslator() { registerMaterialTranslator(MtlClassIDs::materialFile(), exportMtlTkmat); }
