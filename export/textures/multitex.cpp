// The multi-texture translator.
#include "export/textures/multitex.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "export/textures/texbuilders.h"
#include "export/textures/texparams.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/paramblock2.h"
#include "plugins/listparams.h"
#include "plugins/paramregistry.h"

using TUtils::TeskPlugin;
using namespace texparams;

namespace {

// Builds one "TexMulti" plugin from a map's parameter block: the mode and the default texture come
// first, then the slot tables are filtered into two parallel lists that are attached at the end. A
// plugin already present under the name is returned before any of this, so its lists are not built
// again. A failed host read inside the slot loop costs that slot alone and is gathered for a
// single warning after the loop. Nested maps are translated through the texture dispatcher on a
// working copy of the context.
const Class_ID kMultiTexClass(0x6caa340d, 0x6e0214f5);

// Block 0; the slot values are tables indexed by slot.
enum : ParamID {
  kMode = 0,
  kDefaultColor = 1,
  kDefaultMap = 2,
  kDefaultMapOn = 3,
  kDefaultAmount = 4,
  kSlotUsed = 105,
  kSlotId = 106,
  kSlotColor = 107,
  kSlotMap = 108,
  kSlotMapOn = 109,
  kSlotAmount = 110,
  kCombine = 111,
};

// In mode 0 the ids the host counts from 1 are counted from 0.
constexpr int kModeFromOne = 0;
// Compared after the percentage is scaled by 0.01, so a default map mixed in at less than about
// 0.0001 percent counts as absent.
constexpr float kAmountEpsilon = 1e-6f;

// The slot tables that must have an entry for every slot of the id table.
constexpr ParamID kSlotTables[] = {kSlotUsed, kSlotColor, kSlotMap, kSlotMapOn, kSlotAmount};

// Slots the host could not read, reported once per map.
struct SlotFailures {
  int count = 0;
  int first = -1;
  std::string message;
  // Later failures only raise the count; the warning shows the first slot and its message. The
  // text is copied because the exception that owns it is gone by the time the warning is written.
  void add(int slot, const char* what) {
    if (count++ == 0) {
      first = slot;
      message = what ? what : "";
    }
  }
};

}  // namespace

TeskPlugin* exportTexMulti(TexExportContext* ctx) {
  // Every sub-texture and combination goes through this copy; the dispatcher writes each
  // sub-map's name into it, so the multi-texture's own name is put back before a combination.
  TexExportContext copy = *ctx;
  IParamBlock2* pb = ctx->texmap->GetParamBlock(0);
  if (!pb) return nullptr;
  bool existed = false;
  TeskPlugin* multi = newTexPlugin(ctx->pluginName, "TexMulti", existed, ctx->flags);
  if (!multi || existed) return multi;
  const char* const ownName = ctx->pluginName;
  const std::string mapName = texmapName(ctx->texmap);
  const TimeValue t = ctx->time;

  const int mode = pb->GetInt(kMode, t);
  setInt(multi, "mode", mode);

  const Color defaultColor = pb->GetColor(kDefaultColor, t);
  Texmap* defaultMap = pb->GetTexmap(kDefaultMap, t);
  const int defaultOn = pb->GetInt(kDefaultMapOn, t);
  const float defaultAmount = pb->GetFloat(kDefaultAmount, t) * 0.01f;
  const int combine = pb->GetInt(kCombine, t);
  // With combine off, a default map replaces the colour outright, and neither its switch nor its
  // amount is looked at. With combine on it is mixed with the colour, 50 in the block giving an
  // amount of 0.5, and a map that is off or near zero leaves the plain colour.
  if (!combine && defaultMap) {
    copy.texmap = defaultMap;
    setPlugin(multi, "default_texture", exportTexmapDispatch(&copy));
  } else if (defaultMap && defaultOn && std::fabs(defaultAmount) >= kAmountEpsilon) {
    copy.texmap = defaultMap;
    copy.pluginName = ownName;
    if (TeskPlugin* combined = makeCombinedColorTex(&copy, defaultColor, defaultOn, defaultAmount, "default", 0))
      setPlugin(multi, "default_texture", combined);
  } else {
    setColor(multi, "default_texture", defaultColor);
  }

  auto* idList = ParamRegistry::add(new TUtils::DefIntListParam("ids_list", 0));
  auto* textureList = ParamRegistry::add(new TUtils::DefPluginListParam("textures_list", 0));

  int slots = 0;
  // The length of the id table is the number of slots. If it cannot be read, slots stays 0 and the
  // loop below has nothing to do.
  try {
    slots = pb->Count(kSlotId);
  } catch (const MaxSDK::Util::MaxException& e) {
    logExportWarning("Multi-texture %s: its slots could not be read (%s); it has none", mapName.c_str(), e.what());
  }
  int shortest = slots;
  // With 10 ids and 8 colours shortest becomes 8 and one warning is written, but the loop below
  // still visits all 10 slots.
  for (ParamID table : kSlotTables)
    if (pb->Count(table) < shortest) shortest = pb->Count(table);
  if (shortest < slots)
    logExportWarning("Multi-texture %s has %d slots but some slot values only for %d; the missing values count as 0",
                     mapName.c_str(), slots, shortest);

  std::vector<int> ids;
  std::vector<TeskPlugin*> textures;
  ids.reserve(static_cast<size_t>(slots));
  textures.reserve(static_cast<size_t>(slots));
  SlotFailures failures;
  for (int i = 0; i < slots; i++) {
    // A host read that fails drops its slot alone; other failures are not the host's and go on.
    try {
      if (!pb->GetInt(kSlotUsed, t, i)) continue;
      // In mode 0 a stored id of 5 becomes 4; in the other modes it passes unchanged.
      const int id = pb->GetInt(kSlotId, t, i) - (mode == kModeFromOne ? 1 : 0);
      const Color color = pb->GetColor(kSlotColor, t, i);
      Texmap* map = pb->GetTexmap(kSlotMap, t, i);
      const int mapOn = pb->GetInt(kSlotMapOn, t, i);
      const float amount = pb->GetFloat(kSlotAmount, t, i) * 0.01f;
      char suffix[32];
      // Numbered by table index, not by list position: if slot 1 is unused, slots 0 and 2 still
      // get "subtex0" and "subtex2".
      std::snprintf(suffix, sizeof suffix, "subtex%i", i);
      copy.texmap = map;
      TeskPlugin* result = nullptr;
      // A slot without a map takes the combiner too, because the list holds plugins and a bare
      // colour cannot be entered in it.
      if (!combine && map) {
        result = exportTexmapDispatch(&copy);
      } else {
        copy.pluginName = ownName;
        result = makeCombinedColorTex(&copy, color, mapOn, amount, suffix, 0);
      }
      // Both vectors grow together, and only once a plugin exists, so an id and its texture share
      // an index and a dropped slot leaves no gap.
      if (!result) continue;
      ids.push_back(id);
      textures.push_back(result);
    } catch (const MaxSDK::Util::MaxException& e) {
      failures.add(i, e.what());
    }
  }
  if (failures.count)
    logExportWarning("Multi-texture %s: %d slot(s) could not be read and were left out (first slot %d: %s)",
                     mapName.c_str(), failures.count, failures.first, failures.message.c_str());

  const int n = static_cast<int>(ids.size());
  idList->setCount(n, 0.0);
  textureList->setCount(n, 0.0);
  for (int i = 0; i < n; i++) {
    idList->setInt(ids[static_cast<size_t>(i)], i, 0.0);
    textureList->setObject(textures[static_cast<size_t>(i)], i, 0.0);
  }
  multi->setParameter(idList);
  multi->setParameter(textureList);
  return multi;
}

void registerMultiTexTranslator() { registerTexmapTranslator(kMultiTexClass, exportTexMulti); }
