// The entry point of the texture export: every host texture map met by the scene export
// becomes a plugin of the renderer core (or a small tree of plugins), named once per export
// session from the colour or the mono texture name map and translated by the translator
// installed for its Class_ID. A map class without translator is logged and replaced by a
// transparent black texture.
#pragma once

#include <cstdint>
#include <vector>

#include "export/scene/exportstate.h"
#include "foundation/debugprint.h"
#include "platform/maxsdk/maxtypes.h"

class Texmap;
struct UVWGenOptions;

namespace TUtils {
class ProgressCallback;
class TeskPlugin;
}  // namespace TUtils

// ---- Flag bits the texture export reads ----

// nodeFlags: make plugins anew; register the finished material plugin.
constexpr uint8_t kTexFlagReplace = NodeUpdateFlags::kReplace;
constexpr uint8_t kTexFlagRegister = NodeUpdateFlags::kRegister;
// partFlags: a single-channel value is wanted; name a material after itself alone; a map
// reached through a shader's parameters.
constexpr uint8_t kTexPartMono = 0x08;
constexpr uint8_t kTexPartOwnName = 0x40;
constexpr uint8_t kTexPartShaderParam = 0x80;

inline bool isReplaceSet(const NodeUpdateFlags& flags) { return (flags.nodeFlags & kTexFlagReplace) != 0; }
inline bool isMonoSet(const NodeUpdateFlags& flags) { return (flags.partFlags & kTexPartMono) != 0; }
// A copy of flags with the mono bit set.
inline NodeUpdateFlags withMono(NodeUpdateFlags flags) {
  flags.partFlags |= kTexPartMono;
  return flags;
}

// ---- The record of one texture translation ----

// Passed by pointer to the dispatcher and to every translator; the caller owns it.
struct TexExportContext {
  TimeValue time = 0;                // when the map is evaluated
  Texmap* texmap = nullptr;          // null gives no plugin
  const char* pluginName = nullptr;  // written by the dispatcher (owned by the name map)
  NodeUpdateFlags flags;
  const char* nameSuffix = nullptr;     // appended to the name of a normal map, may be null
  int32_t reloadBitmap = 0;             // the map's image file changed
  int32_t tileTagMode = 0;              // 0 none, 1 "<uvtile>", 2 "<UVTILE>", 3 "<UDIM>"
  int32_t normalUVWGen = 0;             // 1: the bump slot of a material asks for a bump chain
  UVWGenOptions* uvwOptions = nullptr;  // options of the UVW generators, may be null
};

// A translator of one host map class: the plugin that stands for ctx->texmap, or null.
using TexmapTranslatorFn = TUtils::TeskPlugin* (*)(TexExportContext* ctx);

// ---- Entry points ----

// Builds a context (no plugin name, the three ints 0) and dispatches it.
TUtils::TeskPlugin* exportTexmap(TimeValue time, Texmap* texmap, const NodeUpdateFlags& flags,
                                 const char* nameSuffix = nullptr, UVWGenOptions* uvwOptions = nullptr);
// Brings the map up to date, names it (writes ctx->pluginName on every call), runs the
// translator of its class and returns its result. Null for a null map.
TUtils::TeskPlugin* exportTexmapDispatch(TexExportContext* ctx);

// ---- Dispatch table ----

// Class_IDs of the host map classes the dispatch table has a row for.
namespace TexClass {
constexpr ULONG kNormalMapA = 0x71fa6e51, kNormalMapB = 0x72057c2f;  // the renderer's normal map
constexpr ULONG kBitmapA = 0x240, kBitmapB = 0;
constexpr ULONG kHDRIA = 0x6769144b, kHDRIB = 0x2c1017d;
constexpr ULONG kSizedBitmapA = 0x37d77cee, kSizedBitmapB = 0x78261c3a;
}  // namespace TexClass

// One row of the dispatch table: a host class and the plugin type its translator makes.
struct TexmapTableRow {
  ULONG classA, classB;
  // The type of the plugin its translator makes; null for the two classes that stand for
  // another map's plugin (the output map, the camera-map projection).
  const char* pluginType;
};
// The rows in table order.
const std::vector<TexmapTableRow>& texmapTableRows();
// Whether the table has a row for cid (whether or not a translator is installed).
bool isTexmapTableClass(Class_ID cid);

// Installs fn as the translator of the row of cid (null removes it). Returns false, and
// installs nothing, when the table has no row for cid.
bool registerTexmapTranslator(Class_ID cid, TexmapTranslatorFn fn);
// The translator installed for cid, or null.
TexmapTranslatorFn findTexmapTranslator(Class_ID cid);
// Removes every installed translator.
void clearTexmapTranslators();

// The translator for a class without one: logs "Unsupported texture %s (%s)" and makes the
// map's plugin a transparent black "TexAColorOp".
TUtils::TeskPlugin* exportUnsupportedTexmap(TexExportContext* ctx);

// ---- Texture name maps ----

// The name the map got in this export session as colour (mono false) or mono map, or null.
const char* findTextureName(Texmap* map, bool mono);
// Entries of the colour or the mono name map.
int textureNameCount(bool mono);
// Frees every name of both maps; the next export numbers from 0 again. endSceneExport runs
// it through its clearing steps.
void clearTextureNames();
// Installs the clearing steps of the texture export's tables in endSceneExport; every writer
// of a table runs it.
void installTextureClearSteps();

// ---- Maps whose plugin depends on the scene time ----

// The image sequences and image-file lists met during the export, each once, in the order
// added; the session re-translates them when the host time changes. Emptied by
// endSceneExport.
class TexmapSet {
 public:
  // Adds map unless it is a member already (or null).
  void add(Texmap* map);
  bool contains(Texmap* map) const;
  void remove(Texmap* map);
  int count() const { return static_cast<int>(maps_.size()); }
  Texmap* get(int i) const { return i >= 0 && i < count() ? maps_[static_cast<size_t>(i)] : nullptr; }
  void clear() { maps_.clear(); }

 private:
  std::vector<Texmap*> maps_;
};
TexmapSet& sequenceTexmaps();

// ---- Warnings ----

// The running session installs its renderer's progress callback (null when the session
// ends); the export's warnings go there, else to the production plug-in's render progress.
void setSessionProgressCallback(TUtils::ProgressCallback* progress);
// Where the warnings go now; null when neither sink exists.
TUtils::ProgressCallback* exportWarningSink();
// Formats a warning by printf rules and logs it at the warning level on exportWarningSink.
// A text longer than the sink takes is cut, not dropped. Nothing without a sink.
void logExportWarning(const char* format, ...) TK_PRINTF_FORMAT(1, 2);
