// The generic host object: one template that gives any SDK base class a class id, a super class,
// numbered references, sub-anims and parameter blocks as data. Stand-in scenes make their
// materials, maps, objects and lights from it; thin subclasses add class-specific operations
// that read the blocks.
#pragma once

#include <memory>
#include <vector>

#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/reference.h"

// A block description that lives until the process ends (descriptions of host classes built at
// run time; blocks keep pointing at their description).
ParamBlockDesc2* NewHostBlockDesc(BlockID id, const MCHAR* intName, USHORT flags = 0);
// Adds a parameter of a table-described class to d: floats and colours animatable, an int or
// bool default in def[0], a float in def[0], a colour in def[0..2]; tables start empty.
ParamDef& AddHostTableParam(ParamBlockDesc2* d, ParamID id, const MCHAR* name, ParamType2 type, const float def[3]);

// Narrows valid by every parameter block of a (its animated values at t).
inline void BlocksValidity(Animatable* a, TimeValue t, Interval& valid) {
  for (int i = 0; i < a->NumParamBlocks(); ++i)
    if (IParamBlock2* pb = a->GetParamBlock(i)) pb->GetValidity(t, valid);
}

template <class Base>
class HostObject : public Base {
 public:
  HostObject(SClass_ID sid, Class_ID cid, const MCHAR* className = u"")
      : superClass(sid), classId(cid), clsName(className) {}
  ~HostObject() override = default;

  void GetClassName(MSTR& s) override { s = clsName; }
  SClass_ID SuperClassID() override { return superClass; }
  Class_ID ClassID() override { return classId; }

  int NumRefs() override { return int(refs.size()); }
  RefTargetHandle GetReference(int i) override { return i >= 0 && i < NumRefs() ? refs[size_t(i)] : nullptr; }
  void SetReference(int i, RefTargetHandle t) override {
    if (i < 0) return;
    if (size_t(i) >= refs.size()) refs.resize(size_t(i) + 1, nullptr);
    refs[size_t(i)] = t;
  }

  // Sub-anims are the references unless SetSubAnims chose some of them.
  int NumSubs() override { return subsSet ? int(subRefs.size()) : NumRefs(); }
  Animatable* SubAnim(int i) override {
    if (!subsSet) return GetReference(i);
    return i >= 0 && i < NumSubs() ? GetReference(subRefs[size_t(i)]) : nullptr;
  }
  MSTR SubAnimName(int i) override { return i >= 0 && size_t(i) < subNames.size() ? subNames[size_t(i)] : MSTR(); }

  int NumParamBlocks() override { return int(blockRefs.size()); }
  IParamBlock2* GetParamBlock(int i) override {
    if (i < 0 || i >= NumParamBlocks()) return nullptr;
    return static_cast<IParamBlock2*>(GetReference(blockRefs[size_t(i)]));
  }
  IParamBlock2* GetParamBlockByID(BlockID id) override {
    for (int i = 0; i < NumParamBlocks(); ++i)
      if (IParamBlock2* pb = GetParamBlock(i))
        if (pb->ID() == id) return pb;
    return nullptr;
  }

  RefTargetHandle Clone(RemapDir& remap) override {
    HostObject* c = NewInstance();
    if (!c) return nullptr;
    c->blockRefs = blockRefs;
    c->subRefs = subRefs;
    c->subNames = subNames;
    c->subsSet = subsSet;
    CopyStateTo(c);
    for (int i = 0; i < NumRefs(); ++i)
      if (RefTargetHandle r = GetReference(i)) c->ReplaceReference(i, remap.CloneRef(r));
    for (int i = 0; i < c->NumParamBlocks(); ++i)
      if (IParamBlock2* pb = c->GetParamBlock(i)) pb->SetOwner(c);
    Base::BaseClone(this, c, remap);
    return c;
  }

  // Set-up.
  void SetClassID(Class_ID cid) { classId = cid; }
  void SetSuperClassID(SClass_ID sid) { superClass = sid; }
  void SetClassName(const MCHAR* s) { clsName = MSTR(s); }
  // Puts target into a new slot; returns its index.
  int AddRef(RefTargetHandle target) {
    int i = NumRefs();
    this->ReplaceReference(i, target);
    if (!target) SetReference(i, nullptr);
    return i;
  }
  // Grows with empty slots, or releases the slots from n on.
  void SetNumRefs(int n) {
    if (n < 0) n = 0;
    for (int i = NumRefs() - 1; i >= n; --i)
      if (GetReference(i)) this->DeleteReference(i);
    refs.resize(size_t(n), nullptr);
  }
  // Builds a block of desc and lists it as the next block (index order = call order). The block
  // takes slot refIndex, or the next free slot when refIndex is negative.
  IParamBlock2* AddParamBlock(ParamBlockDesc2* desc, int refIndex = -1) {
    IParamBlock2* pb = CreateParameterBlock2(desc, this);
    if (!pb) return nullptr;
    int i = refIndex >= 0 ? refIndex : NumRefs();
    this->ReplaceReference(i, pb);
    blockRefs.push_back(i);
    return pb;
  }
  // Lists the block already at slot refIndex.
  void MarkBlockRef(int refIndex) { blockRefs.push_back(refIndex); }
  void SetSubAnims(std::vector<int> refIndices, std::vector<MSTR> names = {}) {
    subRefs = std::move(refIndices);
    subNames = std::move(names);
    subsSet = true;
  }

 protected:
  // A new empty object of the same class (thin subclasses answer with their own type).
  virtual HostObject* NewInstance() { return new HostObject(superClass, classId, clsName.data()); }
  // Copies the class-specific state (not references) into a clone.
  virtual void CopyStateTo(HostObject* /*c*/) {}

 private:
  SClass_ID superClass;
  Class_ID classId;
  MSTR clsName;
  std::vector<RefTargetHandle> refs;
  std::vector<int> blockRefs;
  std::vector<int> subRefs;
  std::vector<MSTR> subNames;
  bool subsSet = false;
};
