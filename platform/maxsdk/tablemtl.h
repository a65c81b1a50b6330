// Stand-ins of the renderer's materials whose settings are one parameter block of plain
// values: hair, car paint and flakes, AlSurface, point particle, scanned, fast sub-surface
// scattering and skin. Each class is a table of its block's parameters (ParamID, name, type,
// default); one material class builds an object of any of them. A mapped value is four
// parameters: the value, then its map at M, its switch at M+1 and its amount in percent at
// M+2, named "texmap_<value>", "texmap_<value>_on" and "texmap_<value>_multiplier".
#pragma once

#include <vector>

#include "platform/maxsdk/hostmtl.h"

// One parameter of a table material's block.
struct TableMtlParam {
  ParamID id;
  const MCHAR* name;
  ParamType2 type;
  // The default: an int or bool in [0], a float in [0], a colour in [0..2]. Maps and strings
  // start empty (a string holds none), tables with no entry.
  float def[3] = {0.0f, 0.0f, 0.0f};
};

// A material class described by its table.
struct TableMtlClass {
  Class_ID cid;
  const MCHAR* className;
  BlockID blockId;
  const TableMtlParam* params;
  int count;
  // The reference a standard UV generator of the material's own sits in, or -1 for none.
  int uvGenRef = -1;
};

// The classes of these tables (car paint, flakes, stochastic flakes, hair, AlSurface, point
// particle, scanned, fast sub-surface, skin).
const std::vector<const TableMtlClass*>& TableMtlClasses();
// The class of that Class_ID among them, or null.
const TableMtlClass* FindTableMtlClass(Class_ID cid);

// A material of a table class: its block at reference 0 with every parameter at its default,
// the class's UV generator, one sub-map slot per map parameter and one sub-material slot per
// material parameter (not per table), in table order.
class TableMtl : public HostMtl {
 public:
  explicit TableMtl(const TableMtlClass& cls);

  const TableMtlClass& TableClass() const { return *cls_; }
  IParamBlock2* Block() { return GetParamBlockByID(cls_->blockId); }
  // The ParamID of the parameter of that name, or -1.
  ParamID IdOf(const MCHAR* name) const;

 protected:
  HostObject<Mtl>* NewInstance() override { return new TableMtl(*cls_); }

 private:
  const TableMtlClass* cls_;
};

// The classes' tables, defined beside their families.
extern const TableMtlClass kCarPaintMtlClass;
extern const TableMtlClass kFlakesMtlClass;
extern const TableMtlClass kStochasticFlakesMtlClass;
extern const TableMtlClass kHairMtlClass;
extern const TableMtlClass kAlSurfaceMtlClass;
extern const TableMtlClass kPointParticleMtlClass;
extern const TableMtlClass kScannedMtlClass;
extern const TableMtlClass kSSSMtlClass;
extern const TableMtlClass kSkinMtlClass;
// The materials that hold other materials, the light, material file and diffuse/reflection/
// refraction materials (compositemtls.cpp).
extern const TableMtlClass kMultiMtlClass;
extern const TableMtlClass kIndexedMultiMtlClass;
extern const TableMtlClass kTwoWaySwitchMtlClass;
extern const TableMtlClass kIndexSelectMtlClass;
extern const TableMtlClass kPassThroughMtlClass;
extern const TableMtlClass kDoubleSidedMtlClass;
extern const TableMtlClass kBlendMtlClass;
extern const TableMtlClass kShellacMtlClass;
extern const TableMtlClass kDiffuseReflectRefractMtlClass;
extern const TableMtlClass kLightMtlClass;
extern const TableMtlClass kCoatBlendMtlClass;
extern const TableMtlClass kWrapperMtlClass;
extern const TableMtlClass kMaterialFileMtlClass;
extern const TableMtlClass kRendererTwoSidedMtlClass;
extern const TableMtlClass kOverrideMtlClass;
extern const TableMtlClass kBumpMtlClass;
extern const TableMtlClass kTopBottomMtlClass;

// The three parameters of a mapped value named NAME (a narrow literal) whose map is at M: the
// map, its switch (on) and its amount (100 percent).
#define TK_MAP_SLOT(M, NAME)                                                                               \
  {ParamID(M), u"texmap_" NAME, TYPE_TEXMAP}, {ParamID((M) + 1), u"texmap_" NAME "_on", TYPE_BOOL, {1}}, { \
    ParamID((M) + 2), u"texmap_" NAME "_multiplier", TYPE_FLOAT, { 100 }                                   \
  }
