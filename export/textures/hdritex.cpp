// The HDRI map translator.
#include "export/textures/hdritex.h"

#include <strings.h>

#include <cmath>
#include <string>

#include "export/scene/exportstate.h"
#include "export/textures/bitmaptex.h"
#include "export/textures/bitmapwatch.h"
#include "export/textures/texbuilders.h"
#include "imageio/imagefilelist.h"
#include "platform/core/bmptiledtype.h"
#include "platform/maxsdk/bitmap.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/folders.h"
#include "platform/maxsdk/hostmtl.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/prodrender/texturecache.h"
#include "plugins/interpparams.h"
#include "plugins/plainparams.h"
#include "plugins/pluginmanagerutils.h"

namespace {

using TUtils::TeskPlugin;

// The main block (id 0) and the image-list timing block (index 2).
enum : ParamID {
  kFile = 0,
  kMultiplier = 1,
  kMappingType = 2,
  kFlipHorizontal = 5,
  kFlipVertical = 6,
  kMapChannel = 7,
  kGamma = 8,
  kRenderMultiplier = 9,
  kInterpolation = 12,
  kCropOn = 16,
  kCropMode = 17,
  kCropU = 18,
  kCropV = 19,
  kCropW = 20,
  kCropH = 21,
  kColorSpace = 25,
  kGroundOn = 26,
  kGroundPosition = 27,
  kGroundRadius = 28,
};
enum : ParamID { kStartTime = 13, kEndCondition = 14, kPlaybackRate = 15 };
constexpr int kTimingBlockIndex = 2;
constexpr int kUVGenRef = 2;
constexpr int kOutputRef = 4;

// Colour spaces of the map: linear, gamma from the map, and the host's file input gamma.
enum : int { kSpaceLinear = 0, kSpaceOwnGamma = 1, kSpaceHostGamma = 3 };
// The gamma a map reached through a shader's parameters hands its buffer.
constexpr float kShaderParamGamma = 2.2f;

// Null text counts as empty. The result is a copy, so it stays valid after the temporary
// CharString is gone.
std::string utf8(const MCHAR* text) {
  TUtils::CharString s(text ? text : u"");
  return s.ptr() ? s.ptr() : "";
}

// Compares the text from the last dot on, ignoring case: "sky.EXR" passes, a name without a dot
// does not.
bool hasExrExtension(const std::string& file) {
  const size_t dot = file.find_last_of('.');
  return dot != std::string::npos && strcasecmp(file.c_str() + dot, ".exr") == 0;
}

void setInt(TeskPlugin* p, const char* name, int v) { attachTexParam(p, new TUtils::DefIntParam(name, v, 0)); }
void setFloat(TeskPlugin* p, const char* name, float v) { attachTexParam(p, new TUtils::DefFloatParam(name, v, 0)); }
void setPlugin(TeskPlugin* p, const char* name, TeskPlugin* target) {
  attachTexParam(p, new TUtils::DefPluginParam(name, target, nullptr, 0));
}

// The existed flag matters to every caller: parameters are attached only when it comes back false,
// so a plugin that was already there is linked again but not filled twice.
TeskPlugin* newTexPlugin(const char* name, const char* type, bool& existed, bool replace) {
  return PluginManagerUtils::global().newPlugin(name, type, existed, {.replace = replace});
}

// The environment generator: mapping type, the time-sampled orientation, the flips and the
// projected ground.
TeskPlugin* environmentGenerator(const char* name, IParamBlock2* block, int mappingType, const TexExportContext& ctx) {
  bool existed = false;
  TeskPlugin* gen = newTexPlugin(name, "UVWGenEnvironment", existed, isReplaceSet(ctx.flags));
  if (!gen || existed) return gen;
  attachTexParam(gen, new TUtils::DefStringParam("mapping_type", hdriMappingTypeName(mappingType), 0));
  // This parameter receives the block itself, not a value read at ctx.time, because the
  // orientation is sampled over time. The matrix source stays null when the context has no UVW
  // options.
  auto* matrix =
      new InterpHDRIUvwMatParam("uvw_matrix", block, ctx.uvwOptions ? ctx.uvwOptions->matrixSource : nullptr);
  // The matrix is marked animated only while motion blur is on.
  matrix->setAnimated(SceneExportState::motionBlur != 0);
  attachTexParam(gen, matrix);
  const bool flipH = block->GetInt(kFlipHorizontal, ctx.time) != 0;
  const bool flipV = block->GetInt(kFlipVertical, ctx.time) != 0;
  // A diagonal matrix that negates one axis per flip: horizontal alone gives (-1, 1, 1), both give
  // (-1, -1, 1). The offset stays zero, so a flip mirrors about the origin.
  const TUtils::Matrix flips(flipH ? TUtils::Vector(-1.0f, -0.0f, -0.0f) : TUtils::Vector(1.0f, 0.0f, 0.0f),
                             flipV ? TUtils::Vector(-0.0f, -1.0f, -0.0f) : TUtils::Vector(0.0f, 1.0f, 0.0f),
                             TUtils::Vector(0.0f, 0.0f, 1.0f));
  attachTexParam(
      gen, new TUtils::DefTransformParam("uvw_transform", TUtils::PreciseTransform(flips, TUtils::PreciseVector()), 0));
  // Radius and position are written only with the ground on; otherwise the generator keeps its own
  // defaults for all three ground parameters.
  const int groundOn = block->GetInt(kGroundOn, ctx.time);
  if (groundOn != 0) {
    setInt(gen, "ground_on", groundOn);
    setFloat(gen, "ground_radius", block->GetFloat(kGroundRadius, ctx.time));
    const Point3 at = block->GetPoint3(kGroundPosition, ctx.time);
    attachTexParam(gen, new TUtils::DefVectorParam("ground_position", TUtils::Vector(at.x, at.y, at.z), 0));
  }
  return gen;
}

// The map's own generator for mapping type 4: its host UV generator, or a map channel.
TeskPlugin* ownGenerator(const char* name, IParamBlock2* block, Texmap* map, const std::string& file,
                         const TexExportContext& ctx) {
  // The cast precedes the check, so nothing but SuperClassID() may be called on the reference
  // until the test below has passed.
  auto* uvGen = static_cast<UVGen*>(map->GetReference(kUVGenRef));
  if (uvGen && uvGen->SuperClassID() == UVGEN_CLASS_ID) {
    // A tiled image is read tile by tile: crop and wrap do not apply.
    const int skipTiling = getBmpTiledType(file.c_str()) & 3;
    // The host generator's translator takes the texture's plugin name, not the "_uvwgen" name,
    // which serves only the channel fallback below. The caller must therefore pass a context whose
    // pluginName is already resolved.
    return exportUVWGen(uvGen, ctx.pluginName, ctx.flags, ctx.uvwOptions, skipTiling);
  }
  bool existed = false;
  TeskPlugin* gen = newTexPlugin(name, "UVWGenChannel", existed, isReplaceSet(ctx.flags));
  if (gen && !existed) setInt(gen, "uvw_channel", block->GetInt(kMapChannel, ctx.time));
  return gen;
}

}  // namespace

// Type 4 would also end in the default, but exportHDRIBitmap sends it to ownGenerator first, so
// there the default serves only numbers outside 0 to 4.
const char* hdriMappingTypeName(int mappingType) {
  switch (mappingType) {
    case 0: return "angular";
    case 1: return "cubic";
    case 2: return "spherical_tesk";
    case 3: return "mirror_ball";
    default: return "max_spherical";
  }
}

// Builds from the inside out: bitmap buffer and UVW generator, the "TexBitmap" over them, an
// optional "TexMaxGamma", then the output wrapper. The outermost plugin is returned, so callers
// must link to the result and not look up pluginName. Without a map, name, main block or file name
// it returns null before creating any plugin.
TeskPlugin* exportHDRIBitmap(TexExportContext* ctx) {
  Texmap* map = ctx->texmap;
  if (!map) return nullptr;
  const char* pluginName = ctx->pluginName ? ctx->pluginName : findTextureName(map, isMonoSet(ctx->flags));
  if (!pluginName) return nullptr;
  // A copy carries the resolved name to the generator helpers, so the caller's context stays
  // unchanged.
  TexExportContext own = *ctx;
  own.pluginName = pluginName;
  // The release has to come before newBitmapPlugin below, which is asked to read the file again.
  if (ctx->reloadBitmap) releaseHDRIMapBitmapHandle(map);

  IParamBlock2* block = map->GetParamBlockByID(0);
  if (!block) return nullptr;
  const MCHAR* stored = block->GetStr(kFile, 0);
  if (!stored || !*stored) return nullptr;
  const bool isList = TUtils::isImageFileList(utf8(stored).c_str());
  if (isList) sequenceTexmaps().add(map);

  // The stored name is the fallback: it stays in use when the host cannot resolve the path or
  // resolves it to empty text.
  MSTR resolved(stored);
  MSTR asked(stored);
  if (IFileResolutionManager::GetInstance()->GetFullFilePath(asked, MaxSDK::AssetManagement::kBitmapAsset) &&
      asked.Length() > 0)
    resolved = asked;
  std::string file = utf8(resolved.data());
  // stripFolder shortens the text in place and cannot change the string's length. Without the
  // resize, old characters would remain behind the terminator, and the search for the last dot in
  // hasExrExtension could land in them.
  if (SceneExportState::stripPaths) {
    stripFolder(file.data());
    file.resize(std::char_traits<char>::length(file.c_str()));
  }
  // Tests the full resolved path, not the stripped one, so stripping folders causes no false
  // warning. A missing file is only logged; the export goes on.
  if (GetFileAttributesW(resolved.data()) == INVALID_FILE_ATTRIBUTES)
    logExportWarning("HDRI file \"%s\" of map \"%s\" was not found", file.c_str(), utf8(map->GetName().data()).c_str());

  auto* output = static_cast<TextureOutput*>(map->GetReference(kOutputRef));
  if (output && output->SuperClassID() != TEXOUTPUT_CLASS_ID) output = nullptr;
  const bool replace = isReplaceSet(ctx->flags);
  // A map reached through a shader parameter gets its colour space on the buffer and no
  // "TexMaxGamma" further down.
  const bool shaderParam = (ctx->flags.partFlags & kTexPartShaderParam) != 0;

  bool existed = false;
  TeskPlugin* tex = newTexPlugin(pluginName, "TexBitmap", existed, replace);
  if (!tex) return nullptr;
  // Read outside the block below because the gamma step needs it for an existing plugin too.
  int colorSpace = block->GetInt(kColorSpace, ctx->time);

  if (!existed) {
    // Only the host's standard UV generator offers a blur value; with any other, or none, 1.0
    // applies.
    float blur = 1.0f;
    auto* uvGen = static_cast<UVGen*>(map->GetReference(kUVGenRef));
    if (uvGen && uvGen->SuperClassID() == UVGEN_CLASS_ID && uvGen->IsStdUVGen())
      blur = static_cast<StdUVGen*>(uvGen)->GetBlur(ctx->time);
    PluginManagerUtils::BitmapSettings settings{.filterType = 1, .blur = blur, .reload = ctx->reloadBitmap != 0};
    // Only a shader parameter with a non-linear space passes its space and 2.2 to the buffer.
    // Otherwise the buffer stays at space 0 and gamma 1.0, so that the conversion is not applied
    // both here and in the wrapper.
    settings.colorSpace = shaderParam && colorSpace != 0 ? colorSpace : 0;
    settings.gamma = shaderParam && colorSpace != 0 ? kShaderParamGamma : 1.0f;
    // This block is fetched by its index, unlike the main block, which is fetched by its id.
    if (isList)
      getSequenceTiming(settings.startFrame, settings.playbackRate, settings.endCondition,
                        map->GetParamBlock(kTimingBlockIndex), ctx->time, kStartTime, kPlaybackRate, kEndCondition);
    bool bufferExisted = false;
    TeskPlugin* buffer = PluginManagerUtils::global().newBitmapPlugin(file.c_str(), bufferExisted, settings);
    if (buffer) setInt(buffer, "interpolation", block->GetInt(kInterpolation, 0));

    const TUtils::CharString genName = boundedSubName(pluginName, "_uvwgen");
    const int mappingType = block->GetInt(kMappingType, 0);
    TeskPlugin* gen = mappingType == kHDRIMappingUVGen ? ownGenerator(genName.ptr(), block, map, file, own)
                                                       : environmentGenerator(genName.ptr(), block, mappingType, own);

    if (block->GetInt(kCropOn, ctx->time) != 0) {
      const int mode = block->GetInt(kCropMode, ctx->time);
      // The plugin numbers the crop modes differently: 0 becomes 1, 1 becomes 2, anything else
      // becomes 0.
      setInt(tex, "placement_type", mode == 0 ? 1 : mode == 1 ? 2 : 0);
      setFloat(tex, "u", block->GetFloat(kCropU, ctx->time));
      setFloat(tex, "v", block->GetFloat(kCropV, ctx->time));
      setFloat(tex, "w", block->GetFloat(kCropW, ctx->time));
      setFloat(tex, "h", block->GetFloat(kCropH, ctx->time));
    }
    setPlugin(tex, "bitmap", buffer);
    if (gen) setPlugin(tex, "uvwgen", gen);
    attachTexParam(tex, new TUtils::DefAColorParam("nouvw_color", TUtils::AColor(0, 0, 0, 0), 0));
  }

  // The two multipliers act as one factor: 2.0 and 0.5 cancel out, and a linear map then needs no
  // wrapper.
  const float multiplier = block->GetFloat(kMultiplier, ctx->time) * block->GetFloat(kRenderMultiplier, ctx->time);
  float gamma = 1.0f;
  bool wrap = true;
  // The host setting is reduced to one of the other two spaces before the wrapper sees it. EXR
  // files and a disabled host gamma become linear; otherwise the inverse of the input gamma is
  // used, so 2.2 gives about 0.4545.
  if (colorSpace == kSpaceHostGamma) {
    if (hasExrExtension(file) || !gammaMgr.IsEnabled()) {
      colorSpace = kSpaceLinear;
    } else {
      colorSpace = kSpaceOwnGamma;
      gamma = 1.0f / gammaMgr.GetFileInGamma();
    }
  } else if (colorSpace == kSpaceOwnGamma) {
    gamma = block->GetFloat(kGamma, ctx->time);
  }
  // Linear with a factor of 1 would leave the image unchanged, so the extra plugin is spared. The
  // tolerance absorbs rounding in the product.
  if (colorSpace == kSpaceLinear && std::fabs(multiplier - 1.0f) <= 1e-6f) wrap = false;

  TeskPlugin* result = tex;
  if (wrap && !shaderParam) {
    const TUtils::CharString gammaName = plainSubName(pluginName, nullptr, "_gamma");
    bool gammaExisted = false;
    TeskPlugin* wrapper = newTexPlugin(gammaName.ptr(), "TexMaxGamma", gammaExisted, replace);
    if (wrapper) {
      // A wrapper that existed keeps its parameters but still becomes the result. If none could be
      // created, the bare bitmap is passed on.
      if (!gammaExisted) {
        setPlugin(wrapper, "input", tex);
        setFloat(wrapper, "multiplier", multiplier);
        setInt(wrapper, "color_space", colorSpace);
        setFloat(wrapper, "gamma", gamma);
      }
      result = wrapper;
    }
  }
  result = wrapTextureOutput(result, output, pluginName, ctx->flags, 0);
  // Registered after all wrapping, so that the map is tied to the outermost plugin.
  if (isList) PluginManagerUtils::global().registerPlugin(map, result, kImageFileMapCategory, 0, 0, 0, 0, 0);
  // The watcher gets the resolved path with its folder, even when the exported name was stripped,
  // since it has to find the file on this machine.
  watchBitmapFile(resolved.data(), map, result, kWatchHDRIMap);
  return result;
}

TeskPlugin* rebuildWatchedHDRIMap(Texmap* map) {
  if (!map) return nullptr;
  TexExportContext ctx;
  ctx.time = GetCOREInterface()->GetTime();
  ctx.texmap = map;
  ctx.flags.nodeFlags |= kTexFlagReplace;
  ctx.reloadBitmap = 1;
  return exportHDRIBitmap(&ctx);
}

void registerHDRITranslator() { registerTexmapTranslator(TK_HDRI_TEXMAP_CLASS_ID, exportHDRIBitmap); }
