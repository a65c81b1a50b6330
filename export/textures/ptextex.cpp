// The Ptex map. Its three blocks (file and filtering, sequence timing, colour) are each
// optional; a block that is missing leaves its parameters out.
#include "export/textures/ptextex.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "export/textures/texbuilders.h"
#include "export/textures/texparams.h"
#include "foundation/charstring.h"
#include "platform/maxsdk/bitmap.h"
#include "platform/maxsdk/folders.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/pipelinemaps.h"

using TUtils::TeskPlugin;
using namespace texparams;

namespace {

// The host's asset type under which the file is resolved.
constexpr auto kPtexAssetType = MaxSDK::AssetManagement::AssetType(3);
// Gammas at or below this are not inverted.
constexpr float kMinGamma = 0.00001f;
// Gamma modes of block 2.
constexpr int kGammaLinear = 0, kGammaDisplay = 2;

// Whether the name ends in "ifl" (any case) after at least one more character.
bool isImageFileList(const std::string& name) {
  if (name.size() <= 3) return false;
  const char* tail = name.c_str() + name.size() - 3;
  return std::tolower(static_cast<unsigned char>(tail[0])) == 'i' &&
         std::tolower(static_cast<unsigned char>(tail[1])) == 'f' &&
         std::tolower(static_cast<unsigned char>(tail[2])) == 'l';
}

// "ptex_file" and "use_image_sequence"; adds a sequence map to the time-dependent maps.
void setPtexFile(TeskPlugin* plugin, IParamBlock2* pb, TexExportContext* ctx) {
  const MCHAR* stored = pb->GetStr(PtexTex::file, ctx->time);
  MSTR path(stored ? stored : u"");
  if (!SceneExportState::stripPaths && path.Length() > 0) {
    MSTR resolved(path);
    if (IFileResolutionManager::GetInstance()->GetFullFilePath(resolved, kPtexAssetType)) path = resolved;
  }
  bool sequence = false;
  if (path.Length() > 0) {
    std::string utf8 = path.ToUTF8();
    if (SceneExportState::stripPaths) {
      std::vector<char> buffer(utf8.begin(), utf8.end());
      buffer.push_back('\0');
      stripFolder(buffer.data());
      utf8 = buffer.data();
    }
    attachTexParam(plugin, new TUtils::DefStringParam("ptex_file", utf8.c_str(), 0));
    sequence = isImageFileList(utf8);
    if (sequence) sequenceTexmaps().add(ctx->texmap);
  }
  setInt(plugin, "use_image_sequence", sequence ? 1 : 0);
}

// A value of block 2 through the read with validity; fallback when the block has none.
template <class T>
T readColorValue(IParamBlock2* pb, ParamID id, TimeValue t, T fallback) {
  Interval valid = FOREVER;
  T v = fallback;
  if (!pb->GetValue(id, t, v, valid, 0)) return fallback;
  return v;
}

}  // namespace

TeskPlugin* exportTexPtex(TexExportContext* ctx) {
  namespace P = PtexTex;
  bool existed = false;
  TeskPlugin* plugin = newTexPlugin(ctx->pluginName, "TexPtex", existed, ctx->flags);
  if (!plugin || existed) return plugin;
  const TimeValue t = ctx->time;
  IParamBlock2* files = ctx->texmap->GetParamBlock(0);
  IParamBlock2* timing = ctx->texmap->GetParamBlock(1);
  IParamBlock2* color = ctx->texmap->GetParamBlock(2);

  if (files) {
    setPtexFile(plugin, files, ctx);
    auto integer = [&](const char* name, ParamID id) { setIntParamFromPBlock2(plugin, name, id, files, t); };
    auto number = [&](const char* name, ParamID id) { setFloatParamFromPBlock2(plugin, name, id, files, t); };
    integer("cache_size", P::cache_size);
    integer("filter_type", P::filter_type);
    number("width", P::width);
    number("blur", P::blur);
    number("sharpness", P::sharpness);
    integer("lerp", P::lerp);
    integer("anisotropic_filtering", P::anisotropic_filtering);
    integer("reverse_vertices", P::reverse_vertices);
    integer("auto_color", P::auto_color);
    integer("r_channel", P::r_channel);
    integer("g_channel", P::g_channel);
    integer("b_channel", P::b_channel);
    integer("alpha_type", P::alpha_type);
    integer("auto_alpha", P::auto_alpha);
    integer("a_channel", P::a_channel);
  }
  if (timing) {
    setIntParamFromPBlock2(plugin, "ifl_start_frame", P::ifl_start_frame, timing, t);
    setIntParamFromPBlock2(plugin, "ifl_end_condition", P::ifl_end_condition, timing, t);
    setFloatParamFromPBlock2(plugin, "ifl_playback_rate", P::ifl_playback_rate, timing, t);
  }
  if (!color) return plugin;
  const int mode = readColorValue(color, P::gamma_mode, t, 0);
  float gamma = readColorValue(color, P::gamma, t, 0.0f);
  int space = readColorValue(color, P::color_space, t, 0);
  if (gamma > kMinGamma) gamma = 1.0f / gamma;
  if (mode == kGammaLinear) {
    space = 0;
  } else if (mode == kGammaDisplay) {
    gamma = gammaMgr.GetDisplayGamma();
    if (gammaMgr.IsEnabled()) space = 0;
  }
  setInt(plugin, "color_space", space);
  setFloat(plugin, "gamma", gamma);
  return plugin;
}

void registerPtexTranslator() { registerTexmapTranslator(TK_PTEX_TEX_CLASS_ID, exportTexPtex); }
