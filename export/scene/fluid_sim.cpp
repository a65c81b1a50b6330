// The simulator and its cache, and what every fluid exporter shares: the plugin factory with
// its shader fallback, texture slots, curves and the visibility parameters.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "export/scene/exportertables.h"
#include "export/scene/fluid_export.h"
#include "export/scene/geom_dispatch.h"
#include "export/scene/objectproperties.h"
#include "export/scene/plainparamwriters.h"
#include "foundation/charstring.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/maxtime.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/object.h"
#include "platform/maxsdk/renderlog.h"
#include "plugins/animatedparams.h"
#include "plugins/listparams.h"
#include "plugins/paramregistry.h"
#include "plugins/plainparams.h"
#include "plugins/pluginmanagerutils.h"
#include "plugins/transformparams.h"

using TUtils::TeskPlugin;

namespace FluidTranslators {
// Null until it is set from outside. Without it exportZovariTexmapParam leaves texture slots
// unset.
TexmapFn texmap = nullptr;
// When null, unsupported opacity modes are reported through logWarning with the prefix
// "Unsupported: ".
WarnFn warnUnsupported = nullptr;
}  // namespace FluidTranslators

namespace {

// The versions of the plug-in the reads know, and where their layouts change.
constexpr int kOldestVersion = 19;
// Upper end of the known range. zovariVersion moves a number outside it to the nearer end, so 17
// is read as 19 and 30 as 24.
constexpr int kNewestVersion = 24;
// From this version on the simulator plugin gets a "rendMode" parameter. The value itself is read
// for older objects too, because the fire opacity warning depends on it.
constexpr int kRendModeVersion = 20;
// From this version on newZovariPlugin reads "exportasvolgrid". Older objects are not asked for
// it.
constexpr int kVolGridVersion = 22;
// Below this version a curve is found by base name and channel letter. From it on the name is a
// path that repeats its stem, and the points carry their own interpolation.
constexpr int kPathCurveVersion = 24;
// Longest type name, without its terminator, that newZovariPlugin accepts for the fallback type.
constexpr int kMaxTypeName = 2047;
// Host time runs at 4800 ticks per second, so 160 ticks per frame give a frame duration of 160 /
// 4800, about 0.0333 seconds.
constexpr double kTicksPerSecond = 4800.0;

// Smoothing of the cache: per grid channel its switch, its settings and its list indices.
struct SmoothChannel {
  // Reader name of the switch. It decides only whether the mask bits are set, not whether the
  // settings are copied.
  const MCHAR* enable;
  // Reader name of a colour whose r, g and b carry three plain numbers: threshold, similarity and
  // randomize.
  const MCHAR* settings;
  // Both ends are included, so a channel with three components, such as velocity at 4 to 6, fills
  // three entries with the same settings.
  int first, last;
  // Has to hold exactly the bits first to last: entries 4 to 6 give 0x10 + 0x20 + 0x40 = 0x70.
  // Change it together with the indices.
  int mask;
};
// Indices 0, 3 and those above 10 belong to no row, so their list entries stay 0 and their mask
// bits stay clear.
const SmoothChannel kSmoothChannels[] = {
    {u"enablesmoothtemp", u"smoothtemp", 1, 1, 0x2},     {u"enablesmoothsmoke", u"smoothsmoke", 2, 2, 0x4},
    {u"enablesmoothvel", u"smoothvel", 4, 6, 0x70},      {u"enablesmoothuvw", u"smoothuvw", 7, 9, 0x380},
    {u"enablesmoothfuel", u"smoothfuel", 10, 10, 0x400},
};
// Length of the three smoothing lists. A new row in the table above must keep its last index below
// this.
constexpr int kSmoothListSize = 32;

// The opacity modes the engine replaces by the smoke's opacity, each warned about once.
bool warnedFullOpacity = false;
// Kept apart from the full opacity flag, so a scene that uses both modes gets one warning for
// each.
bool warnedOwnOpacity = false;
// Readers already warned about, compared by address only and not dereferenced through this set.
// resetZovariWarnings empties it, so addresses from an earlier export do not silence a later one.
std::set<ZovariParamReader*> versionWarned;

// The text is passed as an argument of "%s" and not as the format, so a percent sign in it is
// printed as it stands.
void logWarning(const std::string& text) {
  TheLog()->LogEntry(SYSLOG_WARN, FALSE, u"Tesk Jx", u"%s", MSTR::FromUTF8(text).data());
}

using plainparams::add;
using plainparams::addFloat;
using plainparams::addInt;
using plainparams::addPlugin;

// Reads entry 0 at time 0, so a value animated over time is not followed. Code that needs the
// value at the export time calls the reader directly.
int readInt(ZovariParamReader* r, const MCHAR* name) { return r->readInt(name, 0.0, 0); }
// Any non-zero number, a negative one included, becomes 1.
int flag(ZovariParamReader* r, const MCHAR* name) { return readInt(r, name) != 0 ? 1 : 0; }
// The reader takes time as a double. The unit stays ticks, with no conversion to frames or
// seconds.
double now(TimeValue t) { return double(t); }

// An int read at time 0, exported unchanged or as 0/1.
void intParam(TeskPlugin* p, ZovariParamReader* r, const char* name, const MCHAR* key) {
  // Passes the number on as read, for modes and counts where values above 1 have a meaning. On/off
  // settings go through flagParam.
  addInt(p, name, readInt(r, key));
}
void flagParam(TeskPlugin* p, ZovariParamReader* r, const char* name, const MCHAR* key) {
  addInt(p, name, flag(r, key));
}
// Reads no value here: the parameter object is given the reader, the key and the scale instead.
// This is the difference from the addFloat calls, which store one number read during the export.
void animParam(TeskPlugin* p, ZovariParamReader* r, const char* name, const MCHAR* key, float scale = 1.0f) {
  add(p, new DefZovAnimFloatParam(name, key, r, scale));
}

// A count the plug-in reports, made fit to size a list.
int sanedCount(int count, const char* what) {
  // A negative count becomes 0, so the curve is still attached, with empty lists, and the reading
  // loop does not run.
  if (count < 0) {
    logWarning(std::string("Tesk Jx: the fluid object reports ") + std::to_string(count) + " points for \"" + what +
               "\"; none are exported");
    return 0;
  }
  // The caller uses the returned number both to size its lists and to end its loop, so points past
  // the limit are neither stored nor read.
  if (count > kZovariMaxCurvePoints) {
    logWarning(std::string("Tesk Jx: the fluid object reports ") + std::to_string(count) + " points for \"" + what +
               "\"; the first " + std::to_string(kZovariMaxCurvePoints) + " are exported");
    return kZovariMaxCurvePoints;
  }
  return count;
}

// Whether the word "ZovariFD" (any case) stands at pos of type.
bool fluidWordAt(const char* type, size_t pos) {
  // Kept in lower case because the letters of type are lowered before they are compared.
  static const char kWord[] = "zovarifd";
  const size_t n = std::strlen(type);
  // The word is eight characters long. This check comes first so that the loop cannot read past
  // the end of a short type name.
  if (pos + 8 > n) return false;
  for (size_t i = 0; i < 8; i++)
    if (std::tolower(static_cast<unsigned char>(type[pos + i])) != kWord[i]) return false;
  return true;
}

}  // namespace

// Makes the once-only warnings possible again. Without this call the flags and the reader set last
// as long as the process.
void resetZovariWarnings() {
  warnedFullOpacity = warnedOwnOpacity = false;
  versionWarned.clear();
}

// Code that depends on the layout has to compare this result and not the raw "version" number,
// because only this one is sure to lie between 19 and 24.
int zovariVersion(ZovariParamReader* reader) {
  const int v = readInt(reader, u"version");
  if (v >= kOldestVersion && v <= kNewestVersion) return v;
  const int known = v < kOldestVersion ? kOldestVersion : kNewestVersion;
  // insert reports true only when the reader was not yet in the set, so repeated calls for one
  // object during an export log a single warning.
  if (versionWarned.insert(reader).second)
    logWarning("Tesk Jx: a fluid object of unknown version " + std::to_string(v) + " is exported as version " +
               std::to_string(known));
  return known;
}

// Tries the requested type first and falls back to the matching shader type when the factory gives
// nothing. When the object itself asks for the volume grid form, the first attempt is skipped. The
// result can therefore have another type than the one requested, and it is null when neither way
// works.
TeskPlugin* newZovariPlugin(ZovariParamReader* reader, const char* name, const char* type, bool* existed,
                            bool replace) {
  // Stands in for the caller's flag when existed is null, so the factory can be given a reference
  // in both cases.
  bool localExisted = false;
  bool& ex = existed ? *existed : localExisted;
  PluginManagerUtils& factory = PluginManagerUtils::global();
  bool shaderAsked = false;
  // A null reader leaves shaderAsked false, so the requested type is tried first.
  if (reader && zovariVersion(reader) >= kVolGridVersion) shaderAsked = readInt(reader, u"exportasvolgrid") != 0;
  if (!shaderAsked)
    if (TeskPlugin* p = factory.newPlugin(name, type, ex, {.replace = replace})) return p;
  // Reached when the shader form was asked for or the first attempt failed. Without a type there
  // is no name to derive the fallback from.
  if (!type || std::strlen(type) > kMaxTypeName) return nullptr;
  // The word may open the type name or follow a prefix of two characters. The first match decides,
  // even if the factory then returns null.
  for (size_t pos : {size_t(0), size_t(2)}) {
    if (!fluidWordAt(type, pos)) continue;
    // Swaps the eight letters of the word and keeps what stands around them: "ZovariFDSimMesh" at
    // position 0 gives "" + "ZovShader" + "SimMesh", that is "ZovShaderSimMesh".
    std::string shaderType = std::string(type, pos) + "ZovShader" + std::string(type + pos + 8);
    return factory.newPlugin(name, shaderType.c_str(), ex, {.replace = replace});
  }
  return nullptr;
}

// The 3x3 part comes from the converted transform, while the offset is taken from row 3 of the
// host matrix itself and widened to double.
TUtils::PreciseTransform zovariTransform(const Matrix3& m) {
  const TUtils::Transform t = keyframes::toTransform(m);
  return TUtils::PreciseTransform(t.m, TUtils::PreciseVector(double(m[3][0]), double(m[3][1]), double(m[3][2])));
}

// The result is true only when the plugin was really added. exportZovariSimNode relies on this to
// write the sample counts just for a simulator that is new to the shared shader.
bool appendZovariListEntry(TUtils::TeskPluginParameter* list, TeskPlugin* plugin) {
  if (!list || !plugin) return false;
  // Entries are compared by plugin pointer, so a simulator exported again under the same plugin is
  // recognised and not listed twice.
  for (int i = 0, n = list->getCount(0.0); i < n; i++)
    if (list->getObject(i, 0.0, nullptr) == plugin) return false;
  auto* settable = static_cast<TUtils::TeskSettableParamInterface*>(
      list->newInterface(TUtils::TeskSettableParamInterface::kInterfaceID));
  if (!settable) return false;
  settable->setObject(plugin, -1, 0.0);
  return true;
}

// Maps 1 to t, 2 to s, 3 to v and 10 to f. Everything else, numbers below 0 or above 10 included,
// gives 0, which tells the curve writers to use a fixed default curve.
char zovariChannelLetter(int selector) {
  static const char kLetters[11] = {0, 't', 's', 'v', 0, 0, 0, 0, 0, 0, 'f'};
  return selector >= 0 && selector <= 10 ? kLetters[selector] : 0;
}

// The name in the plugin and the name in the reader are separate arguments because they can
// differ, as with "etex" and "etxt". With no map, no translator or no translated texture the
// parameter is not written.
void exportZovariTexmapParam(ZovariParamReader* reader, TeskPlugin* plugin, const char* paramName,
                             const MCHAR* readerName, TimeValue t, NodeUpdateFlags flags) {
  Texmap* map = reader->readTexmap(readerName, now(t), 0);
  if (!map || !FluidTranslators::texmap) return;
  if (TeskPlugin* tex = FluidTranslators::texmap(t, map, flags)) addPlugin(plugin, paramName, tex);
}

namespace {

// A curve's three lists in the registry: positions, values (colours or numbers) and
// interpolations, filled point by point and attached to the plugin together.
template <class Values>
struct CurveLists {
  // The three lists run in parallel: entry i of each describes point i, so they must keep equal
  // lengths.
  TUtils::DefFloatListParam* positions;
  Values* values;
  TUtils::DefIntListParam* interps;

  // The lists are registered before they have any entries. They belong to the plugin only after
  // attach.
  CurveLists(const char* positionsName, const char* valuesName, const char* interpolationsName)
      : positions(registered(new TUtils::DefFloatListParam(positionsName, 0))),
        values(registered(new Values(valuesName, 0))),
        interps(registered(new TUtils::DefIntListParam(interpolationsName, 0))) {}
  template <class P>
  static P* registered(P* list) {
    // The pointer handed back by the registry is the one to keep using, so later writes reach the
    // registered list.
    return static_cast<P*>(ParamRegistry::add(list));
  }
  // Has to run before set, which writes to existing indices and does not extend the lists.
  void resize(int n) {
    positions->setCount(n, 0.0);
    values->setCount(n, 0.0);
    interps->setCount(n, 0.0);
  }
  // Point i: its position, value and interpolation.
  void set(int i, float position, const TUtils::Color& value, int interp) {
    // This overload needs a colour list as Values, the other one a number list. A template member
    // is compiled only when used, so each curve type needs just its own.
    positions->setFloat(position, i, 0.0);
    values->setColor(value, i, 0.0);
    interps->setInt(interp, i, 0.0);
  }
  void set(int i, float position, float value, int interp) {
    positions->setFloat(position, i, 0.0);
    values->setFloat(value, i, 0.0);
    interps->setInt(interp, i, 0.0);
  }
  // Called after the points are filled in, on each of the three ways through a curve writer, so
  // the plugin gets the lists even when they are empty.
  void attach(TeskPlugin* plugin) {
    plugin->setParameter(positions);
    plugin->setParameter(values);
    plugin->setParameter(interps);
  }
};

// The names of a curve stored under paths (version 24 on): stem with each list's suffix.
struct CurvePaths {
  // The longest names built here, such as "epower_f.epower_f_p", have 19 characters, well within
  // 80. A longer stem would be cut off and then name something else in the reader.
  char positions[80], values[80], interps[80];
  CurvePaths(const char* stem, const char* p, const char* v, const char* i) {
    std::snprintf(positions, sizeof positions, "%s%s", stem, p);
    std::snprintf(values, sizeof values, "%s%s", stem, v);
    std::snprintf(interps, sizeof interps, "%s%s", stem, i);
  }
};

}  // namespace

// The selector chooses the grid channel that drives the colour. It leads to one of three sources:
// a fixed ramp when it has no letter, two arrays named by letter before version 24, and three
// path-named arrays from then on.
void exportZovariColorCurve(ZovariSimInterface* sim, TeskPlugin* plugin, const MCHAR* baseName, int selector,
                            const char* positionsName, const char* colorsName, const char* interpolationsName,
                            TimeValue t) {
  ZovariParamReader* r = sim->getParamReader();
  CurveLists<TUtils::DefColorListParam> lists(positionsName, colorsName, interpolationsName);
  const char letter = zovariChannelLetter(selector);
  if (!letter) {
    // Default ramp for a selector without a letter: black at 0 and white at 1. Nothing is read
    // from the object.
    lists.resize(2);
    lists.set(0, 0.0f, TUtils::Color(0.0f, 0.0f, 0.0f), 1);
    lists.set(1, 1.0f, TUtils::Color(1.0f, 1.0f, 1.0f), 1);
  } else if (zovariVersion(r) < kPathCurveVersion) {
    // For base name "ecolor" and selector 1 the arrays are "ecolorx_t" with the positions and
    // "ecolory_t" with the colours.
    const std::string base = MSTR(baseName).ToUTF8();
    char xName[256], yName[256];
    std::snprintf(xName, sizeof xName, "%sx_%c", base.c_str(), letter);
    std::snprintf(yName, sizeof yName, "%sy_%c", base.c_str(), letter);
    const MSTR x = MSTR::FromUTF8(xName), y = MSTR::FromUTF8(yName);
    // The number of points comes from the position array alone. The colours are read at the same
    // indices.
    const int n = sanedCount(r->readCount(x.data()), xName);
    lists.resize(n);
    for (int i = 0; i < n; i++) {
      const Color c = r->readColor(y.data(), now(t), i);
      // This layout is read without an interpolation per point, so every point gets 3.
      lists.set(i, r->readFloat(x.data(), now(t), i), TUtils::Color(c.r, c.g, c.b), 3);
    }
  } else {
    // Only the first letter of the base name counts here: "ecolor" gives e, while "dcolor", any
    // other name and null give d.
    const char kind = baseName && baseName[0] == u'e' ? 'e' : 'd';
    char stem[64];
    // For kind d and letter s the stem is "dcolor_s.dcolor_s", and the positions are then read
    // from "dcolor_s.dcolor_sp".
    std::snprintf(stem, sizeof stem, "%ccolor_%c.%ccolor_%c", kind, letter, kind, letter);
    const CurvePaths names(stem, "p", "c", "i");
    const int n = sanedCount(r->readCount(names.positions), names.positions);
    lists.resize(n);
    for (int i = 0; i < n; i++) {
      const Color c = r->readColor(names.values, now(t), i);
      lists.set(i, r->readFloat(names.positions, now(t), i), TUtils::Color(c.r, c.g, c.b),
                r->readInt(names.interps, now(t), i));
    }
  }
  lists.attach(plugin);
}

// Same three cases as the colour curve, but the values are numbers and the older layout keeps a
// whole point in one array.
void exportZovariFloatCurve(ZovariSimInterface* sim, TeskPlugin* plugin, const MCHAR* baseName, int selector,
                            const char* positionsName, const char* valuesName, const char* interpolationsName,
                            TimeValue t) {
  ZovariParamReader* r = sim->getParamReader();
  CurveLists<TUtils::DefFloatListParam> lists(positionsName, valuesName, interpolationsName);
  const char letter = zovariChannelLetter(selector);
  if (!letter) {
    lists.resize(3);
    // Default for a selector without a letter: points at 1, 2 and 3, each with value 2, which
    // makes a flat curve.
    for (int i = 0; i < 3; i++) lists.set(i, float(i + 1), 2.0f, 3);
  } else if (zovariVersion(r) < kPathCurveVersion) {
    char name[256];
    std::snprintf(name, sizeof name, "%s_%c", MSTR(baseName).ToUTF8().c_str(), letter);
    const MSTR w = MSTR::FromUTF8(name);
    const int n = sanedCount(r->readCount(w.data()), name);
    lists.resize(n);
    for (int i = 0; i < n; i++) {
      // Before version 24 a point is stored as a colour: r is its position and g its value. The
      // third component is not used.
      const Color c = r->readColor(w.data(), now(t), i);
      lists.set(i, c.r, c.g, 3);
    }
  } else {
    // Base name "epower" gives e. "transp" gives t, so with selector 2 its stem is
    // "tpower_s.tpower_s" and not a name that contains "transp".
    const char kind = baseName && baseName[0] == u'e' ? 'e' : 't';
    char stem[64];
    std::snprintf(stem, sizeof stem, "%cpower_%c.%cpower_%c", kind, letter, kind, letter);
    const CurvePaths names(stem, "_p", "_v", "_i");
    const int n = sanedCount(r->readCount(names.positions), names.positions);
    lists.resize(n);
    for (int i = 0; i < n; i++)
      lists.set(i, r->readFloat(names.positions, now(t), i), r->readFloat(names.values, now(t), i),
                r->readInt(names.interps, now(t), i));
  }
  lists.attach(plugin);
}

// The render switches of the host node are written on the simulator plugin itself, as 0 or 1,
// together with three multipliers.
void exportZovariVisibility(TeskPlugin* plugin, INode* node) {
  bool reflections, refractions, gi, camera, shadows, genGi, recGi, genCaust, recCaust;
  float genGiMult, recGiMult, caustMult;
  // The results come back by reference in this fixed order, with the two GI multipliers between
  // the GI and the caustics switches. Two swapped switches would still compile, so check the order
  // when changing the call.
  readObjectRenderProperties(node, reflections, refractions, gi, camera, shadows, genGi, recGi, genGiMult, recGiMult,
                             genCaust, recCaust, caustMult);
  addInt(plugin, "camera_visibility", camera ? 1 : 0);
  addInt(plugin, "reflections_visibility", reflections ? 1 : 0);
  addInt(plugin, "refractions_visibility", refractions ? 1 : 0);
  addInt(plugin, "shadows_visibility", shadows ? 1 : 0);
  addInt(plugin, "gi_visibility", gi ? 1 : 0);
  addInt(plugin, "generate_gi", genGi ? 1 : 0);
  addInt(plugin, "receive_gi", recGi ? 1 : 0);
  addInt(plugin, "generate_caust", genCaust ? 1 : 0);
  addInt(plugin, "receive_caust", recCaust ? 1 : 0);
  addFloat(plugin, "gen_gi_mult", genGiMult);
  addFloat(plugin, "rec_gi_mult", recGiMult);
  addFloat(plugin, "caust_mult", caustMult);
}

// exportZovariSim calls this before it writes its own parameters, since the simulator plugin
// refers to the cache. The plugin is named after the node, with "_cache" added.
TeskPlugin* exportZovariCache(ZovariSimInterface* sim, const char* baseName, TimeValue t, NodeUpdateFlags flags) {
  MSTR path;
  sim->getCachePath(path, 1);
  ZovariParamReader* r = sim->getParamReader();
  std::string name = std::string(baseName ? baseName : "") + "_cache";
  bool existed = false;
  const bool replace = (flags.nodeFlags & NodeUpdateFlags::kReplace) != 0;
  TeskPlugin* cache = newZovariPlugin(r, name.c_str(), "ZovariFDCache", &existed, replace);
  // A cache that already exists is returned untouched unless replacing was asked for, so changed
  // settings reach it only with the replace flag.
  if (!cache || (existed && !replace)) return cache;
  // An empty or null path becomes an empty string here and is then passed on as null, not as "".
  const std::string utf8 = path.data() && path.data()[0] ? path.ToUTF8() : std::string();
  add(cache, new TUtils::DefStringParam("cache_path", utf8.empty() ? nullptr : utf8.c_str(), 0));
  const int animMode = readInt(r, u"animmode");
  addInt(cache, "anim_mode", animMode);
  intParam(cache, r, "loop_overlap", u"loopjnt");
  intParam(cache, r, "blend_method", u"frmblend");
  intParam(cache, r, "read_offset", u"inpoffset");
  intParam(cache, r, "play_at", u"playat");
  intParam(cache, r, "max_length", u"inplength");
  // Stored as the single value at the export time. The simulator plugin gets the same setting
  // through animParam.
  addFloat(cache, "play_speed", r->readFloat(u"play_speed", now(t), 0));
  animParam(cache, r, "t2f", u"t2f");
  addInt(cache, "TPF", GetTicksPerFrame());
  addInt(cache, "flip_yz", 0);
  intParam(cache, r, "load_nearest", u"loadnearest");
  // Not read from the object but derived: 1 only when the animation mode is 1.
  addInt(cache, "uset2f", animMode == 1 ? 1 : 0);
  {
    ZovString s = r->readString("usrchmap", 0.0, 0);
    TUtils::CharString text(s.c_str());
    add(cache, new TUtils::DefStringParam("usrchmap", text.ptr(), 0));
  }
  addInt(cache, "load_flags", sim->getLoadFlag() != 0 ? 1 : 0);
  // Starts at zero because the table fills only some of the 32 entries. The rows are threshold,
  // similarity and randomize, in the order of listNames below.
  float lists[3][kSmoothListSize] = {};
  int mask = 0;
  for (const SmoothChannel& c : kSmoothChannels) {
    const bool on = readInt(r, c.enable) != 0;
    const Color s = r->readColor(c.settings, 0.0, 0);
    // The settings are copied even when the channel is switched off. The mask alone tells which
    // channels are on.
    for (int i = c.first; i <= c.last; i++) {
      lists[0][i] = s.r;
      lists[1][i] = s.g;
      lists[2][i] = s.b;
    }
    if (on) mask |= c.mask;
  }
  // With only velocity and fuel switched on this is 0x70 | 0x400 = 0x470.
  addInt(cache, "smooth_mask", mask);
  const char* listNames[3] = {"smooth_threshold", "smooth_similarity", "smooth_randomize"};
  for (int l = 0; l < 3; l++) {
    auto* list = add(cache, new TUtils::DefFloatListParam(listNames[l], 0));
    // The list needs its full length first, because setFloat below writes by index.
    list->setCount(kSmoothListSize, 0.0);
    for (int i = 0; i < kSmoothListSize; i++) list->setFloat(lists[l][i], i, 0.0);
  }
  return cache;
}

// Creates or finds the simulator plugin, has the cache exported, then copies the settings, curves,
// textures, gizmo and visibility onto it. The channel selectors earg, darg and targ are each
// written as a parameter and also choose which stored curve is read.
TeskPlugin* exportZovariSim(ZovariSimInterface* sim, INode* node, const char* baseName, View* view, TimeValue t,
                            NodeUpdateFlags flags, bool* existed) {
  bool localExisted = false;
  bool& ex = existed ? *existed : localExisted;
  const std::string name = std::string(baseName ? baseName : "") + "_sim";
  ZovariParamReader* r = sim->getParamReader();
  const bool replace = (flags.nodeFlags & NodeUpdateFlags::kReplace) != 0;
  TeskPlugin* p = newZovariPlugin(r, name.c_str(), "ZovariFDSim", &ex, replace);
  // Without the replace flag an existing plugin is returned as it is, and its cache is not visited
  // either.
  if (!p || (ex && !replace)) return p;
  TeskPlugin* cache = exportZovariCache(sim, baseName, t, flags);
  if (!cache) return p;
  const int version = zovariVersion(r);

  addPlugin(p, "cache", cache);
  animParam(p, r, "play_speed", u"play_speed");
  addFloat(p, "frame_duration", float(double(GetTicksPerFrame()) / kTicksPerSecond));
  // The node's transform is taken before world space modifiers. The gizmo further down uses the
  // one after them.
  add(p, new TUtils::DefTransformParam("node_transform", zovariTransform(node->GetObjTMBeforeWSM(t)), 0));
  const int rendMode = readInt(r, u"rendMode");
  if (version >= kRendModeVersion) addInt(p, "rendMode", rendMode);
  flagParam(p, r, "jitter", u"jitter");
  intParam(p, r, "rendstep", u"rendstep");
  intParam(p, r, "rendshadstep", u"rendshadstep");
  animParam(p, r, "velocity_mult", u"mbmult");
  animParam(p, r, "softb", u"softb");
  intParam(p, r, "sampler", u"sampler");
  addInt(p, "wrapx", 0);
  addInt(p, "wrapy", 0);
  addInt(p, "wrapz", 0);
  animParam(p, r, "surflevel", u"surflevel");
  intParam(p, r, "sarg", u"sarg");
  // Read at the export time, unlike the settings that go through flagParam, which are read at time
  // 0.
  addInt(p, "solidbelow", r->readInt(u"solidbelow", now(t), 0) != 0 ? 1 : 0);
  exportZovariTexmapParam(r, p, "stex", u"stex", t, flags);
  flagParam(p, r, "heathaze", u"heathaze");
  animParam(p, r, "hhfactor", u"hhfactor");
  flagParam(p, r, "rendsolid", u"rendsolid");
  flagParam(p, r, "usebias", u"usebias");
  animParam(p, r, "bias", u"bias");
  flagParam(p, r, "mbself", u"mbself");
  addFloat(p, "gamma_mult", r->readFloat(u"gamma_mult", 0.0, 0));
  intParam(p, r, "mbsmooth", u"mbsmooth");
  const int earg = readInt(r, u"earg");
  addInt(p, "earg", earg);
  exportZovariTexmapParam(r, p, "etex", u"etxt", t, flags);
  flagParam(p, r, "mod_e", u"mod_e");
  exportZovariColorCurve(sim, p, u"ecolor", earg, "ecolor_positions", "ecolor_colors", "ecolor_interpolations", t);
  exportZovariFloatCurve(sim, p, u"epower", earg, "elum_positions", "elum_values", "elum_interpolations", t);
  addFloat(p, "emult", r->readFloat(u"emult", 0.0, 0));
  animParam(p, r, "blackbody", u"blackbody");
  // Fire opacity matters here only in render modes 0 and 1 and with a fire source chosen. The mode
  // is not written to the plugin; it only leads to a warning.
  if ((rendMode == 0 || rendMode == 1) && earg != 0) {
    const int opacity = readInt(r, u"fire_opacity_mode");
    // The flag is taken by reference, so setting it changes the file-level variable and the
    // message stays silent for later simulators until resetZovariWarnings runs.
    auto warn = [](bool& warned, const char* text) {
      if (warned) return;
      if (FluidTranslators::warnUnsupported)
        FluidTranslators::warnUnsupported(text);
      else
        logWarning(std::string("Unsupported: ") + text);
      warned = true;
    };
    if (opacity == 1) warn(warnedFullOpacity, "'Full Opacity' in ZovariFD. Will use 'Smoke Opacity' instead.");
    if (opacity == 2) warn(warnedOwnOpacity, "'Own Opacity' in ZovariFD. Will use 'Smoke Opacity' instead.");
  }
  intParam(p, r, "al_enable", u"al_enable");
  intParam(p, r, "lights", u"lights");
  animParam(p, r, "lightsmult", u"lightsmult");
  animParam(p, r, "radmult", u"radmult");
  animParam(p, r, "lightscut", u"al_cutoff");
  intParam(p, r, "selfshadow", u"selfshadow");
  flagParam(p, r, "persistlights", u"persistlights");
  intParam(p, r, "al_placing", u"al_placing");
  addInt(p, "al_sampling", 1);
  intParam(p, r, "al_subdivs", u"subdivs");
  intParam(p, r, "al_csubdivs", u"csubdivs");
  intParam(p, r, "al_decay", u"al_decay");
  const int darg = readInt(r, u"darg");
  addInt(p, "darg", darg);
  exportZovariTexmapParam(r, p, "dtex", u"dtxt", t, flags);
  flagParam(p, r, "mod_d", u"mod_d");
  exportZovariColorCurve(sim, p, u"dcolor", darg, "dcolor_positions", "dcolor_colors", "dcolor_interpolations", t);
  {
    const Color c = r->readColor(u"simple_color", 0.0, 0);
    // The reader gives three components, so alpha is fixed at 1.
    add(p, new TUtils::DefAColorParam("simple_color", TUtils::AColor(c.r, c.g, c.b, 1.0f), 0));
  }
  flagParam(p, r, "pmbounces", u"pmbounces");
  flagParam(p, r, "lightcache", u"lightcache");
  animParam(p, r, "lightcachesr", u"subred");
  intParam(p, r, "noscatter", u"noscatter");
  addInt(p, "bounces", 10);
  animParam(p, r, "difMult", u"difmul");
  animParam(p, r, "transfown", u"transfown");
  animParam(p, r, "transfext", u"transfext");
  animParam(p, r, "shad_strength", u"shad_strength");
  const int targ = readInt(r, u"targ");
  addInt(p, "targ", targ);
  exportZovariTexmapParam(r, p, "ttex", u"ttxt", t, flags);
  flagParam(p, r, "mod_t", u"mod_t");
  exportZovariFloatCurve(sim, p, u"transp", targ, "transp_positions", "transp_values", "transp_interpolations", t);
  intParam(p, r, "transpmode", u"transpmode");
  animParam(p, r, "smoketransp", u"smoketransp");
  flagParam(p, r, "alphaunitscale", u"alphaunitscale");
  addFloat(p, "basedensityscale", r->readFloat(u"basedensityscale", 0.0, 0));
  flagParam(p, r, "optvolpass", u"optvolpass");
  animParam(p, r, "stoptransp", u"stoptransp");
  animParam(p, r, "skiptransp", u"skiptransp");
  flagParam(p, r, "displacement", u"displacement");
  animParam(p, r, "displmul", u"displmul");
  animParam(p, r, "displfade", u"displfade");
  flagParam(p, r, "fadebyvel", u"fadebyvel");
  intParam(p, r, "displ2d", u"displ2d");
  exportZovariTexmapParam(r, p, "displ2", u"displ2", t, flags);
  addInt(p, "render", 1);
  flagParam(p, r, "mesher", u"mesher");
  // Written only while a current renderer is set. The time is asked for with the same load flag,
  // reduced to true or false, that the cache stores as "load_flags".
  if (SceneExportState::currentRenderer) addInt(p, "contentTime", sim->getContentTime(now(t), sim->getLoadFlag() != 0));
  intParam(p, r, "smoothmesh", u"smoothmesh");
  flagParam(p, r, "useprt", u"useprt");
  animParam(p, r, "prtsz", u"prtsz");
  flagParam(p, r, "ocean", u"ocean");
  animParam(p, r, "oceanlevel", u"oceanlevel");

  // The gizmo is optional. Its switches are written only once its geometry has been exported, so
  // "usegizmo" is not set here without a "gizmo" to go with it.
  if (INode* gizmo = r->readNode(u"gizmo", 0.0, 0)) {
    const ObjectState& os = gizmo->EvalWorldState(t, TRUE);
    if (Object* object = os.obj) {
      UniqueNameKey key;
      key.baseName = "mesh";
      // The name is requested for the evaluated object and not for the gizmo node, with "mesh" as
      // its base.
      key.objects.append(object);
      const char* geomName = UniqueNameRegistry::global().getName(key);
      NodeUpdateFlags copy = flags;
      if (TeskPlugin* geom = exportGeometry(gizmo, object, geomName, view, t, nullptr, &copy, nullptr, 0, 0, nullptr)) {
        flagParam(p, r, "usegizmo", u"usegizmo");
        addPlugin(p, "gizmo", geom);
        flagParam(p, r, "invgizmo", u"invgizmo");
        add(p, new TUtils::DefTransformParam("gizmo_transform", zovariTransform(gizmo->GetObjTMAfterWSM(t)), 0));
      }
    }
  }
  exportZovariVisibility(p, node);
  return p;
}
