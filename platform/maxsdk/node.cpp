// Scene nodes.
#include "platform/maxsdk/node.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/maxsdk/control.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/nodehandles.h"
#include "platform/maxsdk/object.h"
#include "platform/maxsdk/saveload.h"

namespace {
std::mutex registryLock;
std::map<ULONG, INode*>& registry() {
  static std::map<ULONG, INode*> r;
  return r;
}
ULONG nextHandle = 1;

bool isSpace(MCHAR c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

MSTR trim(const std::u16string& s) {
  size_t b = 0, e = s.size();
  while (b < e && isSpace(s[b])) ++b;
  while (e > b && isSpace(s[e - 1])) --e;
  return MSTR(s.substr(b, e - b));
}

// One "key = value" line of the user-property text, with its place in the buffer.
struct PropLine {
  MSTR key, value;
  size_t begin, end;  // the line without its break
};

std::vector<PropLine> parseProps(const MSTR& buf) {
  std::vector<PropLine> lines;
  const std::u16string& s = buf.str();
  size_t i = 0;
  while (i <= s.size()) {
    size_t e = i;
    while (e < s.size() && s[e] != u'\r' && s[e] != u'\n') ++e;
    std::u16string line = s.substr(i, e - i);
    size_t eq = line.find(u'=');
    PropLine pl;
    pl.key = trim(eq == std::u16string::npos ? line : line.substr(0, eq));
    pl.value = eq == std::u16string::npos ? MSTR() : trim(line.substr(eq + 1));
    pl.begin = i;
    pl.end = e;
    if (!pl.key.isNull()) lines.push_back(pl);
    if (e >= s.size()) break;
    i = e + ((s[e] == u'\r' && e + 1 < s.size() && s[e + 1] == u'\n') ? 2 : 1);
  }
  return lines;
}

// The number at the start of a value; 0 when the text does not start with one.
template <class T>
T leadingNumber(const MSTR& s) {
  std::string t = s.ToUTF8();
  const char* b = t.c_str();
  if (*b == '+') ++b;
  T v = 0;
  auto r = std::from_chars(b, t.c_str() + t.size(), v);
  return r.ec == std::errc() ? v : T(0);
}

const PropLine* findProp(const std::vector<PropLine>& lines, const MSTR& key) {
  MSTR k = trim(key.str());
  for (const PropLine& l : lines)
    if (l.key.icompare(k) == 0) return &l;
  return nullptr;
}

// A node and the nodes above it that next() leads to, the node first. The chain lives on the
// stack while it is short (scenes are seldom deeper than a few levels), as it is walked for
// every transform and visibility read.
class NodeChain {
 public:
  template <class Next>
  NodeChain(INode* first, Next next) {
    for (INode* n = first; n; n = next(n)) size_++;
    if (size_ > kStackDepth) {
      deep_.resize(size_);
      nodes_ = deep_.data();
    }
    size_t filled = 0;
    for (INode* n = first; n; n = next(n)) nodes_[filled++] = n;
  }
  NodeChain(const NodeChain&) = delete;
  NodeChain& operator=(const NodeChain&) = delete;

  size_t size() const { return size_; }
  INode* operator[](size_t i) const { return nodes_[i]; }

 private:
  static constexpr size_t kStackDepth = 16;
  INode* onStack_[kStackDepth];
  std::vector<INode*> deep_;
  INode** nodes_ = onStack_;
  size_t size_ = 0;
};

// How many look-at targets a transform may pass through: a node aimed at a node that is aimed
// back (or at its own child) reads the inner one's transform without its aim.
constexpr int kMaxAimDepth = 4;
thread_local int aimDepth = 0;

// A transform aimed at target as the host's look-at controller aims it: the position and the
// axis scales stay, the local -Z axis points at the target, and the local X axis lies level
// (perpendicular to the world's Z), so that the local Y axis is the upward one. Looking straight
// up or down, the world's Y axis takes the place of the world's Z. A target at the position
// leaves the transform as it is.
Matrix3 aimAt(const Matrix3& tm, const Point3& target) {
  const Point3 eye = tm.GetTrans();
  const Point3 back = eye - target;
  const float distance = back.Length();
  if (!(distance > 1e-6f)) return tm;
  const Point3 z = back / distance;
  Point3 x = CrossProd(Point3(0.0f, 0.0f, 1.0f), z);
  if (x.Length() < 1e-6f) x = CrossProd(Point3(0.0f, 1.0f, 0.0f), z);
  x = Normalize(x);
  const Point3 y = CrossProd(z, x);
  return Matrix3(x * tm.GetRow(0).Length(), y * tm.GetRow(1).Length(), z * tm.GetRow(2).Length(), eye);
}
}  // namespace

INode::INode() {
  {
    std::lock_guard<std::mutex> hold(registryLock);
    handle = nextHandle++;
    registry()[handle] = this;
  }
  ReplaceReference(TM_REF, new Control(12));
}

INode::~INode() {
  {
    std::lock_guard<std::mutex> hold(registryLock);
    registry().erase(handle);
  }
  if (parent)
    parent->children.erase(std::remove(parent->children.begin(), parent->children.end(), this), parent->children.end());
  for (INode* c : children) c->parent = nullptr;
  if (worldCopy) worldCopy->DeleteMe();
}

INode* INode::FindByHandle(ULONG h) {
  std::lock_guard<std::mutex> hold(registryLock);
  auto it = registry().find(h);
  return it == registry().end() ? nullptr : it->second;
}

bool RestartNodeHandles() {
  std::lock_guard<std::mutex> hold(registryLock);
  if (!registry().empty()) return false;
  nextHandle = 1;
  return true;
}

BaseInterface* INode::GetInterface(Interface_ID id) {
  if (id == INODE_INTERFACE_ID) return &nodeFace;
  return ReferenceTarget::GetInterface(id);
}

Animatable* INode::SubAnim(int i) {
  switch (i) {
    case 0: return tmControl;
    case 1: return object;
    case 2: return mtl;
    case 3: return visControl;
    default: return nullptr;
  }
}

MSTR INode::SubAnimName(int i) {
  static const MCHAR* names[] = {u"Transform", u"Object", u"Material", u"Visibility"};
  return i >= 0 && i < 4 ? MSTR(names[i]) : MSTR();
}

RefTargetHandle INode::GetReference(int i) {
  switch (i) {
    case TM_REF: return tmControl;
    case OBJ_REF: return object;
    case MTL_REF: return mtl;
    case VIS_REF: return visControl;
    case TARGET_REF: return target;
    default: return nullptr;
  }
}

void INode::SetReference(int i, RefTargetHandle t) {
  switch (i) {
    case TM_REF: tmControl = static_cast<Control*>(t); break;
    case OBJ_REF:
      object = static_cast<Object*>(t);
      ClearWorldStateCache();
      break;
    case MTL_REF: mtl = static_cast<Mtl*>(t); break;
    case VIS_REF: visControl = static_cast<Control*>(t); break;
    case TARGET_REF: target = static_cast<INode*>(t); break;
    default: break;
  }
}

RefResult INode::NotifyRefChanged(const Interval&, RefTargetHandle t, PartID& partID, RefMessage message) {
  if (message != REFMSG_CHANGE) return REF_SUCCEED;
  if (t == tmControl) {
    // The node's own transform moved: its dependents and its children's hear of a TM change.
    partID = PART_TM;
    NotifyTMChanged();
  } else if (t == target && target && (partID & PART_TM)) {
    // The look-at target moved, which turns this node: its dependents and its children's hear
    // of a TM change. They are told from here, so that a node aimed at a node aimed back is
    // told once.
    if (tellingAim) return REF_STOP;
    tellingAim = true;
    NotifyTMChanged();
    NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
    tellingAim = false;
    return REF_STOP;
  } else if (t == object) {
    ClearWorldStateCache();
  }
  return REF_SUCCEED;
}

void INode::NotifyTMChanged() {
  // Depth first with a stack of its own, so that a deep hierarchy cannot exhaust the thread's: a
  // node's cache is cleared before its children hear of the change, and a child's dependents hear
  // after its whole subtree.
  ClearWorldStateCache();
  std::vector<std::pair<INode*, size_t>> path{{this, 0}};  // a node and its next child
  while (!path.empty()) {
    INode* n = path.back().first;
    const size_t next = path.back().second++;
    if (next >= n->children.size()) {
      path.pop_back();
      if (!path.empty()) n->NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
      continue;
    }
    INode* c = n->children[next];
    c->ClearWorldStateCache();
    path.push_back({c, 0});
  }
}

void INode::SetName(const MCHAR* s) {
  name = MSTR(s);
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

// ---- Hierarchy ----

void INode::AttachChild(INode* child, int keepTM) {
  if (!child || child == this) return;
  for (INode* p = this; p; p = p->parent)
    if (p == child) return;  // would make a cycle
  TimeValue t = 0;
  Matrix3 world = child->GetNodeTM(t);
  if (child->parent)
    child->parent->children.erase(std::remove(child->parent->children.begin(), child->parent->children.end(), child),
                                  child->parent->children.end());
  child->parent = this;
  children.push_back(child);
  if (keepTM) child->SetNodeTM(t, world);
}

void INode::Detach(TimeValue t, int keepTM) {
  if (!parent) return;
  Matrix3 world = GetNodeTM(t);
  parent->children.erase(std::remove(parent->children.begin(), parent->children.end(), this), parent->children.end());
  parent = nullptr;
  if (keepTM) SetNodeTM(t, world);
}

void INode::Delete(TimeValue t, int keepChildPosition) {
  while (!children.empty()) {
    INode* c = children.front();
    Matrix3 world = c->GetNodeTM(t);
    c->Detach(t, 0);
    if (parent) parent->AttachChild(c, 0);
    if (keepChildPosition) c->SetNodeTM(t, world);
  }
  DeleteMe();
}

void INode::DeleteTree() {
  // The last child's subtree first, leaves before their parents, without recursion.
  INode* n = this;
  for (;;) {
    while (!n->children.empty()) n = n->children.back();
    INode* up = n == this ? nullptr : n->parent;
    n->DeleteMe();  // leaves its parent's list of children
    if (!up) return;
    n = up;
  }
}

BOOL INode::IsTarget() {
  for (ReferenceMaker* m : Dependents())
    if (m->SuperClassID() == BASENODE_CLASS_ID && static_cast<INode*>(m)->GetTarget() == this) return TRUE;
  return FALSE;
}

INode* INode::GetLookatNode() {
  for (ReferenceMaker* m : Dependents())
    if (m->SuperClassID() == BASENODE_CLASS_ID && static_cast<INode*>(m)->GetTarget() == this)
      return static_cast<INode*>(m);
  return nullptr;
}

// ---- Object and material ----

void INode::SetObjectRef(Object* obj) {
  ReplaceReference(OBJ_REF, obj);
  ClearWorldStateCache();
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

void INode::SetMtl(Mtl* m) {
  if (m == mtl) return;
  ReplaceReference(MTL_REF, m);
  NotifyDependents(FOREVER, PART_MTL, REFMSG_NODE_MATERIAL_CHANGED);
}

// ---- Transforms ----

Matrix3 INode::GetParentTM(TimeValue t, Interval* valid) {
  Interval dummy = FOREVER;
  return parent ? parent->GetNodeTM(t, valid ? valid : &dummy) : Matrix3();
}

Matrix3 INode::GetNodeTM(TimeValue t, Interval* valid) {
  // The local transforms from the root down: world = local * parent's world, in that order,
  // without recursion up a long chain of parents.
  // A node with a look-at target is turned towards the target's position (its own parent's
  // rotation does not turn it, as with the host's look-at controller).
  const NodeChain chain(this, [](INode* n) { return n->parent; });
  Interval v = FOREVER;
  Matrix3 world;
  for (size_t i = chain.size(); i-- > 0;) {
    Matrix3 local;
    if (chain[i]->tmControl) chain[i]->tmControl->GetValue(t, &local, v);
    world = local * world;
    if (INode* aim = chain[i]->target; aim && aimDepth < kMaxAimDepth) {
      ++aimDepth;
      const Point3 at = aim->GetNodeTM(t, &v).GetTrans();
      --aimDepth;
      world = aimAt(world, at);
    }
  }
  if (valid) *valid &= v;
  return world;
}

void INode::SetNodeTM(TimeValue t, const Matrix3& worldTM) {
  Matrix3 local = worldTM * Inverse(GetParentTM(t));
  if (tmControl) tmControl->SetValue(t, &local);
}

void INode::SetNodeTMKey(TimeValue t, const Matrix3& worldTM) {
  Matrix3 local = worldTM * Inverse(GetParentTM(t));
  if (tmControl) tmControl->SetKey(t, &local);
}

Matrix3 INode::GetObjOffsetTM() {
  // Most nodes have no object offset (every value bit for bit its default): the steps below
  // would give the identity exactly, so it is answered without them.
  static const Point3 kNoMove;
  static const Quat kNoTurn;
  static const ScaleValue kNoScale;
  if (std::memcmp(&offsetPos, &kNoMove, sizeof kNoMove) == 0 &&
      std::memcmp(&offsetRot, &kNoTurn, sizeof kNoTurn) == 0 &&
      std::memcmp(&offsetScale, &kNoScale, sizeof kNoScale) == 0)
    return Matrix3();
  Matrix3 m;
  ApplyScaling(m, offsetScale);
  RotateMatrix(m, offsetRot);
  m.Translate(offsetPos);
  return m;
}

void INode::SetObjOffsetPos(const Point3& p) {
  offsetPos = p;
  ClearWorldStateCache();
  NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
}

void INode::SetObjOffsetRot(const Quat& q) {
  offsetRot = q;
  ClearWorldStateCache();
  NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
}

void INode::SetObjOffsetScale(const ScaleValue& s) {
  offsetScale = s;
  ClearWorldStateCache();
  NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
}

Matrix3 INode::GetObjTMBeforeWSM(TimeValue t, Interval* valid) { return GetObjOffsetTM() * GetNodeTM(t, valid); }

Matrix3 INode::GetObjTMAfterWSM(TimeValue t, Interval* valid) {
  if (!warps.empty()) return Matrix3();
  return GetObjTMBeforeWSM(t, valid);
}

void INode::BindSpaceWarp(const SpaceWarpBinding& warp) {
  warps.push_back(warp);
  ClearWorldStateCache();
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

void INode::UnbindSpaceWarps() {
  if (warps.empty()) return;
  warps.clear();
  ClearWorldStateCache();
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

// ---- Evaluation ----

void INode::ClearWorldStateCache() { evalState = ObjectState(); }

Object* INode::WorldSpaceCopy(TimeValue t, Object* obj) {
  if (!obj->CanConvertToType(triObjectClassID)) return obj;
  Object* converted = obj->ConvertToType(t, triObjectClassID);
  if (!converted) return obj;
  TriObject* ws = CreateNewTriObject();
  ws->mesh = static_cast<TriObject*>(converted)->mesh;
  Interval valid = converted->ObjectValidity(t);
  if (converted != obj) converted->DeleteMe();
  Matrix3 tm = GetObjTMBeforeWSM(t, &valid);
  Point3 shift;
  for (const SpaceWarpBinding& w : warps) shift += w.offset;
  for (int i = 0; i < ws->mesh.numVerts; ++i) ws->mesh.verts[i] = ws->mesh.verts[i] * tm + shift;
  ws->SetWorldSpace(true);
  ws->SetValidity(valid);
  if (worldCopy) worldCopy->DeleteMe();
  worldCopy = ws;
  return ws;
}

const ObjectState& INode::EvalWorldState(TimeValue t, BOOL evalHidden) {
  evalCounts.Count(t);
  if (!object || (!evalHidden && hidden)) {
    evalState = ObjectState();
    return evalState;
  }
  ObjectState os = object->Eval(t);
  if (!warps.empty() && os.obj) {
    os.obj = WorldSpaceCopy(t, os.obj);
    os.obValid = os.obj->ObjectValidity(t);
  }
  evalState = os;
  return evalState;
}

// ---- Visibility and properties ----

float INode::GetLocalVisibility(TimeValue t, Interval* valid) {
  if (!visControl) return 1.0f;
  Interval v = FOREVER;
  float f = visControl->GetFloat(t, v);
  if (valid) *valid &= v;
  return f;
}

float INode::GetVisibility(TimeValue t, Interval* valid) {
  // Each node's own visibility times what it inherits, multiplied from the top of the chain down.
  const NodeChain chain(
      this, [](INode* n) { return n->inheritVis && n->parent && !n->parent->isRoot ? n->parent : nullptr; });
  float v = chain[chain.size() - 1]->GetLocalVisibility(t, valid);
  for (size_t i = chain.size() - 1; i-- > 0;) v = chain[i]->GetLocalVisibility(t, valid) * v;
  return v;
}

void INode::SetVisibility(TimeValue t, float vis) {
  if (!visControl) {
    ReplaceReference(VIS_REF, new Control(1));
    visControl->SetConstant(&vis);
  } else {
    visControl->SetValue(t, &vis);
  }
}

void INode::SetVisibilityKey(TimeValue t, float vis) {
  if (!visControl) {
    float one = 1.0f;
    ReplaceReference(VIS_REF, new Control(1));
    visControl->SetConstant(&one);
  }
  visControl->SetKey(t, &vis);
}

void INode::SetFlagAndTell(BOOL& field, BOOL on, RefMessage msg, PartID part) {
  on = on ? TRUE : FALSE;
  if (field == on) return;
  field = on;
  NotifyDependents(FOREVER, part, msg);
}

void INode::SetRenderable(BOOL on) {
  SetFlagAndTell(renderable, on, REFMSG_NODE_RENDERING_PROP_CHANGED, PART_NODE_RENDERABLE);
}
void INode::SetPrimaryVisibility(BOOL on) {
  SetFlagAndTell(primaryVis, on, REFMSG_NODE_RENDERING_PROP_CHANGED, PART_NODE_RENDER_VISIBILITY);
}
void INode::SetSecondaryVisibility(BOOL on) {
  SetFlagAndTell(secondaryVis, on, REFMSG_NODE_RENDERING_PROP_CHANGED, PART_NODE_RENDER_VISIBILITY);
}
void INode::SetCastShadows(BOOL on) { SetFlagAndTell(castShadows, on, REFMSG_NODE_RENDERING_PROP_CHANGED, 0); }
void INode::SetRcvShadows(BOOL on) { SetFlagAndTell(rcvShadows, on, REFMSG_NODE_RENDERING_PROP_CHANGED, 0); }

void INode::Hide(BOOL on) {
  on = on ? TRUE : FALSE;
  if (hidden == on && hiddenRender == on) return;
  hidden = hiddenRender = on;
  NotifyDependents(FOREVER, PART_HIDESTATE, REFMSG_NODE_DISPLAY_PROP_CHANGED);
}

void INode::SetNodeHidden(BOOL forRenderer, BOOL on) {
  SetFlagAndTell(forRenderer ? hiddenRender : hidden, on, REFMSG_NODE_DISPLAY_PROP_CHANGED, PART_HIDESTATE);
}

void INode::SetWireColor(DWORD c) {
  if (c == wireColor) return;
  wireColor = c;
  NotifyDependents(FOREVER, PART_DISPLAY, REFMSG_NODE_DISPLAY_PROP_CHANGED);
}

// ---- User properties ----

BOOL INode::GetUserPropString(const MSTR& key, MSTR& value) {
  // Most nodes have no properties: nothing to parse.
  if (userProps.str().empty()) return FALSE;
  auto lines = parseProps(userProps);
  const PropLine* l = findProp(lines, key);
  if (!l) return FALSE;
  value = l->value;
  return TRUE;
}

BOOL INode::UserPropExists(const MSTR& key) {
  if (userProps.str().empty()) return FALSE;
  auto lines = parseProps(userProps);
  return findProp(lines, key) ? TRUE : FALSE;
}

BOOL INode::GetUserPropInt(const MSTR& key, int& value) {
  MSTR s;
  if (!GetUserPropString(key, s)) return FALSE;
  value = leadingNumber<int>(s);
  return TRUE;
}

BOOL INode::GetUserPropFloat(const MSTR& key, float& value) {
  MSTR s;
  if (!GetUserPropString(key, s)) return FALSE;
  value = leadingNumber<float>(s);
  return TRUE;
}

BOOL INode::GetUserPropBool(const MSTR& key, BOOL& value) {
  MSTR s;
  if (!GetUserPropString(key, s)) return FALSE;
  if (s.icompare(MSTR(u"true")) == 0)
    value = TRUE;
  else if (s.icompare(MSTR(u"false")) == 0)
    value = FALSE;
  else {
    int i = 0;
    GetUserPropInt(key, i);
    value = i != 0;
  }
  return TRUE;
}

void INode::SetUserPropString(const MSTR& key, const MSTR& value) {
  auto lines = parseProps(userProps);
  std::u16string text = userProps.str();
  std::u16string line = trim(key.str()).str() + u" = " + value.str();
  if (const PropLine* l = findProp(lines, key)) {
    text.replace(l->begin, l->end - l->begin, line);
  } else {
    if (!text.empty() && text.back() != u'\n') text += u"\r\n";
    text += line + u"\r\n";
  }
  userProps = MSTR(text);
}

void INode::SetUserPropInt(const MSTR& key, int value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d", value);
  SetUserPropString(key, MSTR::FromUTF8(buf));
}

void INode::SetUserPropFloat(const MSTR& key, float value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf - 1, value);
  *r.ptr = 0;
  SetUserPropString(key, MSTR::FromUTF8(buf));
}

void INode::SetUserPropBool(const MSTR& key, BOOL value) { SetUserPropString(key, value ? u"true" : u"false"); }

// ---- Exclusion lists ----

INode* ExclList::operator[](int i) const {
  return i >= 0 && i < Count() ? INode::FindByHandle(handles[size_t(i)]) : nullptr;
}

void ExclList::SetNode(int i, INode* node) {
  if (i >= 0 && i < Count()) handles[size_t(i)] = node ? node->GetHandle() : 0u;
}

int ExclList::FindNode(INode* node) const {
  if (!node) return -1;
  for (int i = 0; i < Count(); ++i)
    if (handles[size_t(i)] == node->GetHandle()) return i;
  return -1;
}

int ExclList::AddNode(INode* node) {
  if (!node) return -1;
  int i = FindNode(node);
  if (i >= 0) return i;
  handles.push_back(node->GetHandle());
  return Count() - 1;
}

void ExclList::RemoveNode(int i) {
  if (i >= 0 && i < Count()) handles.erase(handles.begin() + i);
}

namespace {
const USHORT EXCL_FLAGS_CHUNK = 0x4040, EXCL_NODES_CHUNK = 0x4041;
}

IOResult ExclList::Save(ISave* isave) {
  if (!isave) return IO_ERROR;
  ULONG n = 0;
  isave->BeginChunk(EXCL_FLAGS_CHUNK);
  IOResult r = isave->Write(&flags, sizeof flags, &n);
  isave->EndChunk();
  if (r != IO_OK) return r;
  isave->BeginChunk(EXCL_NODES_CHUNK);
  for (ULONG h : handles)
    if ((r = isave->Write(&h, sizeof h, &n)) != IO_OK) break;
  isave->EndChunk();
  return r;
}

IOResult ExclList::Load(ILoad* iload) {
  if (!iload) return IO_ERROR;
  handles.clear();
  IOResult r;
  while ((r = iload->OpenChunk()) == IO_OK) {
    ULONG n = 0;
    if (iload->CurChunkID() == EXCL_FLAGS_CHUNK) {
      r = iload->Read(&flags, sizeof flags, &n);
    } else if (iload->CurChunkID() == EXCL_NODES_CHUNK) {
      ULONG count = iload->CurChunkLength() / sizeof(ULONG);
      for (ULONG i = 0; i < count && r == IO_OK; ++i) {
        ULONG h = 0;
        if ((r = iload->Read(&h, sizeof h, &n)) == IO_OK) handles.push_back(h);
      }
    }
    iload->CloseChunk();
    if (r != IO_OK) return r;
  }
  return r == IO_END ? IO_OK : r;
}
