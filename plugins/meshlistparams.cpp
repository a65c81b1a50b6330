// Mesh list bases and the readers of a mesh node's lists.
#include "plugins/meshlistparams.h"

#include <algorithm>

#include "plugins/animatedparams.h"

using TUtils::PtrArray;
using TUtils::Vector;

namespace {

// The blend (1 - a)·x + a·y of two lists, element by element, as a new list of x's length.
template <class T, class Blend>
PtrArray<T> blendLists(const T* x, const T* y, int count, float a, Blend blend) {
  PtrArray<T> out(count);
  for (int i = 0; i < count; i++) out.data()[i] = blend(x[i], y[i], a);
  return out;
}

// The three components are blended separately with one weight, so a vector between two unit
// normals is not brought back to unit length.
Vector blendVector(const Vector& x, const Vector& y, float a) {
  return Vector(keyframes::blendFloat(x.x, y.x, a), keyframes::blendFloat(x.y, y.y, a),
                keyframes::blendFloat(x.z, y.z, a));
}

// The lookup in interpolating mode and the list at t: the found key frame's list, or the
// blend of the two around t. Without key frames an empty list.
template <class T, class Blend>
PtrArray<T> listAt(DefInterpolatedTListParamBase<T>& p, double t, Blend blend) {
  if (p.getKeyFrames().count() == 0) return PtrArray<T>();
  bool mix = false;
  float a = 0.0f;
  // Mode 0 lets the lookup ask for a blend: it then sets mix, puts the weight in a and answers the
  // later key frame of the pair, which is why k - 1 is read below.
  int k = p.findKeyFrame(t, 0, mix, a);
  if (k < 0) return PtrArray<T>();
  const PtrArray<T>& b = p.getKeyFrames()[k]->values;
  if (!mix) return b;
  const PtrArray<T>& first = p.getKeyFrames()[k - 1]->values;
  return blendLists(first.data(), b.data(), first.count(), a, blend);
}

Vector toVector(const Point3& p) { return Vector(p.x, p.y, p.z); }

// Empty list and no validity: an empty key frame must not stand for the times of a mesh that
// was not read, so the next sample reads again.
template <class T>
void noMesh(ListKeyFrame<T>& key, Interval& validity) {
  key.values.freeMem();
  validity = NEVER;
}

// The snapshot's mesh for a reader, with its validity written first; null (and an empty key
// frame) without one.
template <class T>
Mesh* snapshotMesh(MeshSnapshotPtr& snapshot, ListKeyFrame<T>& key, Interval& validity) {
  Mesh* mesh = snapshot ? snapshot->getMesh() : nullptr;
  // The mesh is also null when a thread other than the snapshot's creator asks at a host time not
  // cached yet, so a sample taken there ends up empty with validity NEVER.
  if (!mesh) {
    noMesh(key, validity);
    return nullptr;
  }
  validity = snapshot->getValidity();
  // The snapshot keeps ownership and may drop the mesh when it evaluates a new time, so readers
  // copy what they need and never delete it.
  return mesh;
}

}  // namespace

// ---- List bases ----

PtrArray<int> DefInterpolatedIntListParam::getIntList(double t) {
  bool mix = false;
  float a = 0.0f;
  // Mode 1 picks one key frame, and mix and a go unused: these lists hold indices and packed bits,
  // where a value halfway between 10 and 20 would name the unrelated vertex 15.
  int k = findKeyFrame(t, 1, mix, a);
  return k < 0 ? PtrArray<int>() : keyFrames[k]->values;
}

PtrArray<Vector> DefInterpolatedVectorListParam::getVectorList(double t) { return listAt(*this, t, blendVector); }

PtrArray<float> DefInterpolatedFloatListParam::getFloatList(double t) {
  return listAt(*this, t, [](float x, float y, float a) { return keyframes::blendFloat(x, y, a); });
}

namespace {
template <class T>
T elementOf(const PtrArray<T>& list, int index) {
  return index >= 0 && index < list.count() ? list.data()[index] : T();
}
}  // namespace

int DefInterpolatedIntListParam::getInt(int index, double t) { return elementOf(getIntList(t), index); }
// The whole list is fetched for one element, and between two key frames it is blended anew on each
// call; to walk a list, call getVectorList once and index the result.
Vector DefInterpolatedVectorListParam::getVector(int index, double t) { return elementOf(getVectorList(t), index); }
float DefInterpolatedFloatListParam::getFloat(int index, double t) { return elementOf(getFloatList(t), index); }

// ---- Map-channel lists ----

PluginInterface* DefInterpolatedMapChannelListParam::newInterface(uint64_t id) {
  if (id == TUtils::CannotContainObjectsParamInterface::kInterfaceID) return &cannotContainObjects;
  return DefInterpolatedTListParamBase<MapChannel>::newInterface(id);
}

namespace {
// The type of a channel item: the number, the vertices, the face indices.
TUtils::TeskParameterType itemType(int item) {
  switch (item) {
    case 0: return TUtils::kParamInt;
    case 1: return TUtils::kParamVector;
    case 2: return TUtils::kParamInt;
    default: return TUtils::kParamNone;
  }
}
}  // namespace

TUtils::TeskParameterType DefInterpolatedMapChannelListParam::getType(int index, double) {
  if (depth <= 0) return TUtils::kParamList;
  if (index >= 0) return itemType(index);
  // A negative index asks about the place the cursor stands on: at depth 1 the channel, itself a
  // list, and deeper the item in index2, so index2 = 1 gives kParamVector.
  return depth == 1 ? TUtils::kParamList : itemType(index2);
}

const MapChannel* DefInterpolatedMapChannelListParam::channelOf(int k) const {
  if (k < 0 || k >= keyFrames.count()) return nullptr;
  const PtrArray<MapChannel>& channels = keyFrames[k]->values;
  // index1 is a position in this key frame's list, not a channel number; the pointer leads into
  // the key frame's own storage and must not outlive it.
  return index1 >= 0 && index1 < channels.count() ? &channels.data()[index1] : nullptr;
}

int DefInterpolatedMapChannelListParam::getCount(double t) {
  bool mix = false;
  float a = 0.0f;
  int k = findKeyFrame(t, 1, mix, a);
  const int channels = k < 0 ? 0 : keyFrames[k]->values.count();
  if (depth <= 0 || depth > 2) return channels;
  if (depth == 1) return 3;
  const MapChannel* c = channelOf(k);
  switch (index2) {
    case 0: return -1;
    case 1: return c ? c->vertices.count() : 0;
    case 2: return c ? c->faces.count() : 0;
    default: return channels;
  }
}

// The cursor is state of the parameter that getType, getCount and the getters read, so pushes and
// pops must balance. pushListIndex(0) and then pushListIndex(1) leave depth 2, index1 0 and index2
// 1, where getVectorList gives the first channel's vertices. Levels past 2 are counted but store
// no index.
int DefInterpolatedMapChannelListParam::pushListIndex(int index) {
  depth++;
  if (depth == 1) index1 = index;
  if (depth == 2) index2 = index;
  return depth;
}

int DefInterpolatedMapChannelListParam::popListIndex() {
  if (depth > 0) depth--;
  return depth;
}

int DefInterpolatedMapChannelListParam::getInt(int, double t) {
  if (depth != 1 && depth != 2) return 0;
  bool mix = false;
  float a = 0.0f;
  const MapChannel* c = channelOf(findKeyFrame(t, 1, mix, a));
  return c ? c->index : 0;
}

PtrArray<int> DefInterpolatedMapChannelListParam::getIntList(double t) {
  if (depth != 2 || index2 != 2) return PtrArray<int>();
  bool mix = false;
  float a = 0.0f;
  const MapChannel* c = channelOf(findKeyFrame(t, 1, mix, a));
  // The const_cast serves the constructor, which takes a writable pointer; callers must not write
  // through the view, since that would change the key frame.
  return c ? PtrArray<int>(const_cast<int*>(c->faces.data()), c->faces.count()) : PtrArray<int>();
}

PtrArray<Vector> DefInterpolatedMapChannelListParam::getVectorList(double t) {
  if (depth != 2 || index2 != 1) return PtrArray<Vector>();
  bool mix = false;
  float a = 0.0f;
  int k = findKeyFrame(t, 0, mix, a);
  const MapChannel* c = channelOf(k);
  if (mix) {
    const MapChannel* before = channelOf(k - 1);
    // blendLists reads both lists with one count, so lists of different lengths, as after a
    // topology change, are not blended.
    if (c && before && before->vertices.count() == c->vertices.count())
      return blendLists(before->vertices.data(), c->vertices.data(), c->vertices.count(), a, blendVector);
    // Without a blend the nearer key frame wins: a = 0.3 takes k - 1, while a = 0.5 or more stays
    // with k.
    if (a < 0.5f) c = before;
  }
  return c ? PtrArray<Vector>(const_cast<Vector*>(c->vertices.data()), c->vertices.count()) : PtrArray<Vector>();
}

// ---- Readers ----

void packEdgeVisibility(const Mesh& mesh, int* words) {
  const int n = mesh.getNumFaces();
  std::fill(words, words + wordsFor3BitTriples(n), 0);
  for (int i = 0; i < n; i++) {
    const uint32_t bits = mesh.faces[i].flags & 7u;
    // Face 13 lands in word 1 shifted by 9, at bits 9 to 11; the tenth face of a word is shifted
    // by 27 and ends at bit 29, so the int never turns negative.
    words[i / 10] = int(uint32_t(words[i / 10]) | (bits << (3 * (i % 10))));
  }
}

AnimatedVertexListParam::AnimatedVertexListParam(const char* name, MeshSnapshotPtr s)
    : DefInterpolatedVectorListParam(name), snapshot(s) {}

void AnimatedVertexListParam::readHost(ListKeyFrame<Vector>& key, Interval& validity) {
  Mesh* mesh = snapshotMesh(snapshot, key, validity);
  if (!mesh) return;
  const int n = mesh->getNumVerts();
  key.values.init(n);
  Vector* out = key.values.data();
  for (int i = 0; i < n; i++) out[i] = toVector(mesh->verts[i]);
}

AnimatedNormalsListParam::AnimatedNormalsListParam(const char* name, MeshSnapshotPtr s)
    : DefInterpolatedVectorListParam(name), snapshot(s) {}

void AnimatedNormalsListParam::readHost(ListKeyFrame<Vector>& key, Interval& validity) {
  Mesh* mesh = snapshotMesh(snapshot, key, validity);
  if (!mesh) return;
  // Asked for after the mesh check, as nothing is built without a mesh. The reference is the
  // snapshot's own information, which AnimatedFaceNormalsListParam reads too, so normals and their
  // indices come from one build.
  StaticMeshInfo& info = snapshot->getStaticMeshInfo();
  const Point3* normals = info.getNormals();
  const int n = normals ? info.getNumNormals() : 0;
  key.values.init(n);
  Vector* out = key.values.data();
  for (int i = 0; i < n; i++) out[i] = toVector(normals[i]);
}

AnimatedVelocitiesListParam::AnimatedVelocitiesListParam(const char* name, INode* node)
    : DefInterpolatedVectorListParam(name), node(node) {}

void AnimatedVelocitiesListParam::readHost(ListKeyFrame<Vector>& key, Interval& validity) {
  const TimeValue t = keyframes::hostNow();
  // The node is evaluated here directly, without the snapshot's cache or its thread check, so this
  // reader must itself run where the host may be evaluated.
  Object* obj = node ? node->EvalWorldState(t, TRUE).obj : nullptr;
  if (!obj) return noMesh(key, validity);
  validity = obj->ObjectValidity(t);
  StaticMeshInfo info;
  info.init();
  info.updateEx2(node, obj, t, nullptr, 0, 1, 0);
  const Point3* velocities = info.getVelocities();
  const int n = velocities ? info.getNumVertices() : 0;
  key.values.init(n);
  Vector* out = key.values.data();
  for (int i = 0; i < n; i++) out[i] = toVector(velocities[i]);
}

AnimatedFacesListParam::AnimatedFacesListParam(const char* name, MeshSnapshotPtr s)
    : DefInterpolatedIntListParam(name), snapshot(s) {}

void AnimatedFacesListParam::readHost(ListKeyFrame<int>& key, Interval& validity) {
  Mesh* mesh = snapshotMesh(snapshot, key, validity);
  if (!mesh) return;
  const int n = mesh->getNumFaces();
  key.values.init(3 * n);
  int* out = key.values.data();
  for (int i = 0; i < n; i++)
    for (int c = 0; c < 3; c++) out[3 * i + c] = int(mesh->faces[i].v[c]);
}

AnimatedEdgeFlagsParam::AnimatedEdgeFlagsParam(const char* name, MeshSnapshotPtr s)
    : DefInterpolatedIntListParam(name), snapshot(s) {}

void AnimatedEdgeFlagsParam::readHost(ListKeyFrame<int>& key, Interval& validity) {
  Mesh* mesh = snapshotMesh(snapshot, key, validity);
  if (!mesh) return;
  // packEdgeVisibility does not size its output, so the room is made first: 25 faces need (25 + 9)
  // / 10 = 3 words.
  key.values.init(wordsFor3BitTriples(mesh->getNumFaces()));
  packEdgeVisibility(*mesh, key.values.data());
}

AnimatedFaceNormalsListParam::AnimatedFaceNormalsListParam(const char* name, MeshSnapshotPtr s)
    : DefInterpolatedIntListParam(name), snapshot(s) {}

void AnimatedFaceNormalsListParam::readHost(ListKeyFrame<int>& key, Interval& validity) {
  Mesh* mesh = snapshotMesh(snapshot, key, validity);
  if (!mesh) return;
  StaticMeshInfo& info = snapshot->getStaticMeshInfo();
  const int* faces = info.getNormalFaces();
  // The information's own face count bounds the read should it differ from the mesh's.
  const int n = info.isSmoothed() && faces ? std::min(mesh->getNumFaces(), info.getNumFaces()) : 0;
  key.values.init(3 * n);
  std::copy(faces, faces + 3 * n, key.values.data());
}

AnimatedMapChannelsListParam::AnimatedMapChannelsListParam(const char* name, MeshSnapshotPtr s, int animated)
    : DefInterpolatedMapChannelListParam(name), snapshot(s) {
  setAnimated(animated != 0);
}

void AnimatedMapChannelsListParam::readHost(ListKeyFrame<MapChannel>& key, Interval& validity) {
  Mesh* mesh = snapshotMesh(snapshot, key, validity);
  if (!mesh) return;
  // Both passes below share this test; if they differed, out could run past the count elements
  // allotted.
  auto listed = [mesh](int c) { return mesh->mapSupport(c) && mesh->getNumMapVerts(c) > 0; };
  int count = 0;
  for (int c = 0; c < MAX_MESHMAPS; c++)
    if (listed(c)) count++;
  key.values.init(count);
  const int numFaces = mesh->getNumFaces();
  MapChannel* out = key.values.data();
  for (int c = 0; c < MAX_MESHMAPS; c++) {
    if (!listed(c)) continue;
    MapChannel& channel = *out++;
    // The list is packed: with channels 1 and 3 listed, positions 0 and 1 hold the numbers 1 and
    // 3.
    channel.index = c;
    const int nv = mesh->getNumMapVerts(c);
    const UVVert* verts = mesh->mapVerts(c);
    channel.vertices.setCount(nv, true);
    for (int i = 0; i < nv; i++) channel.vertices.data()[i] = toVector(verts[i]);
    // One map face per mesh face; a channel with fewer map faces reads 0 for the rest.
    const TVFace* faces = mesh->mapFaces(c);
    const int mapFaces = faces ? std::min(numFaces, mesh->Map(c).getNumFaces()) : 0;
    // Sized by the mesh's faces, not the channel's, so face i has its corners at the same place
    // here as in the face list.
    channel.faces.setCount(3 * numFaces, true);
    int* f = channel.faces.data();
    for (int i = 0; i < mapFaces; i++)
      for (int k = 0; k < 3; k++) f[3 * i + k] = int(faces[i].t[k]);
    // With 10 mesh faces and 8 map faces this fills f[24] to f[29]; 0 is a valid index because a
    // listed channel has at least one map vertex.
    std::fill(f + 3 * mapFaces, f + 3 * numFaces, 0);
  }
}
