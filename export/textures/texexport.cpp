// The texture export's entry point and dispatcher: names a host map once per export session
// and mono choice, then runs the translator of its Class_ID, or stands a transparent black
// texture in for a class without one.
#include "export/textures/texexport.h"

#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>

#include "export/scene/exportertables.h"
#include "export/textures/texbuilders.h"
#include "foundation/charstring.h"
#include "foundation/progress.h"
#include "platform/core/teskplugin.h"
#include "platform/maxsdk/mtl.h"
#include "platform/prodrender/rendprog.h"
#include "plugins/paramregistry.h"
#include "plugins/plainparams.h"
#include "plugins/pluginmanagerutils.h"

namespace {

// ---- Dispatch table ----

const std::vector<TexmapTableRow>& rows() {
  static const std::vector<TexmapTableRow> table = {
      {0x200, 0, "TexChecker"},
      {0x240, 0, "TexBitmap"},
      {0x48480b4e, 0x62ff5a90, "TexSky"},
      {0x6769144b, 0x2c1017d, "TexBitmap"},
      {0x6ec3730c, 0, "TexFalloff"},
      {0x62c32b8a, 0, "TexSpeckle"},
      {0x234, 0, "TexNoiseMax"},
      {0xa845e7c, 0, "TexSmoke"},
      {0x9312fbe, 0, "TexStucco"},
      {0x90b04f9, 0, "TexSplat"},
      {0xc90017a5, 0x111940bb, "TexCellular"},
      {0x243e22c6, 0x63f6a014, "TexNormalMapFlip"},
      {0x2b0, 0, nullptr},
      {0x270, 0, "TexGradient"},
      {0x20d9613e, 0x2af82b3c, "TexCompMax"},
      {0x38136e3a, 0x1a0e31a9, "TexSoftbox"},
      {0x220, 0, "TexMaskMax"},
      {0x37d77cee, 0x78261c3a, "TexBitmap"},
      {0x210, 0, "TexMarbleMax"},
      {0x1dec5b86, 0x43383a51, "TexGradRamp"},
      {0x230, 0, "TexMix"},
      {0x280, 0, "TexLayeredMax"},
      {0x934851, 0, "TexUVW"},
      {0x224, 0, "TexRGBTintMax"},
      {0x290, 0, "TexRGBMultiplyMax"},
      {0x2d0, 0, "ColorCorrection"},
      {0x57ee53dc, 0x134f5a34, "ColorCorrect"},
      {0x72c8577f, 0x39a00a1b, "TexSwirl"},
      {0x64035fb9, 0x69664cdc, "TexTiles"},
      {0x58f82b74, 0x73b75d7f, "TexAColor"},
      {0x2f567899, 0x90d5ea4, "TexDirt"},
      {0x275b64b5, 0x10d60363, "TexEdges"},
      {0x71fa6e51, 0x72057c2f, "TexNormalMapFlip"},
      {0x6caa340d, 0x6e0214f5, "TexMulti"},
      {0x31e15d1d, 0x7d7e2810, "BRDFBump"},
      {0x66645d3d, 0xff334bf, "TexLut"},
      {0x6bdf13e0, 0x71317271, "TexICC"},
      {0x4c693cd7, 0x5fc76ac, "TexOCIO"},
      {0x60ec7a41, 0xa20dc7e, nullptr},
      {0x330ebc1e, 0x50cf90f7, "TexBerconGrad"},
      {0x2bf7396b, 0x783d8f00, "TexBerconWood"},
      {0x7cb81794, 0x2c029e21, "TexBerconTile"},
      {0x2a5e5975, 0x7bb5823e, "TexBerconNoise"},
      {0x2fb3e417, 0x7d47fd34, "TexBerconDistortion"},
      {0x55c6d763, 0xc637bb2e, "TexMultiX"},
      {0x75b161a8, 0x67ef4886, "TexTriPlanar"},
      {0xa8f5db2, 0x12b03f34, "TexOSL"},
      {0x255b6d8c, 0x327d6190, "MtlGLSL"},
      {0x8bb0f5d4, 0x2fcbf0c7, "TexUserColor"},
      {0x3c94424b, 0x7c17efb, "TexUserScalar"},
      {0x602f7917, 0x6354410, "TexForestColor"},
      {0x211e1606, 0x36dc27dc, "TexParticleDiffuse"},
      {0x51ba05bf, 0x37e23597, "TexPtex"},
      {0x241d65e3, 0x24ed0bee, "TexMaxHairInfo"},
      {0x6bf87014, 0x1d53290f, "TexCurvature"},
      {0xb9e201e, 0x16a87d9b, "TexDistance"},
      {0x139f22c6, 0x13f6a914, "TexMaxGamma"},
  };
  return table;
}

// The installed translators, one slot per row.
std::vector<TexmapTranslatorFn>& translators() {
  static std::vector<TexmapTranslatorFn> slots(rows().size(), nullptr);
  return slots;
}

int rowIndex(Class_ID cid) {
  const std::vector<TexmapTableRow>& table = rows();
  for (size_t i = 0; i < table.size(); i++)
    if (cid == Class_ID(table[i].classA, table[i].classB)) return static_cast<int>(i);
  return -1;
}

// ---- Name maps ----

// Names live in the map's nodes, whose addresses do not change while the entry stays.
using NameMap = std::map<Texmap*, std::string>;
NameMap& colorNames() {
  static NameMap names;
  return names;
}
NameMap& monoNames() {
  static NameMap names;
  return names;
}

void clearColorNames() {
  colorNames().clear();
  clearOutputWrapperRecords();
}
void clearMonoNames() { monoNames().clear(); }
void clearSequenceTexmaps() { sequenceTexmaps().clear(); }

std::string utf8Of(const MSTR& text) {
  const TUtils::CharString utf8(text.data());
  return utf8.ptr() ? utf8.ptr() : "";
}

// The length of text cut to at most max bytes without splitting a UTF-8 sequence.
size_t utf8Cut(const std::string& text, size_t max) {
  if (text.size() <= max) return text.size();
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) n--;
  return n;
}

// The map's name, the marker and the running number (and for the renderer's normal map
// "_" and the suffix). A name too long for a plugin name loses the end of the host name, so
// that the marker and the number, which keep the names of one session apart, stay.
std::string makeTextureName(Texmap* map, bool mono, unsigned number, const char* suffix) {
  std::string host = utf8Of(map->GetName());
  TUtils::CharString tail(mono ? "@tex_mono_" : "@tex_");
  tail.appendNumber(number);
  if (suffix && map->ClassID() == Class_ID(TexClass::kNormalMapA, TexClass::kNormalMapB)) {
    tail.append("_");
    tail.append(suffix);
  }
  std::string marker = tail.ptr();
  const size_t max = static_cast<size_t>(255);
  if (host.size() + marker.size() <= max) return host + marker;
  if (marker.size() >= max) {
    std::string all = host + marker;
    return all.substr(0, utf8Cut(all, max));
  }
  return host.substr(0, utf8Cut(host, max - marker.size())) + marker;
}

// ---- Warnings ----

TUtils::ProgressCallback* sessionProgress = nullptr;

// Ends text (len bytes) before a UTF-8 sequence that the cut left incomplete.
void dropPartialUtf8(char* text, size_t len) {
  if (len == 0) return;
  size_t lead = len - 1;
  while (lead > 0 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) lead--;
  const unsigned char c = static_cast<unsigned char>(text[lead]);
  const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  if (lead + need > len) text[lead] = 0;
}

}  // namespace

// ---- Entry points ----

TUtils::TeskPlugin* exportTexmap(TimeValue time, Texmap* texmap, const NodeUpdateFlags& flags, const char* nameSuffix,
                                 UVWGenOptions* uvwOptions) {
  TexExportContext ctx;
  ctx.time = time;
  ctx.texmap = texmap;
  ctx.flags = flags;
  ctx.nameSuffix = nameSuffix;
  ctx.uvwOptions = uvwOptions;
  return exportTexmapDispatch(&ctx);
}

TUtils::TeskPlugin* exportTexmapDispatch(TexExportContext* ctx) {
  if (!ctx || !ctx->texmap) return nullptr;
  Texmap* map = ctx->texmap;
  Interval valid = FOREVER;
  map->Update(ctx->time, valid);

  const bool mono = isMonoSet(ctx->flags);
  NameMap& names = mono ? monoNames() : colorNames();
  NameMap::iterator entry = names.find(map);
  const Class_ID cid = map->ClassID();
  if (entry == names.end()) {
    installTextureClearSteps();
    std::string name = makeTextureName(map, mono, static_cast<unsigned>(names.size()), ctx->nameSuffix);
    entry = names.emplace(map, std::move(name)).first;
  }
  ctx->pluginName = entry->second.c_str();

  // A map met again inside its own translation (a map tree that contains itself) gives no
  // texture there, so the translation ends; its parent takes the slot's constant.
  static std::vector<std::pair<Texmap*, bool>> translating;
  for (const std::pair<Texmap*, bool>& open : translating)
    if (open.first == map && open.second == mono) {
      logExportWarning("Texture %s contains itself; the inner use gives no texture", utf8Of(map->GetName()).c_str());
      return nullptr;
    }
  struct Open {
    std::vector<std::pair<Texmap*, bool>>& list;
    ~Open() { list.pop_back(); }
  } open{translating};
  translating.emplace_back(map, mono);

  TexmapTranslatorFn translate = findTexmapTranslator(cid);
  if (!translate) translate = exportUnsupportedTexmap;
  return translate(ctx);
}

TUtils::TeskPlugin* exportUnsupportedTexmap(TexExportContext* ctx) {
  Texmap* map = ctx->texmap;
  MSTR className;
  map->GetClassName(className);
  logExportWarning("Unsupported texture %s (%s)", utf8Of(map->GetName()).c_str(), utf8Of(className).c_str());

  bool existed = false;
  TUtils::TeskPlugin* plugin = PluginManagerUtils::global().newPlugin(ctx->pluginName, "TexAColorOp", existed,
                                                                      {.replace = isReplaceSet(ctx->flags)});
  if (plugin)
    plugin->setParameter(ParamRegistry::add(new TUtils::DefAColorParam("color_a", TUtils::AColor(0, 0, 0, 0), 0)));
  return plugin;
}

// ---- Dispatch table ----

const std::vector<TexmapTableRow>& texmapTableRows() { return rows(); }

bool isTexmapTableClass(Class_ID cid) { return rowIndex(cid) >= 0; }

bool registerTexmapTranslator(Class_ID cid, TexmapTranslatorFn fn) {
  const int i = rowIndex(cid);
  if (i < 0) return false;
  translators()[static_cast<size_t>(i)] = fn;
  return true;
}

TexmapTranslatorFn findTexmapTranslator(Class_ID cid) {
  const int i = rowIndex(cid);
  return i < 0 ? nullptr : translators()[static_cast<size_t>(i)];
}

void clearTexmapTranslators() {
  for (TexmapTranslatorFn& fn : translators()) fn = nullptr;
}

// ---- Name maps ----

const char* findTextureName(Texmap* map, bool mono) {
  const NameMap& names = mono ? monoNames() : colorNames();
  NameMap::const_iterator it = names.find(map);
  return it == names.end() ? nullptr : it->second.c_str();
}

int textureNameCount(bool mono) { return static_cast<int>((mono ? monoNames() : colorNames()).size()); }

void clearTextureNames() {
  clearColorNames();
  clearMonoNames();
}

// The tables go with the other tables of the export at its end.
void installTextureClearSteps() {
  setSceneExportClearStep(kClearColorTextureNames, clearColorNames);
  setSceneExportClearStep(kClearMonoTextureNames, clearMonoNames);
  setSceneExportClearStep(kClearTimeDependentTexmaps, clearSequenceTexmaps);
}

// ---- Time-dependent maps ----

void TexmapSet::add(Texmap* map) {
  if (map && !contains(map)) maps_.push_back(map);
}

bool TexmapSet::contains(Texmap* map) const {
  for (Texmap* m : maps_)
    if (m == map) return true;
  return false;
}

void TexmapSet::remove(Texmap* map) {
  for (size_t i = 0; i < maps_.size(); i++)
    if (maps_[i] == map) {
      maps_.erase(maps_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

TexmapSet& sequenceTexmaps() {
  static TexmapSet set;
  // Reached by every translator that adds to it, so the set is emptied with the export.
  installTextureClearSteps();
  return set;
}

// ---- Warnings ----

void setSessionProgressCallback(TUtils::ProgressCallback* progress) { sessionProgress = progress; }

TUtils::ProgressCallback* exportWarningSink() {
  if (sessionProgress) return sessionProgress;
  return getMaxRendProg();
}

void logExportWarning(const char* format, ...) {
  TUtils::ProgressCallback* sink = exportWarningSink();
  if (!sink || !format) return;
  // The sink drops a text that does not fit its buffer; cut it to fit instead.
  char text[TUtils::ProgressCallback::kMessageSize];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return;
  if (n >= static_cast<int>(sizeof text)) dropPartialUtf8(text, sizeof text - 1);
  sink->warning("%s", text);
}
