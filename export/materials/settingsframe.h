// The frame that every settings exporter shares: the table of settings plugins (fixed
// instance names, their source blocks of the production renderer and how they are
// recorded), one exporter call step by step (deferral while the session is live, the
// production renderer's blocks, the plugin made once, its parameters, its registration),
// the settings groups waiting for the session's next flush and the flush itself, and the
// session's gated warnings.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "export/scene/exportstate.h"
#include "export/scene/pendingchanges.h"
#include "foundation/debugprint.h"
#include "platform/core/teskplugin.h"
#include "platform/maxsdk/maxtypes.h"
#include "plugins/contract/paraminterfaces.h"
#include "plugins/contract/valuetypes.h"

class IParamBlock2;
class ReferenceTarget;
class Renderer;
class INode;

// ---- Settings plugins ----

// Settings groups that wait for the flush while the session is live: SettingsKind of the
// scene's collector.
constexpr int kSettingsKindSlots = 7;  // kinds are indices below this

// Registration categories of settings plugins.
constexpr int kSettingsCategoryEnvironment = 9;
constexpr int kSettingsCategoryColorMapping = 11;
constexpr int kSettingsCategorySettings = 12;

constexpr BlockID kNoBlock = static_cast<BlockID>(-1);

// One settings plugin: the exporter that makes it, its type and fixed instance name, the
// block without which the exporter makes nothing (kNoBlock: none needed), the block it is
// recorded against with its category (kNoBlock: recorded against another source or not at
// all), and its deferral kind (-1: never deferred).
struct SettingsPluginRow {
  const char* exporter;
  const char* type;
  const char* name;
  BlockID mainBlock;
  BlockID recordBlock;
  int category;
  int deferKind;
};

// The rows in the order of the session's set-up, light linker first.
const std::vector<SettingsPluginRow>& settingsPluginRows();
// The row of a plugin type (the camera exporter has two, the filter exporter one for
// "FilterArea" that stands for all filter types), or null.
const SettingsPluginRow* findSettingsPluginRow(const char* type);

// ---- Plugin markers ----

namespace TUtils {

// Keeps a plugin out of the scene file that the session can write.
class DontExportInterface : public PluginInterface {
 public:
  TK_INTERFACE_IDENTITY(0x2013051700ull, "EXT_DONTEXPORT")
  PluginBase* getPlugin() override { return nullptr; }
};

}  // namespace TUtils

// The process-wide markers (made when the library loads), attached with flag 0: the unique
// marker to the frame-buffer settings, the don't-export marker to the current-frame settings.
TUtils::UniquePluginInterface& uniquePluginMarker();
TUtils::DontExportInterface& dontExportMarker();

// ---- One exporter call ----

// Runs the common protocol for one settings plugin:
//   SettingsExport e(row, flags, current);
//   if (e.deferred()) return e.result();          // live session: group marked dirty
//   if (!e.findSources()) return nullptr;         // no production renderer or main block
//   if (e.create()) { e.addInt(...); ... }        // parameters only on a new plugin
//   return e.finish();                            // recorded against its source
class SettingsExport {
 public:
  SettingsExport(const SettingsPluginRow& row, const NodeUpdateFlags& flags, TUtils::TeskPlugin* current = nullptr);
  SettingsExport(const SettingsExport&) = delete;
  SettingsExport& operator=(const SettingsExport&) = delete;

  // For the deferring groups while the session is live (PendingSceneChanges' active switch):
  // marks the group dirty with the current plugin and answers true; result() is then the
  // current plugin. Always false for the other groups.
  bool deferred();
  // Finds the production renderer and the row's main block; false when a needed one is
  // missing (the exporter then makes no plugin).
  bool findSources();
  Renderer* renderer() const { return renderer_; }
  // The production renderer's block of that id, or null.
  IParamBlock2* block(BlockID id) const;
  IParamBlock2* mainBlock() const { return block(row_.mainBlock); }

  // Makes the plugin under the row's name (type: the row's unless given) with the replace
  // bit of the flags, or finds it; true when it is new and its parameters are to be added.
  // In a session rendering in this process the replace bit empties the plugin's parameter
  // list instead, and the plugin counts as new.
  bool create(const char* type = nullptr);
  TUtils::TeskPlugin* plugin() const { return plugin_; }
  bool existed() const { return existed_; }
  const NodeUpdateFlags& flags() const { return flags_; }

  // Parameters: each made, entered in the parameter registry and attached. Nothing without
  // a plugin.
  void add(TUtils::TeskPluginParameter* param);
  void addInt(const char* name, int value);
  void addFloat(const char* name, float value);
  void addDouble(const char* name, double value);
  void addColor(const char* name, const TUtils::Color& value);
  void addAColor(const char* name, const TUtils::AColor& value);
  void addVector(const char* name, const TUtils::Vector& value);
  void addString(const char* name, const char* text);
  void addPlugin(const char* name, PluginBase* plugin, const char* output = nullptr);
  // Attaches a marker interface with flag 0 (the plugin does not release it).
  void addMarker(PluginInterface* marker);
  // Values read from a block by ParamID at tab index 0 (a missing block reads 0 or black).
  void addIntFrom(const char* name, IParamBlock2* block, ParamID id, TimeValue t = 0);
  void addFloatFrom(const char* name, IParamBlock2* block, ParamID id, TimeValue t = 0);
  void addColorFrom(const char* name, IParamBlock2* block, ParamID id, TimeValue t = 0);
  // The block's wide text as UTF-8; a block without text gives "" with emptyWhenMissing,
  // else no parameter.
  void addStringFrom(const char* name, IParamBlock2* block, ParamID id, TimeValue t = 0, bool emptyWhenMissing = true);

  // Records the plugin against a source (replacing the row's own registration); may be
  // called for several sources.
  void record(ReferenceTarget* source, int category, int validStart = 0, int validEnd = 0);
  // Records the plugin against the row's block unless record() was called, and answers it.
  TUtils::TeskPlugin* finish();
  // What the exporter answers: the current plugin when deferred, else the plugin.
  TUtils::TeskPlugin* result() const { return deferred_ ? current_ : plugin_; }

 private:
  const SettingsPluginRow& row_;
  NodeUpdateFlags flags_;
  TUtils::TeskPlugin* current_;
  Renderer* renderer_ = nullptr;
  TUtils::TeskPlugin* plugin_ = nullptr;
  bool existed_ = false;
  bool deferred_ = false;
  bool recorded_ = false;
};

// The export time: the host's current time (values not read at time 0 are read at it).
TimeValue settingsExportTime();

// ---- Tables of parameters ----

// One parameter of a settings table: its name, the block and ParamID it comes from (kNoBlock:
// the row's main block), its kind and whether it is read at the export time (else at 0).
enum SettingsParamKind : char {
  kSettingsInt = 'i',
  kSettingsFloat = 'f',
  kSettingsCacheFile = 'F',     // a cache file to load, by the caller's hook
  kSettingsAutoSaveFile = 'A',  // a file to save to, by the caller's hook
};
struct SettingsParamRow {
  const char* name;
  BlockID block;
  ParamID id;
  SettingsParamKind kind;
  bool atExportTime = false;
};
// Adds the rows in order; a row whose block is missing is left out, and rows of other kinds
// go to hook (nothing without one).
using SettingsParamHook = void (*)(SettingsExport& e, const SettingsParamRow& row, IParamBlock2* block, TimeValue t);
void addSettingsParams(SettingsExport& e, std::span<const SettingsParamRow> rows, SettingsParamHook hook = nullptr);
// An exporter that is a table: the plugin of type's row from its main block, null without it.
TUtils::TeskPlugin* exportSettingsTable(const char* type, const NodeUpdateFlags& flags,
                                        std::span<const SettingsParamRow> rows, SettingsParamHook hook = nullptr);

// ---- Values of the production renderer's blocks ----

// A block's int or float at tab index 0 at t (0 for a missing block or parameter). A value
// outside the range the block's description gives is clamped into it, and a float that is
// not finite becomes the parameter's default; either way a settings warning names the
// parameter, so that the core never sees what the renderer's own dialogs cannot make.
int settingsInt(IParamBlock2* block, ParamID id, TimeValue t = 0);
float settingsFloat(IParamBlock2* block, ParamID id, TimeValue t = 0);
// Whether the block holds the parameter at all.
bool settingsHas(IParamBlock2* block, ParamID id);

// ---- The session as the settings read it ----

// What the settings exporters read of the running session; the session installs it when
// the plug-in starts. Without it there is no session.
class SettingsSessionLink {
 public:
  // Whether a session renderer is current (an ActiveShade or production session).
  virtual bool sessionRunning() = 0;
  // The session's interactive image size and its production render size (0 when none).
  virtual int imageWidth() = 0;
  virtual int imageHeight() = 0;
  virtual int renderWidth() = 0;
  virtual int renderHeight() = 0;
  // The session's interactive render region (left, top, right, bottom); false when none.
  virtual bool renderRegion(int box[4]) = 0;
  // The stereo layout (0 mono, 1 side by side, 2 over/under) of the session renderer, or,
  // outside a session, of activeShade when it is the interactive renderer.
  virtual int stereoLayout(Renderer* activeShade) = 0;
  // Whether the scene's active render elements include the velocity element.
  virtual bool hasVelocityRenderElement() = 0;

 protected:
  ~SettingsSessionLink() = default;
};

void setSettingsSessionLink(SettingsSessionLink* link);
// The installed link, or null.
SettingsSessionLink* settingsSessionLink();
// Whether a session renderer is current.
bool settingsSessionRunning();

// ---- Waiting groups and the flush ----

// The settings groups marked while the session was live: a view of PendingSceneChanges'
// settings bits and kept plugins, so that a marked group makes the session flush. The flush
// empties what it runs, the session the rest when it ends.
class PendingSettingsChanges {
 public:
  static PendingSettingsChanges& global();

  // Marks a group for the next flush; kinds 0 to 3 keep value as the group's current plugin
  // (a later mark replaces it). Kinds outside the slots are ignored.
  void markSettingsDirty(int kind, TUtils::TeskPlugin* value);
  bool isDirty(int kind) const;
  TUtils::TeskPlugin* value(int kind) const;
  bool anyDirty() const;
  // Unmarks one group / every group.
  void clearKind(int kind);
  void clear();
};

// PendingSettingsChanges::global().markSettingsDirty.
void markSettingsDirty(int kind, TUtils::TeskPlugin* value);

// Puts a re-exported settings plugin in its old plugin's place: the new one is rescanned and
// the old one's references move to it. Nothing when both are the same or the new is null.
void replaceSettingsPlugin(TUtils::TeskPlugin* oldPlugin, TUtils::TeskPlugin* newPlugin);

// Re-exports one group: the group's current plugin and the flags of a re-export (replace
// bit and level 3); answers the group's new plugin.
using SettingsReexport = std::function<TUtils::TeskPlugin*(TUtils::TeskPlugin* current, const NodeUpdateFlags& flags)>;

// What the session's flush runs.
struct SettingsFlushSteps {
  SettingsReexport environment, colorMapping, gi, options;
  // Runs after the four groups, before the image sampler.
  std::function<void()> viewChange;
  SettingsReexport imageSampler;
  // The session's image-sampler plugin: the image sampler's current plugin, replaced by its
  // new one.
  TUtils::TeskPlugin* imageSamplerPlugin = nullptr;
  // Set by the flush: the new plugin of each group it ran, by kind (null for the others).
  TUtils::TeskPlugin* made[kSettingsKindSlots] = {};
};

// Runs every marked group once, in the order environment, colour mapping, GI, options, the
// view change, the image sampler (a group without a step stays marked); the live switch is
// off meanwhile and restored afterwards. Each new plugin is rescanned and takes its old
// plugin's place in the plugin scene (references moved, the old one deleted). Answers the
// number of groups re-exported.
int flushSettingsChanges(SettingsFlushSteps& steps);

// ---- Warnings ----

// Unsupported and non-physical warnings show when the session's switch of that kind is on;
// settings warnings (values clamped or defaulted, an empty render mask) always show.
enum SettingsWarningKind { kWarnUnsupported = 1, kWarnNonPhysical = 2, kWarnSettings = 3 };
// The session's log: shows text (its prefix included) as its kind says. Null (no session)
// drops the warnings.
using SettingsWarningHandler = void (*)(int kind, const char* text);
void setSettingsWarningHandler(SettingsWarningHandler handler);
// "Unsupported: " and "Non-physical: " followed by the printf-formatted text.
void warnUnsupported(const char* format, ...) TK_PRINTF_FORMAT(1, 2);
void warnNonPhysical(const char* format, ...) TK_PRINTF_FORMAT(1, 2);
// The printf-formatted text without a prefix, whatever the switches say.
void warnSettings(const char* format, ...) TK_PRINTF_FORMAT(1, 2);
