// Bitmap buffers and the bitmap translators.
#include "export/textures/bitmaptex.h"

#include <strings.h>

#include <cmath>
#include <string>

#include "export/scene/exportstate.h"
#include "export/textures/bitmapwatch.h"
#include "export/textures/hdritex.h"
#include "export/textures/texbuilders.h"
#include "foundation/matrix.h"
#include "imageio/imagedetect.h"
#include "imageio/imagefilelist.h"
#include "platform/core/teskplugin.h"
#include "platform/maxsdk/bitmap.h"
#include "platform/maxsdk/bitmapio.h"
#include "platform/maxsdk/bitmaptex.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/folders.h"
#include "platform/maxsdk/hostmtl.h"
#include "platform/maxsdk/maxtime.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/win32/windows.h"
#include "plugins/paramregistry.h"
#include "plugins/plainparams.h"
#include "plugins/pluginmanagerutils.h"

namespace {

using TUtils::TeskPlugin;

// Standard bitmap map, block 0 and block 1.
enum : ParamID {
  // These are parameter ids of the host map's block, so each value has to match the host's own
  // numbering. A changed value would silently read a different parameter. Id 12 is not read here.
  kClipU = 0,
  kClipV = 1,
  kClipW = 2,
  kClipH = 3,
  kJitter = 4,
  kUseJitter = 5,
  kApply = 6,
  kCropPlace = 7,
  kFiltering = 8,
  kMonoOutput = 9,
  kRgbOutput = 10,
  kAlphaSource = 11,
  kBitmap = 13,
  kCoords = 14,
  kOutput = 15,
};
// Ids in block 1 of the same map. They are used only when the image is an image file list.
enum : ParamID { kStartTime = 0, kPlaybackRate = 1, kEndCondition = 2 };

// How many missing images of one list are named before the rest are only counted.
constexpr int kMissingImagesListed = 5;

// Null text gives an empty string, and so does a conversion that yields no buffer, because
// std::string must not be built from a null pointer.
std::string utf8(const MCHAR* text) {
  TUtils::CharString s(text ? text : u"");
  return s.ptr() ? s.ptr() : "";
}

std::string mapName(Texmap* map) { return utf8(map->GetName().data()); }

// existed comes back true when a plugin of that name was already there. Callers then skip setting
// parameters, so a plugin shared by several objects is filled in only once.
TeskPlugin* newTexPlugin(const char* name, const char* type, bool& existed, bool replace) {
  return PluginManagerUtils::global().newPlugin(name, type, existed, {.replace = replace});
}

void setInt(TeskPlugin* p, const char* name, int v) { attachTexParam(p, new TUtils::DefIntParam(name, v, 0)); }
void setFloat(TeskPlugin* p, const char* name, float v) { attachTexParam(p, new TUtils::DefFloatParam(name, v, 0)); }
void setPlugin(TeskPlugin* p, const char* name, TeskPlugin* target, const char* output = nullptr) {
  attachTexParam(p, new TUtils::DefPluginParam(name, target, output, 0));
}

// Asks only for the attributes, so the image itself is not opened for the test.
bool fileExists(const MCHAR* name) { return GetFileAttributesW(name) != INVALID_FILE_ATTRIBUTES; }

// The gamma a bitmap's pixels are encoded with, as the host's gamma settings say.
float bitmapGamma(PBBitmap* pb) {
  // With the host's gamma correction off, pixels are taken as they are, which is gamma 1.
  if (!gammaMgr.IsEnabled()) return 1.0f;
  DWORD custom = pb->bi.GetCustomFlags();
  float g;
  // The order decides: a custom gamma on the bitmap wins, then the gamma stored with the file, and
  // only then the host's global input gamma.
  if (custom & BMM_CUSTOM_GAMMA)
    g = pb->bi.GetCustomGamma();
  else if (custom & BMM_CUSTOM_FILEGAMMA)
    g = pb->bi.Gamma();
  else
    g = gammaMgr.GetFileInGamma();
  // A zero, negative or non-finite gamma would give the core an infinite multiplier.
  return std::isfinite(g) && g > 0.0f ? g : 1.0f;
}

// Restores a bitmap's info flags on leaving (SetFlags only adds).
class FlagsRestore {
 public:
  explicit FlagsRestore(BitmapInfo& bi) : bi_(bi), flags_(bi.Flags()) {}
  // All bits are cleared first because SetFlags can only add. Without the reset, a proxy request
  // set in between would stay on the bitmap.
  ~FlagsRestore() {
    bi_.ResetFlags(0xffffffffu);
    bi_.SetFlags(flags_);
  }
  // A copy would restore the flags a second time, possibly over later changes, so copying is
  // forbidden.
  FlagsRestore(const FlagsRestore&) = delete;
  FlagsRestore& operator=(const FlagsRestore&) = delete;

 private:
  BitmapInfo& bi_;
  DWORD flags_;
};

// Loads the bitmap as a proxy when the host's bitmap proxies are on; true when it did.
bool loadAsProxy(PBBitmap* pb) {
  // Leaves MAP_PROXY_REQUEST set on the bitmap info, so callers hold a FlagsRestore around the
  // call. On false nothing was loaded or changed.
  if (!IBitmapProxyManager::GetInstance()->GetGlobalProxyEnable()) return false;
  pb->bi.SetFlags(MAP_PROXY_REQUEST);
  pb->Load();
  return true;
}

// Warns about an image file list that will not play: it cannot be read, names no image, or
// names images that do not exist.
void checkImageFileList(Texmap* map, const std::string& file) {
  ImageFileList list;
  if (!list.load(file.c_str())) {
    logExportWarning("Image file list \"%s\" of map \"%s\" failed to load: %s", file.c_str(), mapName(map).c_str(),
                     list.errorText());
    return;
  }
  // A list that loads but has no frames gets its own warning, as the loader reports no error for
  // it.
  if (list.frames.count() == 0) {
    logExportWarning("Image file list \"%s\" of map \"%s\" names no images", file.c_str(), mapName(map).c_str());
    return;
  }
  // missing counts every absent file, while only the first five are named. With 8 absent files,
  // five warnings name a file and a last one says "3 more".
  int missing = 0;
  for (const TUtils::CharString& name : list.names) {
    MSTR wide = MSTR::FromUTF8(name.ptr());
    if (fileExists(wide.data())) continue;
    if (missing++ < kMissingImagesListed)
      logExportWarning("Image file list \"%s\" of map \"%s\" names the missing file \"%s\"", file.c_str(),
                       mapName(map).c_str(), name.ptr());
  }
  if (missing > kMissingImagesListed)
    logExportWarning("Image file list \"%s\" of map \"%s\" names %d more missing files", file.c_str(),
                     mapName(map).c_str(), missing - kMissingImagesListed);
}

// The shared plugin of every bitmap map without an image: opaque black.
TeskPlugin* emptyTexmap() {
  // Asked for without replace, so all maps without an image share one plugin and its colour is
  // attached only on first creation.
  bool existed = false;
  TeskPlugin* p = newTexPlugin(kEmptyTexmapName, "TexAColor", existed, false);
  if (p && !existed) attachTexParam(p, new TUtils::DefAColorParam("texture", TUtils::AColor(0, 0, 0, 1), 0));
  return p;
}

// Interactive means neither a production render nor an export that borrows the production
// settings.
bool isInteractiveExport() { return !SceneExportState::forProduction && !SceneExportState::useProductionSettings; }

}  // namespace

// Mode 3 turns "wall1001.exr" into "wall<UDIM>.exr": the dot is at 8 and the 4 characters before
// it go. Mode 1 turns "wall_u1_v1.png" into "wall<uvtile>.png", cutting 6. "a.png" has too few
// characters before its dot and comes back unchanged.
MSTR tagTileName(const MCHAR* fileName, int mode) {
  std::u16string name(fileName ? fileName : u"");
  const char16_t* tag = mode == 1 ? u"<uvtile>" : mode == 2 ? u"<UVTILE>" : mode == 3 ? u"<UDIM>" : nullptr;
  size_t dot = name.find_last_of(u'.');
  size_t cut = mode == 3 ? 4 : 6;
  if (!tag || dot == std::u16string::npos || dot < cut) return MSTR(name);
  return MSTR(name.substr(0, dot - cut) + tag + name.substr(dot));
}

// Creates a temporary instance of the image device that handles the file name and asks it through
// the layered-image interface. Devices without that interface, or that refuse the file, give the
// null string.
TUtils::CharString getImageLayerName(const MCHAR* fileName, int layerIndex) {
  BitmapIOList& devices = TheBitmapIOList();
  int device = devices.FindDeviceFromFilename(fileName);
  if (layerIndex < 0 || device < 0) return TUtils::CharString();
  BitmapIO* instance = devices.CreateDevInstance(device);
  if (!instance) return TUtils::CharString();
  TUtils::CharString result;
  auto* layers = static_cast<ILayeredBitmapIO*>(instance->GetInterface(LAYERED_BITMAP_IO_INTERFACE));
  if (layers && layers->AcceptsFile(fileName)) {
    MSTR name = layers->GetLayerName(fileName, layerIndex);
    if (name.Length() > 0) result = TUtils::CharString(name.data());
  }
  // Reached on every path once the instance exists, so the device instance is released whether or
  // not a name was found.
  instance->DeleteThis();
  return result;
}

// The outputs get their defaults before the block is looked at, so a null block still leaves
// usable values.
void getSequenceTiming(int& startFrame, float& playbackRate, int& endCondition, IParamBlock2* block, TimeValue time,
                       ParamID startId, ParamID rateId, ParamID endId) {
  playbackRate = 1.0f;
  endCondition = 0;
  startFrame = 0;
  int ticksPerFrame = GetTicksPerFrame();
  // Keeps the divisions below from dividing by zero.
  if (ticksPerFrame <= 0) ticksPerFrame = 1;
  if (block) {
    startFrame = block->GetInt(startId, time) / ticksPerFrame;
    playbackRate = block->GetFloat(rateId, time);
    endCondition = block->GetInt(endId, time);
  }
  // With 160 ticks per frame, a start of 1600 ticks is frame 10. At time 800, which is frame 5, an
  // interactive export passes 10 - 5 = 5. The result may be negative when the current time is past
  // the start.
  if (isInteractiveExport()) startFrame -= time / ticksPerFrame;
}

// Works in stages: find the file to read, derive the buffer name and colour settings from it, add
// sequence timing or a PSD layer, then create the buffer and watch the file. Everything is read at
// the host's current time, not at an export context's time.
TeskPlugin* createBitmapPlugin(Texmap* bitmapMap, const NodeUpdateFlags& /*flags*/, int* outIsSequence, int tileTagMode,
                               int reload) {
  // Cleared before any early return, so the caller sees 1 only when a buffer for an image file
  // list was really made.
  if (outIsSequence) *outIsSequence = 0;
  if (!bitmapMap) return nullptr;
  const TimeValue now = GetCOREInterface()->GetTime();
  IParamBlock2* block = bitmapMap->GetParamBlockByID(0);
  // A missing block also ends with a null pb, so after the test below both block and pb can be
  // used without further checks.
  PBBitmap* pb = block ? block->GetBitmap(kBitmap, now) : nullptr;
  // A bitmap without a file name has no image either.
  if (!pb || !pb->bi.Name() || !*pb->bi.Name()) return emptyTexmap();

  float gamma = bitmapGamma(pb);
  const std::string storedPath = utf8(pb->bi.Name());
  // Decided from the stored name, before path resolution or a proxy can substitute another file.
  const bool isList = TUtils::isImageFileList(storedPath.c_str());
  const int filterType = block->GetInt(kFiltering, now) == FILTER_NADA ? -1 : 1;
  // Only a standard UV generator has a blur setting. Any other generator, or none, keeps 1.
  float blur = 1.0f;
  UVGen* uvGen = static_cast<UVGen*>(block->GetReferenceTarget(kCoords, now));
  if (uvGen && uvGen->IsStdUVGen()) blur = static_cast<StdUVGen*>(uvGen)->GetBlur(now);

  // The file to read: resolved through the host (not when the scene file keeps bare names),
  // or the proxy of the file when proxies are on.
  MSTR file(pb->bi.Name());
  // When paths are stripped, the stored name is used as it stands. Otherwise a failed or empty
  // resolution also falls back to it.
  if (!SceneExportState::stripPaths) {
    MSTR resolved(pb->bi.Name());
    if (IFileResolutionManager::GetInstance()->GetFullFilePath(resolved, MaxSDK::AssetManagement::kBitmapAsset) &&
        resolved.Length() > 0)
      file = resolved;
  }
  {
    // The inner scope puts the info flags back as soon as the proxy's name has been taken, so the
    // proxy request does not reach later loads of this bitmap.
    FlagsRestore restore(pb->bi);
    if (loadAsProxy(pb) && pb->bm && pb->bm->GetBitmapInfo().Name() && *pb->bm->GetBitmapInfo().Name())
      file = MSTR(pb->bm->GetBitmapInfo().Name());
  }
  const std::string fileUtf8 = utf8(file.data());

  // Only warns: the buffer is still built, and the watch further down can notice the file when it
  // appears. The list is checked only when its file exists, which avoids two warnings for one
  // cause.
  if (!fileExists(file.data()))
    logExportWarning("Bitmap file \"%s\" of map \"%s\" was not found", fileUtf8.c_str(), mapName(bitmapMap).c_str());
  else if (isList)
    checkImageFileList(bitmapMap, fileUtf8);

  // From here two names are in use: file is the real file on disk, for existence tests, layer
  // lookup and watching, while bufferName is what the renderer receives, possibly with a tile tag
  // or without its folder.
  std::string bufferName = utf8(tagTileName(file.data(), tileTagMode).data());
  if (SceneExportState::stripPaths) {
    stripFolder(bufferName.data());
    // stripFolder shortens the characters in place without changing the string's length, so the
    // string is cut at the new terminator.
    bufferName.resize(std::char_traits<char>::length(bufferName.c_str()));
  }

  using BitmapSettings = PluginManagerUtils::BitmapSettings;
  int colorSpace = BitmapSettings::kGammaApplied;
  size_t dot = bufferName.find_last_of('.');
  // The extension test ignores case and runs on the tagged name, whose extension the tag
  // substitution leaves intact. An ".exr" is treated as linear whatever gamma the host reports.
  if (dot != std::string::npos && strcasecmp(bufferName.c_str() + dot, ".exr") == 0) {
    colorSpace = BitmapSettings::kLinear;
    gamma = 1.0f;
  }

  int startFrame = 0, endCondition = 0;
  float rate = 1.0f;
  if (isList)
    getSequenceTiming(startFrame, rate, endCondition, bitmapMap->GetParamBlockByID(1), now, kStartTime, kPlaybackRate,
                      kEndCondition);

  // A layered PSD plays the layer its format options name (from 1). The file read is the one
  // tested: the stored path may not be reachable from here.
  TUtils::CharString layerName;
  const char* layerMode = nullptr;
  // Format option 0 means no layer was chosen. Option 3 asks for layer index 2, since the options
  // count from 1 and the device from 0. layerName is declared outside this block because the
  // settings below point into it.
  if (TUtils::detectImageType(fileUtf8.c_str()) == IMAGE_PSD && pb->bi.FormatOption() > 0) {
    layerName = getImageLayerName(file.data(), pb->bi.FormatOption() - 1);
    layerMode = kSingleLayerMode;
  }

  bool existed = false;
  // The gamma is passed as its inverse, so 2.2 becomes about 0.4545. bitmapGamma returns only
  // finite positive values, which keeps this division valid.
  TeskPlugin* buffer = PluginManagerUtils::global().newBitmapPlugin(bufferName.c_str(), existed,
                                                                    {.filterType = filterType,
                                                                     .blur = blur,
                                                                     .reload = reload != 0,
                                                                     .colorSpace = colorSpace,
                                                                     .gamma = 1.0f / gamma,
                                                                     .layerName = layerName.ptr(),
                                                                     .layerMode = layerMode,
                                                                     .startFrame = startFrame,
                                                                     .endCondition = endCondition,
                                                                     .playbackRate = rate});
  if (!buffer) return nullptr;
  if (isList) {
    // Done only after the buffer exists, so a map whose buffer failed is not listed as a sequence.
    sequenceTexmaps().add(bitmapMap);
    if (outIsSequence) *outIsSequence = 1;
  }
  setInt(buffer, "interpolation", 3);
  // Watches the file actually read, not bufferName, because a name with a tile tag matches no file
  // on disk.
  watchBitmapFile(file.data(), bitmapMap, buffer, kWatchBitmapBuffer);
  return buffer;
}

// Builds a chain: bitmap buffer and UV generator feed a "TexBitmap", which a mono or alpha request
// sends through a "TexFloatToColor", and the map's output settings wrap the result. When the
// "TexBitmap" already exists its inputs are left alone, but the later links are still looked up so
// the caller gets the end of the chain.
TeskPlugin* exportBitmapTexmap(TexExportContext* ctx) {
  Texmap* map = ctx->texmap;
  IParamBlock2* block = map->GetParamBlockByID(0);
  if (!block) return nullptr;
  const TimeValue t = ctx->time;
  TextureOutput* output = static_cast<TextureOutput*>(block->GetReferenceTarget(kOutput, t));
  const char* pluginName = ctx->pluginName;
  bool existed = false;
  TeskPlugin* tex = newTexPlugin(pluginName, "TexBitmap", existed, isReplaceSet(ctx->flags));
  if (!tex) return nullptr;

  const float u = block->GetFloat(kClipU, t), v = block->GetFloat(kClipV, t);
  const float w = block->GetFloat(kClipW, t), h = block->GetFloat(kClipH, t);
  const int apply = block->GetInt(kApply, t), place = block->GetInt(kCropPlace, t);
  const int jitterOn = block->GetInt(kUseJitter, t);
  const float jitter = block->GetFloat(kJitter, t);
  UVGen* uvGen = static_cast<UVGen*>(block->GetReferenceTarget(kCoords, t));
  // Blur and noise exist only on the standard generator, so they are read through stdGen, which is
  // null for other kinds. Tiling is asked of any generator.
  StdUVGen* stdGen = uvGen && uvGen->IsStdUVGen() ? static_cast<StdUVGen*>(uvGen) : nullptr;
  // 0 ignores the rectangle, 1 and 2 are the two settings of the crop/place switch. For example,
  // apply on with place off gives 1.
  const int placement = apply ? (place ? 2 : 1) : 0;

  if (!existed) {
    int isSequence = 0;
    TeskPlugin* buffer = createBitmapPlugin(map, ctx->flags, &isSequence, ctx->tileTagMode, 0);
    const int tiling = uvGen ? uvGen->GetTextureTiling() : 0;
    UVWGenOptions options;
    // With a tile tag the generator's own tiling is off and the transform option is on; without a
    // tag it is the other way round.
    options.applyTiling = ctx->tileTagMode == 0 ? 1 : 0;
    options.transformOption = ctx->tileTagMode != 0 ? 1 : 0;
    // Only the matrix source is taken over from the caller's options. The tiling choices are
    // decided here.
    if (ctx->uvwOptions) options.matrixSource = ctx->uvwOptions->matrixSource;
    // Jitter counts only in placement 2. Wrapping is then set on the bitmap per axis, and a wrap
    // on either axis turns the generator's tiling off for both, so tiling is not applied twice.
    if (jitterOn && placement == 2) {
      setFloat(tex, "jitter", jitter);
      if (tiling & StdUVGen::U_WRAP) {
        setInt(tex, "tile_u", 1);
        options.applyTiling = 0;
      }
      if (tiling & StdUVGen::V_WRAP) {
        setInt(tex, "tile_v", 1);
        options.applyTiling = 0;
      }
    }
    TeskPlugin* generator = exportUVWGen(uvGen, pluginName, ctx->flags, &options, 0);
    if (generator && stdGen) setFloat(generator, "duvw_scale", stdGen->GetBlur(t));

    setPlugin(tex, "bitmap", buffer);
    setPlugin(tex, "uvwgen", generator);
    attachTexParam(tex, new TUtils::DefAColorParam("nouvw_color", TUtils::AColor(0, 0, 0, 0), 0));
    setInt(tex, "placement_type", placement);
    setFloat(tex, "u", u);
    setFloat(tex, "v", v);
    setFloat(tex, "w", w);
    setFloat(tex, "h", h);
    if (stdGen && stdGen->GetFlag(StdUVGen::UV_NOISE)) {
      setInt(tex, "uv_noise_on", 1);
      setInt(tex, "uv_noise_animate", stdGen->GetFlag(StdUVGen::UV_NOISE_ANI) ? 1 : 0);
      setFloat(tex, "uv_noise_amount", stdGen->GetNoiseAmt(t));
      setFloat(tex, "uv_noise_size", stdGen->GetNoiseSize(t));
      setFloat(tex, "un_noise_phase", stdGen->GetNoisePhs(t));
      setFloat(tex, "uv_noise_levels", float(stdGen->GetNoiseLev(t)));
    }
    // A mono export always passes 0 here, as the choice between intensity and alpha is made by the
    // output picked below.
    setInt(tex, "alpha_from_intensity", isMonoSet(ctx->flags) ? 0 : block->GetInt(kAlphaSource, 0));
    // Only image file lists are registered, under their own category and for the single time t.
    if (isSequence) PluginManagerUtils::global().registerPlugin(map, tex, kImageFileMapCategory, t, t, 0, 0, 0);
  }

  TeskPlugin* result = tex;
  // Mono is tested first, so a mono request wins over the map's setting to show alpha as colour.
  if (isMonoSet(ctx->flags)) {
    TUtils::CharString name = plainSubName(pluginName, nullptr, "_mono");
    // Despite its name, made receives newTexPlugin's existed flag: true means the wrapper was
    // already there and keeps its input.
    bool made = false;
    result = newTexPlugin(name.ptr(), "TexFloatToColor", made, isReplaceSet(ctx->flags));
    if (result && !made)
      setPlugin(result, "input", tex, block->GetInt(kMonoOutput, 0) == 0 ? "out_intensity" : "out_alpha");
  } else if (block->GetInt(kRgbOutput, 0) == 1) {
    // The suffix differs from "_mono", so the colour and mono versions of one map can exist side
    // by side.
    TUtils::CharString name = plainSubName(pluginName, nullptr, "_alpha");
    bool made = false;
    result = newTexPlugin(name.ptr(), "TexFloatToColor", made, isReplaceSet(ctx->flags));
    if (result && !made) setPlugin(result, "input", tex, "out_alpha");
  }
  return wrapTextureOutput(result, output, pluginName, ctx->flags, 0);
}

// Unlike the standard bitmap map, this one has its own UV generator, whose transform carries flip
// and pixel offset, and it passes neither gamma nor filtering to the buffer.
TeskPlugin* exportSizedBitmapTexmap(TexExportContext* ctx) {
  Texmap* map = ctx->texmap;
  IParamBlock2* block = map->GetParamBlock(0);
  if (!block) return nullptr;
  const TimeValue t = ctx->time;
  const float offsetU = block->GetFloat(SizedBitmapParam::kOffsetU, t);
  const float offsetV = block->GetFloat(SizedBitmapParam::kOffsetV, t);
  const int flipU = block->GetInt(SizedBitmapParam::kFlipU, t);
  const int flipV = block->GetInt(SizedBitmapParam::kFlipV, t);
  const int channel = block->GetInt(SizedBitmapParam::kMapChannel, t);
  PBBitmap* pb = block->GetBitmap(SizedBitmapParam::kBitmap, t);

  bool existed = false;
  const bool replace = isReplaceSet(ctx->flags);
  TeskPlugin* tex = newTexPlugin(ctx->pluginName, "TexBitmap", existed, replace);
  // A plugin that already exists is returned complete, so the image is not loaded again and no
  // second watch is attempted.
  if (!tex || existed) return tex;

  int width = 0, height = 0;
  if (pb && pb->bi.Name() && *pb->bi.Name()) {
    // Kept until the end of the block, so the flags are restored only after size and name have
    // been read.
    FlagsRestore restore(pb->bi);
    // The size turns the offsets in pixels into fractions: load the image when it is not yet.
    if (!loadAsProxy(pb)) pb->Load();
    // After loading, name and size come from the loaded bitmap, which may be a proxy. If loading
    // gave none, the stored info is used and the size may be 0.
    const BitmapInfo& info = pb->bm ? pb->bm->GetBitmapInfo() : pb->bi;
    width = pb->bm ? pb->bm->Width() : info.Width();
    height = pb->bm ? pb->bm->Height() : info.Height();
    MSTR own(info.Name());
    // Rebuilt through this translator: a bitmap buffer in its place would lose the transform.
    watchBitmapFile(own.data(), map, tex, kWatchSizedBitmap);
    std::string fileName = utf8(own.data());
    if (!fileExists(own.data()))
      logExportWarning("Bitmap file \"%s\" of map \"%s\" was not found", fileName.c_str(), mapName(map).c_str());
    if (SceneExportState::stripPaths) {
      stripFolder(fileName.data());
      fileName.resize(std::char_traits<char>::length(fileName.c_str()));
    }
    // reload follows the replace bit, so a rebuild after a file change also reads the pixels
    // again.
    bool bufferExisted = false;
    TeskPlugin* buffer =
        PluginManagerUtils::global().newBitmapPlugin(fileName.c_str(), bufferExisted, {.reload = replace});
    setPlugin(tex, "bitmap", buffer);
  }

  TUtils::CharString genName = boundedSubName(ctx->pluginName, "_uvwgen");
  bool genExisted = false;
  TeskPlugin* generator = newTexPlugin(genName.ptr(), "UVWGenChannel", genExisted, replace);
  // Sets the channel and transform only on a new generator. V is negated by default and kept
  // positive when flipV is set, while U is negated only when flipU is set.
  if (generator && !genExisted) {
    setInt(generator, "uvw_channel", channel);
    // Without a size the offset in pixels cannot be turned into a fraction: no offset.
    TUtils::Matrix scale(TUtils::Vector(flipU ? -1.0f : 1.0f, 0, 0), TUtils::Vector(0, flipV ? 1.0f : -1.0f, 0),
                         TUtils::Vector(0, 0, 1));
    // An offset of 64 pixels in an image 256 wide becomes 0.25. The V offset changes sign, so 64
    // pixels of a height of 128 become -0.5.
    TUtils::PreciseVector offset(width > 0 ? double(offsetU) / width : 0.0,
                                 height > 0 ? -(double(offsetV) / height) : 0.0, 0.0);
    attachTexParam(generator,
                   new TUtils::DefTransformParam("uvw_transform", TUtils::PreciseTransform(scale, offset), 0));
    // When an override generator is set for the whole export, it is chained in as the input of
    // this one.
    if (SceneExportState::uvwgenOverride) setPlugin(generator, "uvwgen", SceneExportState::uvwgenOverride);
  }
  setPlugin(tex, "uvwgen", generator);
  return tex;
}

void registerBitmapTranslators() {
  registerTexmapTranslator(BMTEX_CLASS_ID, exportBitmapTexmap);
  registerTexmapTranslator(SIZED_BITMAP_CLASS_ID, exportSizedBitmapTexmap);
}

// The translators register the file again while rebuilding, but the same path and map are already
// known, so the record keeps its old plugin until the caller stores the returned one.
TeskPlugin* rebuildWatchedBitmap(const WatchedBitmapFile& record) {
  if (!record.texmap) return nullptr;
  NodeUpdateFlags flags;
  // Without the replace bit the translators would find the old plugin by name and return it
  // unchanged.
  flags.nodeFlags |= kTexFlagReplace;
  if (record.kind == kWatchBitmapBuffer) return createBitmapPlugin(record.texmap, flags, nullptr, 0, 1);
  if (record.kind == kWatchHDRIMap) return rebuildWatchedHDRIMap(record.texmap);
  if (record.kind == kWatchSizedBitmap && record.plugin) {
    // The name is copied into a local string because ctx.pluginName only points at it, and the
    // plugin it came from is about to be replaced. Reusing the name is what makes the new plugin
    // take the old one's place.
    std::string name = record.plugin->getPluginName() ? record.plugin->getPluginName() : "";
    TexExportContext ctx;
    ctx.time = GetCOREInterface()->GetTime();
    ctx.texmap = record.texmap;
    ctx.pluginName = name.c_str();
    ctx.flags = flags;
    return exportSizedBitmapTexmap(&ctx);
  }
  return nullptr;
}
