// Scene nodes: the host's INode with its object, material, transform and visibility tracks,
// hierarchy, render and display properties, user properties, and evaluation counters for tests.
#pragma once

#include <map>
#include <vector>

#include "platform/maxsdk/geom.h"
#include "platform/maxsdk/interval.h"
#include "platform/maxsdk/maxtime.h"
#include "platform/maxsdk/reference.h"
#include "platform/maxsdk/tab.h"

class Object;
class Mtl;
class Control;
class INode;

// The interface scene nodes answer (and nothing else does).
#define INODE_INTERFACE_ID Interface_ID(0x67b113ca, 0x34204b2b)
#define NODE_CLASS_ID Class_ID(BASENODE_CLASS_ID, 0)

// The result of evaluating a node's pipeline: the object at the end of it.
class ObjectState : public MaxHeapOperators {
 public:
  ObjectState() = default;
  explicit ObjectState(Object* o) : obj(o) {}
  Object* obj = nullptr;
  Interval obValid = FOREVER;  // validity of the object
  Interval Validity() const { return obValid; }
};

// Table of nodes.
class INodeTab : public Tab<INode*> {
 public:
  // Appends node unless it is present (or when allowDups); returns its index.
  int AppendNode(INode* node, bool allowDups = false) {
    if (!allowDups) {
      int i = IndexOf(node);
      if (i >= 0) return i;
    }
    return Append(1, &node);
  }
};

// A space warp bound to a node: after the warp the object's points are in world space, moved by
// offset (world units).
struct SpaceWarpBinding {
  Point3 offset;
};

class INode : public ReferenceTarget {
 public:
  // Reference slots of a node.
  enum { TM_REF = 0, OBJ_REF = 1, MTL_REF = 2, VIS_REF = 3, TARGET_REF = 4, NUM_NODE_REFS = 5 };

  INode();
  ~INode() override;

  // Animatable / references.
  BaseInterface* GetInterface(Interface_ID id) override;
  using Animatable::GetInterface;
  void GetClassName(MSTR& s) override { s = u"Node"; }
  SClass_ID SuperClassID() override { return BASENODE_CLASS_ID; }
  Class_ID ClassID() override { return NODE_CLASS_ID; }
  int NumSubs() override { return 4; }
  Animatable* SubAnim(int i) override;
  MSTR SubAnimName(int i) override;
  int NumRefs() override { return NUM_NODE_REFS; }
  RefTargetHandle GetReference(int i) override;
  void SetReference(int i, RefTargetHandle target) override;
  RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle target, PartID& partID,
                             RefMessage message) override;
  void DeleteThis() override { delete this; }
  // Scene nodes belong to the scene: losing the last reference from a light's target slot
  // or a block does not delete them; only Delete/DeleteMe does.
  RefResult AutoDelete() override { return REF_FAIL; }

  // Identity.
  const MCHAR* GetName() { return name.data(); }
  void SetName(const MCHAR* s);
  ULONG GetHandle() const { return handle; }
  // The live node with that handle, or null (deleted or never made).
  static INode* FindByHandle(ULONG handle);

  // Hierarchy.
  INode* GetParentNode() { return parent; }
  int NumberOfChildren() { return int(children.size()); }
  INode* GetChildNode(int i) { return i >= 0 && i < NumberOfChildren() ? children[size_t(i)] : nullptr; }
  // Makes child a child of this node (keepTM: its world transform stays as it is).
  void AttachChild(INode* child, int keepTM = 1);
  void Detach(TimeValue t, int keepTM = 1);
  BOOL IsRootNode() { return isRoot ? TRUE : FALSE; }
  void SetRootNode(bool on) { isRoot = on; }
  // Deletes the node as the user does: its children move to its parent (keeping their world
  // transform at t when keepChildPosition is set), then DeleteMe. A plain DeleteMe leaves the
  // children without a parent.
  void Delete(TimeValue t, int keepChildPosition = TRUE);
  // Deletes this node and all its descendants, children first.
  void DeleteTree();
  BOOL IsGroupHead() { return groupHead; }
  BOOL IsGroupMember() { return groupMember; }
  BOOL IsOpenGroupHead() { return groupHead && groupOpen; }
  void SetGroupHead(BOOL on) { groupHead = on; }
  void SetGroupMember(BOOL on) { groupMember = on; }
  void SetGroupHeadOpen(BOOL on) { groupOpen = on; }
  INode* GetTarget() { return target; }
  void SetTarget(INode* t) { ReplaceReference(TARGET_REF, t); }
  BOOL IsTarget();  // some node uses this one as its target
  INode* GetLookatNode();

  // Object and material.
  Object* GetObjectRef() { return object; }
  Object* GetObjOrWSMRef() { return object; }
  void SetObjectRef(Object* obj);
  Mtl* GetMtl() { return mtl; }
  void SetMtl(Mtl* m);

  // Transforms. The node transform is the local track (parent-relative) times the parent's;
  // a node with a look-at target (SetTarget) is turned to face it along its local -Z axis.
  Matrix3 GetNodeTM(TimeValue t, Interval* valid = nullptr);
  // Sets the world transform at t: a key when the track is animated, else the constant.
  void SetNodeTM(TimeValue t, const Matrix3& worldTM);
  // Adds a key of the world transform at t (the track becomes animated).
  void SetNodeTMKey(TimeValue t, const Matrix3& worldTM);
  Matrix3 GetParentTM(TimeValue t, Interval* valid = nullptr);
  Control* GetTMController() { return tmControl; }
  // Object offset: object TM = offset (scale, then rotation, then position) times node TM.
  Point3 GetObjOffsetPos() { return offsetPos; }
  Quat GetObjOffsetRot() { return offsetRot; }
  ScaleValue GetObjOffsetScale() { return offsetScale; }
  void SetObjOffsetPos(const Point3& p);
  void SetObjOffsetRot(const Quat& q);
  void SetObjOffsetScale(const ScaleValue& s);
  Matrix3 GetObjOffsetTM();
  // The object's transform before space warps.
  Matrix3 GetObjTMBeforeWSM(TimeValue t, Interval* valid = nullptr);
  // After space warps: the identity when a warp is bound (the object is then in world space).
  Matrix3 GetObjTMAfterWSM(TimeValue t, Interval* valid = nullptr);
  Matrix3 GetObjectTM(TimeValue t, Interval* valid = nullptr) { return GetObjTMAfterWSM(t, valid); }
  void InvalidateTM() { ++invalidateTMCalls; }
  void InvalidateWS() {
    ++invalidateWSCalls;
    ClearWorldStateCache();
  }
  void InvalidateTreeTM() { ++invalidateTMCalls; }

  // Space warps.
  void BindSpaceWarp(const SpaceWarpBinding& warp);
  void UnbindSpaceWarps();
  int NumSpaceWarps() { return int(warps.size()); }

  // Evaluation: the object at the end of the pipeline (modifiers, then space warps) at t.
  // Every call is counted per time, so tests can prove a node was evaluated once.
  const ObjectState& EvalWorldState(TimeValue t, BOOL evalHidden = TRUE);
  int EvalCount(TimeValue t) const { return evalCounts.At(t); }
  int EvalCountTotal() const { return evalCounts.Total(); }
  void ResetEvalCounts() { evalCounts.Reset(); }
  int InvalidateWSCalls() const { return invalidateWSCalls; }
  int InvalidateTMCalls() const { return invalidateTMCalls; }

  // Visibility: own (local) visibility is a track; the inherited one multiplies the parent's in.
  float GetVisibility(TimeValue t, Interval* valid = nullptr);
  float GetLocalVisibility(TimeValue t, Interval* valid = nullptr);
  void SetVisibility(TimeValue t, float vis);
  void SetVisibilityKey(TimeValue t, float vis);  // makes the track animated
  Control* GetVisController() { return visControl; }
  BOOL GetInheritVisibility() { return inheritVis; }
  void SetInheritVisibility(BOOL on) { inheritVis = on; }

  // Render properties (each change tells the dependents with REFMSG_NODE_RENDERING_PROP_CHANGED).
  BOOL Renderable() { return renderable; }
  void SetRenderable(BOOL on);
  BOOL GetPrimaryVisibility() { return primaryVis; }
  void SetPrimaryVisibility(BOOL on);
  BOOL GetSecondaryVisibility() { return secondaryVis; }
  void SetSecondaryVisibility(BOOL on);
  BOOL CastShadows() { return castShadows; }
  void SetCastShadows(BOOL on);
  BOOL RcvShadows() { return rcvShadows; }
  void SetRcvShadows(BOOL on);
  ULONG GetGBufID() { return gbufID; }
  void SetGBufID(ULONG id) { gbufID = id; }
  BOOL GetMotBlurOnOff(TimeValue /*t*/) { return motionBlur; }
  void SetMotBlurOnOff(BOOL on) { motionBlur = on; }

  // Display properties. The hidden state for the viewport and for the renderer are separate
  // answers; Hide sets both.
  BOOL IsHidden(DWORD /*hflags*/ = 0, BOOL forRenderer = FALSE) { return IsNodeHidden(forRenderer); }
  BOOL IsNodeHidden(BOOL forRenderer = FALSE) { return forRenderer ? hiddenRender : hidden; }
  void Hide(BOOL on);
  void SetNodeHidden(BOOL forRenderer, BOOL on);
  DWORD GetWireColor() { return wireColor; }
  void SetWireColor(DWORD c);
  int Selected() { return selected; }
  void SetSelected(BOOL on) { selected = on; }
  const MCHAR* GetLayerName() { return layer.data(); }
  void SetLayerName(const MCHAR* s) { layer = MSTR(s); }

  // User properties: "key = value" lines separated by CR LF. Keys compare without case; the first
  // line with the key wins; values are trimmed.
  void GetUserPropBuffer(MSTR& buf) { buf = userProps; }
  void SetUserPropBuffer(const MSTR& buf) { userProps = buf; }
  BOOL GetUserPropString(const MSTR& key, MSTR& value);
  BOOL GetUserPropInt(const MSTR& key, int& value);
  BOOL GetUserPropFloat(const MSTR& key, float& value);
  BOOL GetUserPropBool(const MSTR& key, BOOL& value);
  BOOL UserPropExists(const MSTR& key);
  void SetUserPropString(const MSTR& key, const MSTR& value);
  void SetUserPropInt(const MSTR& key, int value);
  void SetUserPropFloat(const MSTR& key, float value);
  void SetUserPropBool(const MSTR& key, BOOL value);

 private:
  void NotifyTMChanged();
  void ClearWorldStateCache();
  void SetFlagAndTell(BOOL& field, BOOL on, RefMessage msg, PartID part);
  Object* WorldSpaceCopy(TimeValue t, Object* obj);

  MSTR name;
  ULONG handle;
  INode* parent = nullptr;
  std::vector<INode*> children;
  bool isRoot = false;
  BOOL groupHead = FALSE, groupMember = FALSE, groupOpen = FALSE;
  Control* tmControl = nullptr;
  Object* object = nullptr;
  Mtl* mtl = nullptr;
  Control* visControl = nullptr;
  INode* target = nullptr;
  Point3 offsetPos;
  Quat offsetRot;
  ScaleValue offsetScale;
  std::vector<SpaceWarpBinding> warps;
  BOOL inheritVis = TRUE, renderable = TRUE, primaryVis = TRUE, secondaryVis = TRUE;
  BOOL castShadows = TRUE, rcvShadows = TRUE, motionBlur = FALSE;
  BOOL hidden = FALSE, hiddenRender = FALSE, selected = FALSE;
  ULONG gbufID = 0;
  DWORD wireColor = 0x00808080;
  MSTR layer = MSTR(u"0");
  MSTR userProps;
  TimeCounter evalCounts;
  int invalidateWSCalls = 0, invalidateTMCalls = 0;
  bool tellingAim = false;  // passing on a move of the look-at target
  ObjectState evalState;
  Object* worldCopy = nullptr;  // the world-space object made for bound space warps (owned)
  BaseInterface nodeFace;
};

// Exclusion/inclusion list of nodes (lights, effects). Entries are held by handle, so a deleted
// node reads as null.
#define NT_INCLUDE 0x1u
#define NT_AFFECT_ILLUM 0x2u
#define NT_AFFECT_SHADOWCAST 0x4u
class ExclList : public MaxHeapOperators {
 public:
  int Count() const { return int(handles.size()); }
  INode* operator[](int i) const;
  void SetNode(int i, INode* node);
  int FindNode(INode* node) const;  // index or -1
  int AddNode(INode* node);         // appends unless present; returns its index
  void RemoveNode(int i);
  void RemoveNode(INode* node) { RemoveNode(FindNode(node)); }
  void SetSize(int n) { handles.resize(size_t(n < 0 ? 0 : n), 0u); }
  void SetFlag(ULONG f, BOOL on = TRUE) { flags = on ? (flags | f) : (flags & ~f); }
  BOOL TestFlag(ULONG f) const { return (flags & f) != 0; }
  ULONG Flags() const { return flags; }
  BOOL GetInclude() const { return TestFlag(NT_INCLUDE); }
  IOResult Save(ISave* isave);
  IOResult Load(ILoad* iload);

 private:
  std::vector<ULONG> handles;
  ULONG flags = NT_AFFECT_ILLUM | NT_AFFECT_SHADOWCAST;
};
