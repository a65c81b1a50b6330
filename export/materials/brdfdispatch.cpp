// The BRDF dispatcher: the BRDF name table, the translator tables by Class_ID and the
// dispatch that runs them.
#include "export/materials/brdfdispatch.h"

#include <map>
#include <vector>

#include "export/materials/mtlexport.h"
#include "platform/maxsdk/mtl.h"

using TUtils::CharString;
using TUtils::TeskPlugin;

namespace {

// A registered BRDF translator, in one of its two forms.
struct BrdfRow {
  // A stored row has exactly one of the two set: the register functions fill one, and setBrdfRow
  // erases instead of storing an empty row. exportBrdf relies on this when it calls plain without
  // a test.
  BrdfTranslatorFn plain = nullptr;
  BrdfNodeTranslatorFn withNode = nullptr;
};

// A static inside the function is built on first use, so registration works even from another
// file's static initialisation.
std::map<Class_ID, BrdfRow>& brdfRows() {
  static std::map<Class_ID, BrdfRow> rows;
  return rows;
}

std::map<Class_ID, MaterialTranslatorFn>& materialRows() {
  static std::map<Class_ID, MaterialTranslatorFn> rows;
  return rows;
}

// The classes that the material entry wraps in a shell around their BRDF.
const std::vector<Class_ID>& shellClasses() {
  // This list is independent of the translator tables: a class listed here may have no translator,
  // and registering one does not add its class here.
  static const std::vector<Class_ID> classes = {Class_ID(0x210, 0),
                                                Class_ID(0x250, 0),
                                                Class_ID(0x2, 0),
                                                Class_ID(0x3, 0),
                                                Class_ID(0x46ee536a, 0),
                                                Class_ID(0x70b05735, 0x4a163654),
                                                Class_ID(0x37bf3f2f, 0x7034695c),
                                                Class_ID(0x7ccf263e, 0x3f5b39b9),
                                                Class_ID(0x3da0041b, 0x0f436e31),
                                                Class_ID(0x6066686a, 0x11731b4b),
                                                Class_ID(0x15d20e6b, 0x54e217eb),
                                                Class_ID(0x272c0d4b, 0x432a414b),
                                                Class_ID(0x255, 0),
                                                Class_ID(0x38312c74, 0x47280883),
                                                Class_ID(0x03923bc7, 0x7af7652d),
                                                Class_ID(0x9350465d, 0x60d9022e),
                                                Class_ID(0x3f2c5faa, 0x750008bc),
                                                Class_ID(0x78d87de0, 0x525f3b8f),
                                                Class_ID(0x16206d30, 0x031a30fb),
                                                Class_ID(0x430f52fa, 0x10763f37),
                                                Class_ID(0x6a87165b, 0x752a300f),
                                                Class_ID(0x202a4130, 0x482c183a),
                                                Class_ID(0x6113692d, 0x4e1d1282),
                                                Class_ID(0x7d080943, 0x54fe7f7d)};
  return classes;
}

// The whole row is replaced, so registering one form of translator for a class drops the other
// form.
void setBrdfRow(const Class_ID& cid, BrdfRow row) {
  if (!row.plain && !row.withNode)
    brdfRows().erase(cid);
  else
    brdfRows()[cid] = row;
}

}  // namespace

void registerBrdfTranslator(const Class_ID& cid, BrdfTranslatorFn fn) { setBrdfRow(cid, BrdfRow{fn, nullptr}); }
void registerBrdfTranslator(const Class_ID& cid, BrdfNodeTranslatorFn fn) { setBrdfRow(cid, BrdfRow{nullptr, fn}); }

// Null may also mean that the class is registered in the node form. hasBrdfTranslator answers for
// both forms.
BrdfTranslatorFn findBrdfTranslator(const Class_ID& cid) {
  auto it = brdfRows().find(cid);
  return it != brdfRows().end() ? it->second.plain : nullptr;
}

BrdfNodeTranslatorFn findBrdfNodeTranslator(const Class_ID& cid) {
  auto it = brdfRows().find(cid);
  return it != brdfRows().end() ? it->second.withNode : nullptr;
}

void registerMaterialTranslator(const Class_ID& cid, MaterialTranslatorFn fn) {
  if (fn)
    materialRows()[cid] = fn;
  else
    materialRows().erase(cid);
}

MaterialTranslatorFn findMaterialTranslator(const Class_ID& cid) {
  auto it = materialRows().find(cid);
  return it != materialRows().end() ? it->second : nullptr;
}

bool isBrdfShellClass(const Class_ID& cid) {
  for (const Class_ID& c : shellClasses())
    if (c == cid) return true;
  return false;
}

bool hasBrdfTranslator(const Class_ID& cid) {
  // These tests mirror the choices in exportBrdf, so a change to one must be made in the other.
  // The BRDF table comes before the exclusion below, so an indexed multi-material with a BRDF row
  // of its own still counts.
  if (cid == MtlClassIDs::passThrough() || brdfRows().count(cid)) return true;
  return cid != MtlClassIDs::indexedMultiMaterial() && findMaterialTranslator(cid) != nullptr;
}

BrdfNameMap& brdfNameMap() {
  static BrdfNameMap map;
  return map;
}

// The numbers in the names come from the map's size, so clearing starts them at 0 again and
// earlier names can return. Clear between export sessions, not within one.
void clearBrdfNameMap() { brdfNameMap().clear(); }

CharString brdfPluginName(Mtl* mtl) {
  if (!mtl) return CharString();
  BrdfNameMap& map = brdfNameMap();
  CharString* stored = map.findValue(mtl);
  // An entry whose text is null counts as unnamed and is given a name in place below.
  if (stored && stored->ptr()) return *stored;
  CharString name(mtl->GetName().data());
  if (!name.ptr()) name = "";
  name.append("@mtl_brdf_");
  // The count is read before the insertion. Two materials called Steel, met first and second,
  // become Steel@mtl_brdf_0 and Steel@mtl_brdf_1, so equal material names still give different
  // plugins.
  name.appendNumber(static_cast<unsigned>(map.count()));
  if (stored)
    *stored = name;
  else
    map.insert(mtl, CharString(name.ptr()));
  return *map.findValue(mtl);
}

TeskPlugin* exportBrdf(TimeValue t, Mtl* mtl, INode* node, NodeUpdateFlags* flags, Interval* validity) {
  if (!mtl) return nullptr;
  // A coat blend may hold itself among its coats, which reach the dispatcher directly.
  static std::vector<Mtl*> inTranslation;
  // The list is static, so a nested call sees the materials still being translated further up.
  // Meeting one of them again returns null, which ends the recursion.
  MaterialCycleGuard cycle(inTranslation, mtl);
  if (!cycle.entered()) return nullptr;
  // Takes the place of the validity when the caller passes none; what Update leaves in it is then
  // dropped.
  Interval own = FOREVER;
  // Must come before the translators run, as they read the material's values for time t.
  mtl->Update(t, validity ? *validity : own);
  Class_ID cid = mtl->ClassID();
  CharString name = brdfPluginName(mtl);
  // Translators get a pointer to this copy, so a flag they change does not reach the caller or the
  // materials translated next.
  NodeUpdateFlags copy = flags ? *flags : NodeUpdateFlags();

  // The pass-through material stands for its sub-material 1, named as a material.
  if (cid == MtlClassIDs::passThrough()) return exportMaterial(t, getWrappedBaseMtl(mtl), node, &copy);

  // The BRDF table is asked before the complete materials, so a class registered in both is
  // translated as a BRDF.
  auto row = brdfRows().find(cid);
  if (row != brdfRows().end()) {
    // The node itself is not handed on; the translator learns only whether there was one.
    if (row->second.withNode) return row->second.withNode(t, mtl, name.ptr(), &copy, node == nullptr);
    return row->second.plain(t, mtl, name.ptr(), &copy);
  }
  // Complete materials stand where a BRDF is expected, except the indexed multi-material,
  // which only the material entry translates.
  if (cid != MtlClassIDs::indexedMultiMaterial())
    if (MaterialTranslatorFn translate = findMaterialTranslator(cid)) return translate(t, mtl, name.ptr(), &copy);
  // Reached by a class in neither table, and by the indexed multi-material when it has no BRDF
  // row.
  return nullptr;
}

// Sub-materials count from 0, so this is the second one. The result may be null even for a valid
// material.
Mtl* getWrappedBaseMtl(Mtl* mtl) { return mtl ? mtl->GetSubMtl(1) : nullptr; }
