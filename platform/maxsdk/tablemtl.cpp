// The table material: one block description per class, built once from its table.
#include "platform/maxsdk/tablemtl.h"

#include <map>
#include <mutex>

#include "platform/maxsdk/describedrows.h"

namespace {

// The parameters are added in table order, and each row hands on all three default floats whatever
// its type.
ParamBlockDesc2* buildDesc(const TableMtlClass& cls) {
  ParamBlockDesc2* d = NewHostBlockDesc(cls.blockId, cls.className);
  for (int i = 0; i < cls.count; i++) {
    const TableMtlParam& p = cls.params[i];
    AddHostTableParam(d, p.id, p.name, p.type, p.def);
  }
  return d;
}

// Descriptions are keyed by the table's address, so a table must stay in place for the whole run.
// The lock is held across the build, so two threads making the first material of a class can't
// each build a description.
ParamBlockDesc2* descOf(const TableMtlClass& cls) {
  static std::mutex lock;
  static std::map<const TableMtlClass*, ParamBlockDesc2*> descs;
  std::lock_guard<std::mutex> hold(lock);
  // Indexing the map adds a null entry for a new table, and the reference lets the next line fill
  // that entry in place.
  ParamBlockDesc2*& d = descs[&cls];
  if (!d) d = buildDesc(cls);
  return d;
}

}  // namespace

const std::vector<const TableMtlClass*>& TableMtlClasses() {
  // clang-format off
  static const std::vector<const TableMtlClass*> classes = {
      &kCarPaintMtlClass, &kFlakesMtlClass,    &kStochasticFlakesMtlClass,
      &kHairMtlClass,     &kAlSurfaceMtlClass, &kPointParticleMtlClass,
      &kScannedMtlClass,  &kSSSMtlClass,       &kSkinMtlClass,
      &kMultiMtlClass, &kIndexedMultiMtlClass, &kTwoWaySwitchMtlClass, &kIndexSelectMtlClass,
      &kPassThroughMtlClass, &kDoubleSidedMtlClass, &kBlendMtlClass, &kShellacMtlClass,
      &kDiffuseReflectRefractMtlClass, &kLightMtlClass, &kCoatBlendMtlClass, &kWrapperMtlClass,
      &kMaterialFileMtlClass, &kRendererTwoSidedMtlClass, &kOverrideMtlClass, &kBumpMtlClass,
      &kTopBottomMtlClass,
  };
  // clang-format on
  return classes;
}

const TableMtlClass* FindTableMtlClass(Class_ID cid) { return FindClassRow(TableMtlClasses(), cid); }

TableMtl::TableMtl(const TableMtlClass& cls) : HostMtl(cls.cid, cls.className), cls_(&cls) {
  AddParamBlock(descOf(cls), 0);
  if (cls.uvGenRef >= 0) ReplaceReference(cls.uvGenRef, GetNewDefaultUVGen());
  std::vector<SubSlot> slots;
  // Slots count map rows, not table rows: for rows float, map, float, map, slots 0 and 1 stand for
  // rows 1 and 3. The type must match exactly, so a table of maps gets no slot.
  for (int i = 0; i < cls.count; i++)
    if (cls.params[i].type == TYPE_TEXMAP) slots.push_back(SubSlot::Param(cls.blockId, cls.params[i].id, 0));
  SetSubTexmapSlots(slots);
  std::vector<SubSlot> mtls;
  for (int i = 0; i < cls.count; i++)
    if (cls.params[i].type == TYPE_MTL) mtls.push_back(SubSlot::Param(cls.blockId, cls.params[i].id, 0));
  SetSubMtlSlots(mtls);
}

// Searches the rows in order, so the first of two equal names wins.
ParamID TableMtl::IdOf(const MCHAR* name) const {
  const MSTR wanted(name);
  for (int i = 0; i < cls_->count; i++)
    if (MSTR(cls_->params[i].name) == wanted) return cls_->params[i].id;
  return ParamID(-1);
}
