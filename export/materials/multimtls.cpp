// The multi-material and selector translators.
#include "export/materials/multimtls.h"

#include "export/materials/brdfdispatch.h"
#include "export/materials/mtlplugins.h"
#include "export/textures/texparams.h"
#include "platform/core/teskplugin.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/paramblock2.h"
#include "plugins/listparams.h"

using TUtils::TeskPlugin;

namespace {

namespace multi {
constexpr BlockID kBlock = 0;
constexpr ParamID kMaterials = 0;
constexpr ParamID kSwitches = 1;
// The numbering skips 2; these are block parameter numbers, not positions.
constexpr ParamID kIds = 3;
}  // namespace multi

namespace indexed {
constexpr ParamID kMaterials = 0;
constexpr ParamID kIdMode = 1;
}  // namespace indexed

namespace twoway {
constexpr ParamID kSelector = 1;
constexpr ParamID kFirst = 2;
constexpr ParamID kSecond = 3;
}  // namespace twoway

namespace indexselect {
constexpr ParamID kIndex = 0;
constexpr ParamID kMaterials = 1;
}  // namespace indexselect

// The two lists of a "MtlMulti", sized to n entries (at least 1), every entry null with ID 0
// until it is written: the int list leaves new entries undefined.
struct MultiLists {
  TUtils::DefPluginListParam* mtls;
  TUtils::DefIntListParam* ids;
  // Both lists are sized here once, and set() only overwrites entries. With n = 0 each still holds
  // one entry, a null material with ID 0, so the plugin never receives empty lists.
  explicit MultiLists(int n) : mtls(mtlplugins::newPluginList("mtls_list")), ids(mtlplugins::newIntList("ids_list")) {
    if (n < 1) n = 1;
    mtls->setCount(n, 0.0);
    ids->getValues().setCount(n, true);
    for (int k = 0; k < n; k++) ids->getValues().data()[k] = 0;
  }
  // k is not checked, so it must be below the count given to the constructor. Material and ID
  // share the index, which keeps the two lists parallel.
  void set(int k, TeskPlugin* mtl, int id) {
    mtls->setObject(mtl, k, 0.0);
    ids->getValues().data()[k] = id;
  }
  void attach(TeskPlugin* plugin) {
    attachTexParam(plugin, mtls);
    attachTexParam(plugin, ids);
  }
};

}  // namespace

// Only slots that are switched on reach the plugin, each with the ID the user gave it. When the
// plugin already exists the call returns before any sub-material is translated.
TeskPlugin* exportMtlMulti(TimeValue t, Mtl* mtl, const char* pluginName, NodeUpdateFlags* flags) {
  IParamBlock2* pb = mtl ? mtl->GetParamBlockByID(multi::kBlock) : nullptr;
  if (!pb || !flags) return nullptr;
  bool existed = false;
  TeskPlugin* plugin = mtlplugins::newMtlPlugin(pluginName, "MtlMulti", existed, *flags);
  if (!plugin || existed) return plugin;
  const int n = pb->Count(multi::kMaterials);
  // The lists need their size up front, hence a counting pass. Switches 1, 0, 1 with IDs 1, 2, 3
  // give on = 2, and the lists hold the first and third materials with IDs 1 and 3.
  int on = 0;
  for (int i = 0; i < n; i++)
    if (pb->GetInt(multi::kSwitches, t, i) != 0) on++;
  MultiLists lists(on);
  int k = 0;
  for (int i = 0; i < n; i++) {
    // This test must match the one in the counting pass, or k would run past the end of the lists.
    if (pb->GetInt(multi::kSwitches, t, i) == 0) continue;
    // A slot that is on but empty, or whose material fails, still takes an entry: null with its
    // own ID.
    lists.set(k++, mtlplugins::subMaterial(t, pb->GetMtl(multi::kMaterials, t, i), *flags),
              pb->GetInt(multi::kIds, t, i));
  }
  lists.attach(plugin);
  texparams::setInt(plugin, "wrap_id", 1);
  return plugin;
}

// Here the ID is the slot's zero-based position, so three slots get 0, 1 and 2. Empty slots are
// kept as null entries, since dropping one would shift the IDs after it.
TeskPlugin* exportMtlMultiIndexed(TimeValue t, Mtl* mtl, const char* pluginName, NodeUpdateFlags* flags) {
  IParamBlock2* pb = mtl ? mtl->GetParamBlock(0) : nullptr;
  if (!pb || !flags) return nullptr;
  const int mode = pb->GetInt(indexed::kIdMode, t);
  const int n = pb->Count(indexed::kMaterials);
  bool existed = false;
  TeskPlugin* plugin = mtlplugins::newMtlPlugin(pluginName, "MtlMulti", existed, *flags);
  if (!plugin || existed) return plugin;
  MultiLists lists(n);
  for (int i = 0; i < n; i++)
    lists.set(i, mtlplugins::subMaterial(t, pb->GetMtl(indexed::kMaterials, t, i), *flags), i);
  lists.attach(plugin);
  texparams::setInt(plugin, "mtlid_gen", mode);
  texparams::setInt(plugin, "wrap_id", 1);
  return plugin;
}

// Makes no plugin of its own, so the given name goes unused: the result is the chosen material's
// plugin under the name exportMaterial gives it.
TeskPlugin* exportSwitchMaterial(TimeValue t, Mtl* mtl, const char*, NodeUpdateFlags* flags) {
  IParamBlock2* pb = mtl ? mtl->GetParamBlock(0) : nullptr;
  if (!pb || !flags) return nullptr;
  // The selector is read at time 0, whatever the export time.
  const int selector = pb->GetInt(twoway::kSelector, 0);
  // Selector 0 takes the first material, any other value the second; unlike the selector, the slot
  // is read at t.
  Mtl* chosen = pb->GetMtl(selector == 0 ? twoway::kFirst : twoway::kSecond, t);
  return mtlplugins::subMaterial(t, chosen, *flags);
}

TeskPlugin* exportIndexSelectMaterial(TimeValue t, Mtl* mtl, const char*, NodeUpdateFlags* flags) {
  IParamBlock2* pb = mtl ? mtl->GetParamBlock(0) : nullptr;
  if (!pb || !flags) return nullptr;
  // The stored index counts from 1. With three materials, index 1 gives position 0, while 0 and 4
  // give -1 and 3, which the range test turns into null.
  const int position = pb->GetInt(indexselect::kIndex, t) - 1;
  if (position < 0 || position >= pb->Count(indexselect::kMaterials)) return nullptr;
  return mtlplugins::subMaterial(t, pb->GetMtl(indexselect::kMaterials, t, position), *flags);
}

// The two multi-materials build complete material plugins and go into the material table; the two
// selectors, which only pass on another material's plugin, are registered with the BRDF
// dispatcher.
void registerMultiMaterialTranslators() {
  registerMaterialTranslator(MtlClassIDs::multiMaterial(), exportMtlMulti);
  registerMaterialTranslator(MtlClassIDs::indexedMultiMaterial(), exportMtlMultiIndexed);
  registerBrdfTranslator(Class_ID(0x255, 0), exportSwitchMaterial);
  registerBrdfTranslator(Class_ID(0x9350465d, 0x60d9022e), exportIndexSelectMaterial);
}
