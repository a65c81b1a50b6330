// The settings exporters' common frame, the waiting settings groups and their flush.
#include "export/materials/settingsframe.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "export/scene/pendingchanges.h"
#include "export/scene/rendersettings.h"
#include "foundation/charstring.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/render.h"
#include "plugins/paramregistry.h"
#include "plugins/plainparams.h"
#include "plugins/pluginmanagerutils.h"

using TUtils::TeskPlugin;

// ---- Settings plugins ----

namespace {

// Carries the settings exporters through one common course: a row of the table names the plugin
// and its blocks, SettingsExport creates or renews it, takes the parameters and records the source
// block for later edits. While a live session is active, kinds that can wait are only marked dirty
// in PendingSceneChanges. flushSettingsChanges later runs their steps with the live switch off and
// the replace flag set, then moves references from the old plugin to the new one. Values read from
// the blocks are checked against the declared ranges, and warnings go to a single handler.
constexpr int kNever = -1;
// Used by the rows whose record block is kNoBlock; finish() makes no record for them, so the
// category is not read there.
constexpr int kNotRecorded = 0;

}  // namespace

// The columns are exporter, plugin type, plugin name, main block, record block, record category
// and the kind under which the exporter may wait. Main and record block differ on purpose:
// SettingsUnitsInfo needs no block to be exported, yet is recorded against block 14. Blocks may be
// shared, as block 10 is by both camera rows and motion blur. The table is built on the first call
// and lives on, so pointers to its rows stay valid.
const std::vector<SettingsPluginRow>& settingsPluginRows() {
  static const std::vector<SettingsPluginRow> rows = {
      {"exportSettingsLightLinker", "SettingsLightLinker", "settingsLightLinker", kNoBlock, kNoBlock, kNotRecorded,
       kNever},
      {"exportSettingsCamera", "SettingsCameraDof", "settingsCameraDOF", 10, 10, kSettingsCategorySettings, kNever},
      {"exportSettingsCamera", "SettingsCamera", "settingsCamera", 10, 10, kSettingsCategorySettings, kNever},
      {"exportSettingsUnitsInfo", "SettingsUnitsInfo", "settingsUnits", kNoBlock, 14, kSettingsCategorySettings,
       kNever},
      {"exportSettingsColorMapping", "SettingsColorMapping", "colorMapping", 9, 9, kSettingsCategoryColorMapping,
       kSettingsColorMapping},
      {"exportSettingsGI", "SettingsGI", "gi_settings", 4, 4, kSettingsCategorySettings, kSettingsGI},
      {"exportSettingsOutput", "SettingsOutput", "output_settings", kNoBlock, 15, kSettingsCategorySettings, kNever},
      {"exportSettingsOptions", "SettingsOptions", "settingsOptions", 14, 14, kSettingsCategorySettings,
       kSettingsOptions},
      {"exportSettingsCaustics", "SettingsCaustics", "settingsCaustics", 6, 6, kSettingsCategorySettings, kNever},
      {"exportSettingsImageSampler", "SettingsImageSampler", "settingsIS", 2, 2, kSettingsCategorySettings, kNever},
      {"exportImageFilter", "FilterArea", "aaFilter", 2, kNoBlock, kNotRecorded, kNever},
      {"exportSettingsLightCache", "SettingsLightCache", "settingsLightCache", 18, 18, kSettingsCategorySettings,
       kNever},
      {"exportSettingsIrradianceMap", "SettingsIrradianceMap", "settingsIMAP", 5, 5, kSettingsCategorySettings, kNever},
      {"exportSettingsDMCGI", "SettingsDMCGI", "settingsDMCGI", 17, 17, kSettingsCategorySettings, kNever},
      {"exportSettingsPhotonMap", "SettingsPhotonMap", "settingsPhotonMap", 13, 13, kSettingsCategorySettings, kNever},
      {"exportSettingsDMCSampler", "SettingsDMCSampler", "settingsDMCSampler", 12, 12, kSettingsCategorySettings,
       kNever},
      {"exportSettingsMotionBlur", "SettingsMotionBlur", "settingsMotionBlur", 10, 10, kSettingsCategorySettings,
       kNever},
      {"exportSettingsDefaultDisplacement", "SettingsDefaultDisplacement", "settingsDefaultDisplacement", 16, 16,
       kSettingsCategorySettings, kNever},
      {"exportSettingsRaycaster", "SettingsRaycaster", "settingsRaycaster", 11, 11, kSettingsCategorySettings, kNever},
      {"exportSettingsRegionsGenerator", "SettingsRegionsGenerator", "settingsRegionsGenerator", 11, 11,
       kSettingsCategorySettings, kNever},
      {"exportSettingsCurrentFrame", "SettingsCurrentFrame", "settingsCurrentFrame", kNoBlock, kNoBlock, kNotRecorded,
       kNever},
      {"exportSettingsTFB", "SettingsTFB", "settingsTFB", kNoBlock, kNoBlock, kNotRecorded, kNever},
      // Run by the scene scan when it finds the environment, outside the set-up's list.
      {"exportSettingsEnvironment", "SettingsEnvironment", "renderEnvironment", 7, 7, kSettingsCategoryEnvironment,
       kSettingsEnvironment},
  };
  return rows;
}

// Matches the plugin type exactly, not the plugin name or the exporter. Null for a null or unknown
// type, which callers must check or rule out.
const SettingsPluginRow* findSettingsPluginRow(const char* type) {
  if (!type) return nullptr;
  for (const SettingsPluginRow& row : settingsPluginRows())
    if (std::strcmp(row.type, type) == 0) return &row;
  return nullptr;
}

// ---- Plugin markers ----

namespace {

// One instance of each marker serves the whole process; plugins are given its address through
// addMarker, so these objects must not be made local to a call.
TUtils::UniquePluginInterface uniqueMarker;
TUtils::DontExportInterface dontExport;

}  // namespace

TUtils::UniquePluginInterface& uniquePluginMarker() { return uniqueMarker; }
TUtils::DontExportInterface& dontExportMarker() { return dontExport; }

// ---- One exporter call ----

SettingsExport::SettingsExport(const SettingsPluginRow& row, const NodeUpdateFlags& flags, TeskPlugin* current)
    : row_(row), flags_(flags), current_(current) {}

// Ask this before findSources() and create(). A true answer means the call ends here: the kind is
// marked and current is remembered for the flush. Rows with kNever go straight on even in a live
// session, and during a flush the live switch is 0, so the same exporter then does its real work.
bool SettingsExport::deferred() {
  if (row_.deferKind < 0 || !PendingSceneChanges::global().active) return false;
  markSettingsDirty(row_.deferKind, current_);
  deferred_ = true;
  return true;
}

// Has to run before block() or mainBlock(), which answer null until the renderer is known. A row
// without a main block succeeds even when there is no renderer.
bool SettingsExport::findSources() {
  renderer_ = getProductionRenderer();
  if (row_.mainBlock == kNoBlock) return true;
  return mainBlock() != nullptr;
}

IParamBlock2* SettingsExport::block(BlockID id) const {
  return renderer_ && id != kNoBlock ? renderer_->GetParamBlockByID(id) : nullptr;
}

// True means the caller must write the parameters, because the plugin is new or was just emptied.
// False means it already existed and is to be left alone, or could not be made. A given type
// overrides the row's while the plugin name stays, so the same named plugin can be made with
// another type.
bool SettingsExport::create(const char* type) {
  existed_ = false;
  PluginManagerUtils& factory = PluginManagerUtils::global();
  const bool replace = (flags_.nodeFlags & NodeUpdateFlags::kReplace) != 0;
  // While a session renders in this process a settings plugin is renewed in place: a new
  // plugin in its stead would have every plugin of the scene searched for references to
  // the old one, so that an edit would cost as much as the scene is large.
  const bool inPlace = replace && settingsSessionRunning() && !factory.distributedRendering;
  plugin_ = factory.newPlugin(row_.name, type ? type : row_.type, existed_, {.replace = replace && !inPlace});
  if (inPlace && plugin_ && existed_) {
    // A fresh parameter list: what the new export leaves out must not stay.
    while (plugin_->getNumParams() > 0) {
      TUtils::TeskPluginParameter* param = plugin_->getParam(0);
      // Removal starts at index 0 each time because the list shrinks. Stopping on a failed removal
      // keeps the loop from running forever on a parameter that stays.
      if (!param || !plugin_->removeParam(param->getName())) break;
    }
    // The emptied plugin counts as new from here, so that create() answers true and the caller
    // fills it again.
    existed_ = false;
  }
  return plugin_ && !existed_;
}

// The typed add methods below all end here. The registry takes ownership first, so a parameter
// must not be deleted by the caller afterwards; null is ignored.
void SettingsExport::add(TUtils::TeskPluginParameter* param) {
  if (!param) return;
  ParamRegistry::add(param);
  // Without a plugin the registry still owns the parameter and frees it with the others.
  if (plugin_) plugin_->setParameter(param);
}

void SettingsExport::addInt(const char* name, int value) { add(new TUtils::DefIntParam(name, value, 0)); }
void SettingsExport::addFloat(const char* name, float value) { add(new TUtils::DefFloatParam(name, value, 0)); }
void SettingsExport::addDouble(const char* name, double value) { add(new TUtils::DefDoubleParam(name, value, 0)); }
void SettingsExport::addColor(const char* name, const TUtils::Color& value) {
  add(new TUtils::DefColorParam(name, value, 0));
}
void SettingsExport::addAColor(const char* name, const TUtils::AColor& value) {
  add(new TUtils::DefAColorParam(name, value, 0));
}
void SettingsExport::addVector(const char* name, const TUtils::Vector& value) {
  add(new TUtils::DefVectorParam(name, value, 0));
}
void SettingsExport::addString(const char* name, const char* text) { add(new TUtils::DefStringParam(name, text, 0)); }
void SettingsExport::addPlugin(const char* name, PluginBase* plugin, const char* output) {
  add(new TUtils::DefPluginParam(name, plugin, output, 0));
}

void SettingsExport::addMarker(PluginInterface* marker) {
  if (plugin_ && marker) plugin_->addInterface(marker, 0);
}

// Reads through settingsInt, so a value outside its declared range arrives clamped and with a
// warning, and a missing block gives 0.
void SettingsExport::addIntFrom(const char* name, IParamBlock2* block, ParamID id, TimeValue t) {
  addInt(name, settingsInt(block, id, t));
}

void SettingsExport::addFloatFrom(const char* name, IParamBlock2* block, ParamID id, TimeValue t) {
  addFloat(name, settingsFloat(block, id, t));
}

// Black without the block. Unlike the integer and float readers, this one applies no range check.
void SettingsExport::addColorFrom(const char* name, IParamBlock2* block, ParamID id, TimeValue t) {
  Color c = block ? block->GetColor(id, t) : Color(0.0f, 0.0f, 0.0f);
  addColor(name, TUtils::Color(c.r, c.g, c.b));
}

// A missing block and a null text count alike: the parameter is left out, unless emptyWhenMissing
// asks for an empty string. The host's text is converted to UTF-8 on the way.
void SettingsExport::addStringFrom(const char* name, IParamBlock2* block, ParamID id, TimeValue t,
                                   bool emptyWhenMissing) {
  const MCHAR* text = block ? block->GetStr(id, t) : nullptr;
  if (!text) {
    if (emptyWhenMissing) addString(name, "");
    return;
  }
  TUtils::CharString utf8(text);
  addString(name, utf8.ptr() ? utf8.ptr() : "");
}

void SettingsExport::record(ReferenceTarget* source, int category, int validStart, int validEnd) {
  // Set even if there is no plugin or source to register. Any call of record() therefore tells
  // finish() that the exporter handles its own records, and the row's record block is not added.
  recorded_ = true;
  if (plugin_ && source)
    PluginManagerUtils::global().registerPlugin(source, plugin_, category, validStart, validEnd, 0, 0, 0);
}

// Makes the default record if the exporter made none: the row's record block under the row's
// category. Returns the plugin whether new or existing, null when create() failed or was not
// called.
TeskPlugin* SettingsExport::finish() {
  if (!recorded_ && row_.recordBlock != kNoBlock)
    if (IParamBlock2* b = block(row_.recordBlock)) record(b, row_.category);
  return plugin_;
}

TimeValue settingsExportTime() {
  Interface* ip = GetCOREInterface();
  return ip ? ip->GetTime() : 0;
}

// ---- Tables of parameters ----

void addSettingsParams(SettingsExport& e, std::span<const SettingsParamRow> rows, SettingsParamHook hook) {
  // Fetched once, so that all rows of a table are read at the same time.
  const TimeValue now = settingsExportTime();
  for (const SettingsParamRow& r : rows) {
    IParamBlock2* block = r.block == kNoBlock ? e.mainBlock() : e.block(r.block);
    // A row whose block is missing is skipped and its parameter left out, where addIntFrom would
    // have written a 0.
    if (!block) continue;
    const TimeValue t = r.atExportTime ? now : 0;
    if (r.kind == kSettingsInt)
      e.addIntFrom(r.name, block, r.id, t);
    else if (r.kind == kSettingsFloat)
      e.addFloatFrom(r.name, block, r.id, t);
    else if (hook)
      hook(e, r, block, t);
  }
}

// Serves exporters that consist of a table alone. It does not ask deferred(), so it runs at once
// even in a live session. Null for an unknown type or a missing main block; an existing plugin is
// returned with its parameters untouched.
TeskPlugin* exportSettingsTable(const char* type, const NodeUpdateFlags& flags, std::span<const SettingsParamRow> rows,
                                SettingsParamHook hook) {
  const SettingsPluginRow* row = findSettingsPluginRow(type);
  if (!row) return nullptr;
  SettingsExport e(*row, flags);
  if (!e.findSources()) return nullptr;
  if (e.create()) addSettingsParams(e, rows, hook);
  return e.finish();
}

// ---- Values of the production renderer's blocks ----

namespace {

const ParamDef* paramDef(IParamBlock2* block, ParamID id) {
  ParamBlockDesc2* desc = block ? block->GetDesc() : nullptr;
  return desc ? desc->GetParamDefByID(id) : nullptr;
}

// Falls back to the number when there is no definition or its name is empty, so a warning about ID
// 108 then reads "108".
std::string paramName(const ParamDef* def, ParamID id) {
  if (def && def->int_name.Length() > 0) return def->int_name.ToUTF8();
  return std::to_string(id);
}

}  // namespace

bool settingsHas(IParamBlock2* block, ParamID id) { return paramDef(block, id) != nullptr; }

// With a declared range of 1 to 10, a stored 25 comes back as 10 and raises a warning. A value
// without a definition or a range is returned as it is, and a null block gives 0. The block itself
// is not changed.
int settingsInt(IParamBlock2* block, ParamID id, TimeValue t) {
  if (!block) return 0;
  const int v = block->GetInt(id, t);
  const ParamDef* def = paramDef(block, id);
  if (!def || !def->hasRange || (v >= def->range_low.i && v <= def->range_high.i)) return v;
  const int used = std::clamp(v, def->range_low.i, def->range_high.i);
  warnSettings("Settings: \"%s\" of block %d is %d, outside %d to %d; %d is used", paramName(def, id).c_str(),
               static_cast<int>(block->ID()), v, def->range_low.i, def->range_high.i, used);
  return used;
}

float settingsFloat(IParamBlock2* block, ParamID id, TimeValue t) {
  if (!block) return 0.0f;
  const float v = block->GetFloat(id, t);
  const ParamDef* def = paramDef(block, id);
  if (!def) return v;
  // Tested ahead of the range because a NaN fails both comparisons and clamping would not remove
  // it. Infinities take the default too instead of the nearest limit. Without a definition there
  // is no default, so such a value has already been returned above.
  if (!std::isfinite(v)) {
    warnSettings("Settings: \"%s\" of block %d is not a number; its default %g is used", paramName(def, id).c_str(),
                 static_cast<int>(block->ID()), static_cast<double>(def->def.f[0]));
    return def->def.f[0];
  }
  if (!def->hasRange || (v >= def->range_low.f[0] && v <= def->range_high.f[0])) return v;
  const float used = std::clamp(v, def->range_low.f[0], def->range_high.f[0]);
  warnSettings("Settings: \"%s\" of block %d is %g, outside %g to %g; %g is used", paramName(def, id).c_str(),
               static_cast<int>(block->ID()), static_cast<double>(v), static_cast<double>(def->range_low.f[0]),
               static_cast<double>(def->range_high.f[0]), static_cast<double>(used));
  return used;
}

// ---- The session as the settings read it ----

namespace {

// Not owned here: whoever sets the link must keep it alive until it is replaced or set to null.
// Null counts as no running session.
SettingsSessionLink* sessionLink = nullptr;

}  // namespace

void setSettingsSessionLink(SettingsSessionLink* link) { sessionLink = link; }
SettingsSessionLink* settingsSessionLink() { return sessionLink; }
bool settingsSessionRunning() { return sessionLink && sessionLink->sessionRunning(); }

// ---- Waiting groups and the flush ----

PendingSettingsChanges& PendingSettingsChanges::global() {
  static PendingSettingsChanges changes;
  return changes;
}

namespace {

// The bit of PendingSceneChanges' dirty flags that marks a kind; 0 outside the kinds.
uint32_t dirtyBit(int kind) {
  // The 0 for other kinds is relied on: marking such a kind does nothing, isDirty() answers false
  // for it and clearing it leaves all the flags as they were.
  switch (kind) {
    case kSettingsEnvironment: return PendingSceneChanges::kDirtyEnvironment;
    case kSettingsColorMapping: return PendingSceneChanges::kDirtyColorMapping;
    case kSettingsGI: return PendingSceneChanges::kDirtyGI;
    case kSettingsOptions: return PendingSceneChanges::kDirtyOptions;
    case kSettingsEngine: return PendingSceneChanges::kDirtyEngineSettings;
    case kSettingsDefaultLights: return PendingSceneChanges::kDirtyDefaultLights;
    case kSettingsImageSampler: return PendingSceneChanges::kDirtyImageSampler;
    default: return 0;
  }
}

}  // namespace

// The state lives in PendingSceneChanges; this class only translates kinds into its bits and
// plugin slots.
void PendingSettingsChanges::markSettingsDirty(int kind, TeskPlugin* value) {
  if (dirtyBit(kind)) PendingSceneChanges::global().markSettingsDirty(kind, value);
}

bool PendingSettingsChanges::isDirty(int kind) const {
  return (PendingSceneChanges::global().dirty & dirtyBit(kind)) != 0;
}

TeskPlugin* PendingSettingsChanges::value(int kind) const {
  // Plugins are kept only for kinds from 0 to kSettingsOptions. A kind beyond them can be dirty
  // without a stored plugin, and the bound also keeps the index inside that range.
  return kind >= 0 && kind <= kSettingsOptions ? PendingSceneChanges::global().settingsPlugins[kind] : nullptr;
}

bool PendingSettingsChanges::anyDirty() const {
  for (int kind = 0; kind < kSettingsKindSlots; kind++)
    if (isDirty(kind)) return true;
  return false;
}

// Drops the remembered plugin together with the bit, so read value() first if it is still needed.
void PendingSettingsChanges::clearKind(int kind) {
  PendingSceneChanges& scene = PendingSceneChanges::global();
  scene.dirty &= ~dirtyBit(kind);
  if (kind >= 0 && kind <= kSettingsOptions) scene.settingsPlugins[kind] = nullptr;
}

void PendingSettingsChanges::clear() {
  for (int i = 0; i < kSettingsKindSlots; i++) clearKind(i);
}

void markSettingsDirty(int kind, TeskPlugin* value) { PendingSettingsChanges::global().markSettingsDirty(kind, value); }

// Nothing happens when the step made no plugin, so the old one stays in use, nor when it was
// renewed in place and the pointer is the same. Otherwise the new plugin is rescanned before the
// references to the old one are moved to it.
void replaceSettingsPlugin(TeskPlugin* oldPlugin, TeskPlugin* newPlugin) {
  if (!newPlugin || newPlugin == oldPlugin) return;
  PluginManagerUtils& factory = PluginManagerUtils::global();
  factory.rescanPlugin(newPlugin, false);
  // The old plugin may have left the scene already (made anew under its name); its
  // references follow all the same.
  if (oldPlugin) factory.replacePlugin(oldPlugin, newPlugin, true, true);
}

namespace {

// Clears the live switch while a flush runs and restores it however the flush ends.
class LiveSwitchOff {
 public:
  // With the switch at 0, deferred() answers false and the steps export for real; otherwise they
  // would only mark themselves dirty again.
  LiveSwitchOff() : saved_(PendingSceneChanges::global().active) { PendingSceneChanges::global().active = 0; }
  ~LiveSwitchOff() { PendingSceneChanges::global().active = saved_; }
  // A copy would restore the switch a second time, possibly in the middle of a flush.
  LiveSwitchOff(const LiveSwitchOff&) = delete;
  LiveSwitchOff& operator=(const LiveSwitchOff&) = delete;

 private:
  // The former value is kept, not assumed to be on, so a flush started with the switch off leaves
  // it off.
  int saved_;
};

}  // namespace

// Runs the steps of the dirty groups in a fixed order and returns how many ran, counting those
// that returned null. The made slots are cleared first, so afterwards they describe this flush
// alone.
int flushSettingsChanges(SettingsFlushSteps& steps) {
  PendingSettingsChanges& pending = PendingSettingsChanges::global();
  LiveSwitchOff off;
  NodeUpdateFlags flags;
  // With this flag create() renews a plugin that exists; without it the steps would find the old
  // plugin and leave its parameters unchanged.
  flags.nodeFlags = NodeUpdateFlags::kReplace;
  flags.setLevel(3);
  int done = 0;
  for (TeskPlugin*& p : steps.made) p = nullptr;
  const struct {
    int kind;
    SettingsReexport* step;
  } groups[] = {
      {kSettingsEnvironment, &steps.environment},
      {kSettingsColorMapping, &steps.colorMapping},
      {kSettingsGI, &steps.gi},
      {kSettingsOptions, &steps.options},
  };
  for (const auto& g : groups) {
    // A dirty group without a step is not cleared, so its mark is still there for a later flush
    // that has one.
    if (!pending.isDirty(g.kind) || !*g.step) continue;
    // Must be read before clearKind(), which sets the stored plugin to null.
    TeskPlugin* current = pending.value(g.kind);
    // Unmarked first: a group that its step marks again waits for the next flush.
    pending.clearKind(g.kind);
    TeskPlugin* made = (*g.step)(current, flags);
    replaceSettingsPlugin(current, made);
    steps.made[g.kind] = made;
    done++;
  }
  // Runs on every flush, whether or not a group was dirty. It comes before the image sampler is
  // tested, so a mark that it sets on the sampler is handled in this same flush.
  if (steps.viewChange) steps.viewChange();
  if (pending.isDirty(kSettingsImageSampler) && steps.imageSampler) {
    pending.clearKind(kSettingsImageSampler);
    // The sampler's plugin comes from the steps structure, not from the waiting changes as with
    // the groups above.
    TeskPlugin* current = steps.imageSamplerPlugin;
    TeskPlugin* made = steps.imageSampler(current, flags);
    replaceSettingsPlugin(current, made);
    steps.made[kSettingsImageSampler] = made;
    // A step that returns null leaves the last known plugin in place, so the next flush still
    // knows which one to replace.
    if (made) steps.imageSamplerPlugin = made;
    done++;
  }
  return done;
}

// ---- Warnings ----

namespace {

// While this is null, warnings are dropped before any text is formatted.
SettingsWarningHandler warningHandler = nullptr;

// A text cut at length bytes may end inside a UTF-8 sequence; that sequence goes.
void dropCutUtf8Tail(char* text, size_t length) {
  // Steps back over the continuation bytes to the lead byte and compares the length it promises
  // with what is left. If a text of 1023 bytes ends in e2 82, the lead is at 1021 and needs 3
  // bytes but has 2, so the text is ended at 1021. A complete last character is kept.
  size_t start = length;
  while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xc0) == 0x80) start--;
  if (start == 0) return;
  const unsigned char lead = static_cast<unsigned char>(text[start - 1]);
  const size_t need = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
  if (length - (start - 1) < need) text[start - 1] = 0;
}

// Joins prefix and message in a fixed buffer. The prefix must be shorter than the buffer, since
// its length is subtracted from the space left for the message.
void warn(int kind, const char* prefix, const char* format, va_list args) {
  if (!warningHandler || !format) return;
  char text[1024];
  const int n = std::snprintf(text, sizeof text, "%s", prefix);
  const int m = std::vsnprintf(text + n, sizeof text - static_cast<size_t>(n), format, args);
  // A negative result means the formatting failed, and the warning is dropped.
  if (m < 0) return;
  // vsnprintf returns the length the full message would have had, so a sum of 1024 or more means
  // it was cut to 1023 bytes and may end inside a character.
  if (n + m >= static_cast<int>(sizeof text)) dropCutUtf8Tail(text, sizeof text - 1);
  warningHandler(kind, text);
}

}  // namespace

void setSettingsWarningHandler(SettingsWarningHandler handler) { warningHandler = handler; }

// Takes a printf format, so the arguments must match it in number and type; the compiler may not
// check them here.
void warnUnsupported(const char* format, ...) {
  va_list args;
  va_start(args, format);
  warn(kWarnUnsupported, "Unsupported: ", format, args);
  va_end(args);
}

void warnNonPhysical(const char* format, ...) {
  va_list args;
  va_start(args, format);
  warn(kWarnNonPhysical, "Non-physical: ", format, args);
  va_end(args);
}

// Unlike the other two, this adds no prefix, so the message must make clear by itself what it
// concerns.
void warnSettings(const char* format, ...) {
  va_list args;
  va_start(args, format);
  warn(kWarnSettings, "", format, args);
  va_end(args);
}
