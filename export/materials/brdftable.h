// Table-driven BRDF translators: a material class whose settings are one parameter block
// becomes one plugin whose parameters are listed in a table, each row naming the plugin
// parameter, the host ParamIDs it comes from and the rule that converts them. The rules that
// several classes share (plain values, colour and float slots) are here; a class adds its own
// few rules as row functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "export/scene/exportstate.h"
#include "platform/maxsdk/geom.h"
#include "platform/maxsdk/maxtypes.h"

class IParamBlock2;
class Mtl;
class Texmap;

namespace TUtils {
class TeskPlugin;
class TeskPluginParameter;
}  // namespace TUtils

// What one translation reads: the export time, the material, its block, the plugin name N
// (the dispatcher's BRDF name) and a copy of the flags.
struct BrdfTableContext {
  TimeValue time = 0;
  Mtl* material = nullptr;
  IParamBlock2* block = nullptr;  // may be null: every value then reads as 0
  const char* name = nullptr;
  NodeUpdateFlags flags;
};

// The parameters one row makes, in attach order (a group makes up to three).
struct BrdfRowParams {
  static constexpr int kMax = 3;
  TUtils::TeskPluginParameter* params[kMax] = {nullptr, nullptr, nullptr};
  int count = 0;
  void add(TUtils::TeskPluginParameter* p) {
    if (p && count < kMax) params[count++] = p;
  }
};

struct BrdfRow;
// A class's own rule: adds the row's parameters to out (none leaves them unset).
using BrdfRowFn = void (*)(const BrdfTableContext& ctx, const BrdfRow& row, BrdfRowParams& out);

enum class BrdfRowKind : uint8_t {
  kInt,        // the host int
  kIntAsFlag,  // the host int as 1 when non-zero, else 0
  kFloat,      // the host float
  kColor,      // the host colour
  // The host int read with validity, set only when the block has the parameter.
  kOptionalInt,
  // A slot: the map at map, its switch at map + 1, its amount (percent) at map + 2. Taken when
  // the switch is on, amount x 0.01 is above 0 and the map (read at time 0) is present; then
  // the combination of the constant and the map's texture ("TexCombineColor" or
  // "TexCombineFloat" N + suffix + "_combine", the float one clamped), else the constant.
  // A taken map that gives no texture is reported; the colour slot then refers to the
  // combiner's constant "TexAColor", the float slot holds its constant. The constant is the
  // host value, or the row's constant without a value ParamID.
  kColorSlot,
  kFloatSlot,
  kCustom,  // the row's function
};

struct BrdfRow {
  const char* name;  // the plugin parameter (the first of a group); a literal
  BrdfRowKind kind;
  ParamID value = -1;            // the host value, -1 for none
  ParamID map = -1;              // a slot's map; its switch and amount follow it
  ParamID on = -1;               // a switch that does not follow its map
  const char* suffix = nullptr;  // a slot's sub-plugin suffix
  float constant = 0.0f;         // a slot's value when it has no host value
  BrdfRowFn custom = nullptr;    // kCustom
  const char* names[2] = {};     // the other parameters of a group, or a rule's own name
  int pass = 0;                  // rows of pass 0 make their parameters first, then pass 1
};

// Rows as the tables of the classes write them: a plugin parameter NAME from host value V, a
// slot's map at M; a slot's suffix is "_" + NAME.
#define TK_BRDF_INT(NAME, V) \
  { .name = NAME, .kind = BrdfRowKind::kInt, .value = V }
#define TK_BRDF_FLOAT(NAME, V) \
  { .name = NAME, .kind = BrdfRowKind::kFloat, .value = V }
#define TK_BRDF_COLOR(NAME, V) \
  { .name = NAME, .kind = BrdfRowKind::kColor, .value = V }
#define TK_BRDF_COLOR_SLOT(NAME, V, M) \
  { .name = NAME, .kind = BrdfRowKind::kColorSlot, .value = V, .map = M, .suffix = "_" NAME }
#define TK_BRDF_FLOAT_SLOT(NAME, V, M) \
  { .name = NAME, .kind = BrdfRowKind::kFloatSlot, .value = V, .map = M, .suffix = "_" NAME }

// One material class: the plugin type it becomes and its rows in attach order.
struct BrdfTable {
  const char* pluginType;
  const BrdfRow* rows;
  int count;
};

template <size_t N>
constexpr BrdfTable makeBrdfTable(const char* pluginType, const BrdfRow (&rows)[N]) {
  return BrdfTable{pluginType, rows, static_cast<int>(N)};
}

// The context of one translation: block 0 of the material (by ID), the name and the flags.
BrdfTableContext brdfTableContext(TimeValue t, Mtl* mtl, const char* name, const NodeUpdateFlags* flags);

// Creates N of the table's type (replace from the flags); existed tells whether it was there.
TUtils::TeskPlugin* newTablePlugin(const BrdfTable& table, const BrdfTableContext& ctx, bool& existed);
// Makes the rows' parameters (their sub-plugins too), pass 0 first then pass 1, each pass in
// table order, and attaches them to plugin in table order, each entered in the registry.
void setTableParams(const BrdfTable& table, const BrdfTableContext& ctx, TUtils::TeskPlugin* plugin);
// The translation the classes share: creates the plugin and, when it is new, sets the rows.
// Null when no plugin was made.
TUtils::TeskPlugin* exportTableBrdf(const BrdfTable& table, const BrdfTableContext& ctx);

// ---- Pieces for the classes' own rules ----

// Reads of a block that may be missing (0 without a block).
int tableInt(const BrdfTableContext& ctx, ParamID id, TimeValue t);
float tableFloat(const BrdfTableContext& ctx, ParamID id, TimeValue t);
Color tableColor(const BrdfTableContext& ctx, ParamID id, TimeValue t);
Texmap* tableMap(const BrdfTableContext& ctx, ParamID id, TimeValue t);

// New parameters named name (a literal, not copied).
TUtils::TeskPluginParameter* intParam(const char* name, int v);
TUtils::TeskPluginParameter* floatParam(const char* name, float v);
TUtils::TeskPluginParameter* colorParam(const char* name, const Color& v);
TUtils::TeskPluginParameter* pluginParam(const char* name, TUtils::TeskPlugin* target, const char* output = nullptr);

// The parameter of a colour slot (map at row.map) over constant: a reference to the
// combination when the slot is taken, else the constant.
TUtils::TeskPluginParameter* colorSlotParam(const BrdfTableContext& ctx, const BrdfRow& row, const Color& constant);

// Logs that the map of a taken slot gave no texture, so that the value named param is
// exported without it.
void warnMapWithoutTexture(const BrdfTableContext& ctx, Texmap* map, const char* param);

// The texture of a bump slot (map, switch at map + 1, amount at map + 2, all read at time 0)
// through the dispatcher as a bump request (a normal map answers with a bump chain), and the
// "BRDFBump" N + suffix that wraps brdf with it; brdf when the bump is not taken (no map, the
// switch off, |amount x 0.01| not above 1e-6) or its map gives no texture.
TUtils::TeskPlugin* wrapTableBump(const BrdfTableContext& ctx, TUtils::TeskPlugin* brdf, ParamID map,
                                  const char* suffix);
