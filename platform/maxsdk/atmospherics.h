// The host's atmospheric effect classes as data: the environment fog (blocks 0 and 1), the
// aerial perspective and the toon outline (block 0 each), each a table of its blocks'
// parameters; and the fog's gizmo helpers (sphere, cylinder, box), whose sizes sit in an
// older parameter block by index.
#pragma once

#include <vector>

#include "platform/maxsdk/object.h"
#include "platform/maxsdk/paramblock.h"
#include "platform/maxsdk/renderelement.h"

// One parameter of an effect's block: its block index, ParamID, name, type and default (an
// int or bool in [0], a float in [0], a colour in [0..2]; maps and node tables start empty).
struct AtmosphericParam {
  int block;
  ParamID id;
  const MCHAR* name;
  ParamType2 type;
  float def[3] = {0.0f, 0.0f, 0.0f};
};

struct AtmosphericClass {
  Class_ID cid;
  const MCHAR* className;
  int blockCount;
  const AtmosphericParam* params;
  int count;
};

// The described classes (environment fog, aerial perspective, toon), and the one of cid or
// null.
const std::vector<const AtmosphericClass*>& AtmosphericClasses();
const AtmosphericClass* FindAtmosphericClass(Class_ID cid);
// Adds the blocks of cid's class to an effect (nothing for a class without a table).
void AddAtmosphericBlocks(HostObject<Atmospheric>* effect, Class_ID cid);

// The toon effect's ParamIDs that choose its exclusion nodes: with the include switch on the
// include table, else the exclude table.
namespace toonparams {
constexpr ParamID kExcludeNodes = 9, kUseInclude = 13, kIncludeNodes = 14;
}

// ---- Gizmo helpers ----

// A fog gizmo: its sizes in the older block at reference 0 (sphere: radius, hemisphere;
// cylinder: radius, height; box: length, width, height).
class AtmosGizmoObject : public HelperObject {
 public:
  explicit AtmosGizmoObject(Class_ID cid);
  ~AtmosGizmoObject() override;
  Class_ID ClassID() override { return cid_; }
  void GetClassName(MSTR& s) override { s = u"Atmospheric Gizmo"; }
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int i) override { return i == 0 ? pblock_ : nullptr; }
  void SetReference(int i, RefTargetHandle t) override {
    if (i == 0) pblock_ = static_cast<IParamBlock*>(t);
  }
  RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage) override { return REF_SUCCEED; }
  Interval ObjectValidity(TimeValue) override { return FOREVER; }
  IParamBlock* Block() { return pblock_; }

 private:
  Class_ID cid_;
  IParamBlock* pblock_ = nullptr;
};
