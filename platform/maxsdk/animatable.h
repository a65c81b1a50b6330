// Animatable: the root of every host object (class ids, interfaces, sub-anims, parameter blocks, flags).
// The interfaces a host object answers are kept in a table, so that a stand-in object or a test can
// give any object any interface without a class of its own.
#pragma once

#include <map>

#include "platform/maxsdk/maxtypes.h"
#include "platform/maxsdk/strings.h"

class IParamBlock2;
class ICustAttribContainer;

// Root of interfaces handed out by GetInterface(Interface_ID). Function-published interfaces
// (FPInterface and its mixin and static forms) derive from it.
class BaseInterface : public MaxHeapOperators {
 public:
  virtual ~BaseInterface() = default;
  virtual Interface_ID GetID() { return Interface_ID(0, 0); }
  virtual BaseInterface* GetInterface(Interface_ID id) { return id == GetID() ? this : nullptr; }
};

// Animatable flags the plug-in tests and sets.
#define A_MOD_DISABLED 0x00000020u
#define A_WORK1 0x10000000u
#define A_WORK2 0x20000000u
#define A_IS_DELETED 0x00000800u

class Animatable : public MaxHeapOperators {
 public:
  Animatable() = default;
  Animatable(const Animatable&) = delete;
  Animatable& operator=(const Animatable&) = delete;

  // Virtual operations in the host's table order.
  virtual ~Animatable();
  virtual BaseInterface* GetInterface(Interface_ID id);
  virtual void DeleteThis() { delete this; }
  virtual void GetClassName(MSTR& s) { s = MSTR(); }
  virtual SClass_ID SuperClassID() { return 0; }
  virtual Class_ID ClassID() { return Class_ID(0, 0); }
  virtual void* GetInterface(ULONG id);
  virtual int NumSubs() { return 0; }
  virtual Animatable* SubAnim(int /*i*/) { return nullptr; }
  virtual MSTR SubAnimName(int /*i*/) { return MSTR(); }
  virtual int NumParamBlocks() { return 0; }
  virtual IParamBlock2* GetParamBlock(int /*i*/) { return nullptr; }
  virtual IParamBlock2* GetParamBlockByID(BlockID /*id*/) { return nullptr; }
  virtual int RenderBegin(TimeValue /*t*/, ULONG /*flags*/ = 0) { return 0; }
  virtual int RenderEnd(TimeValue /*t*/) { return 0; }
  virtual BOOL IsAnimated() { return FALSE; }

  // Flags.
  void SetAFlag(DWORD mask) { aflag |= mask; }
  void ClearAFlag(DWORD mask) { aflag &= ~mask; }
  BOOL TestAFlag(DWORD mask) const { return (aflag & mask) != 0; }

  // Custom attributes: null until allocated.
  ICustAttribContainer* GetCustAttribContainer() { return custAttribs; }
  void AllocCustAttribContainer();
  void DeleteCustAttribContainer();

  // The interface table consulted by the default GetInterface operations (not owned).
  void AddInterface(Interface_ID id, BaseInterface* face) { faces[id] = face; }
  void AddInterface(ULONG id, void* face) { oldFaces[id] = face; }
  void RemoveInterface(Interface_ID id) { faces.erase(id); }
  void RemoveInterface(ULONG id) { oldFaces.erase(id); }

 private:
  DWORD aflag = 0;
  ICustAttribContainer* custAttribs = nullptr;
  std::map<Interface_ID, BaseInterface*> faces;
  std::map<ULONG, void*> oldFaces;
};
