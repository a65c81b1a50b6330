// Static mesh export: vertices, faces, edge visibility, normals, map channels and material ids
// of a host mesh as a GeomStaticMesh plugin, named by the content hash so equal meshes share it.
#include "export/scene/geom_staticmesh.h"

#include <cstdio>

#include "export/scene/exportertables.h"
#include "export/scene/geom_dispatch.h"
#include "platform/core/teskplugin.h"
#include "platform/maxsdk/mesh.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/object.h"
#include "platform/prodrender/staticmeshinfo.h"
#include "plugins/listparams.h"
#include "plugins/mapchannelparams.h"
#include "plugins/meshlistparams.h"
#include "plugins/meshsnapshot.h"
#include "plugins/paramregistry.h"
#include "plugins/plainparams.h"
#include "plugins/pluginmanagerutils.h"

namespace {

using MapChannelRecord = TUtils::DefMapChannelsParam::MapChannel;

// Bounds both the channels that writeStaticLists writes and those that meshHash covers. The two
// must agree, or meshes differing in a channel that is written but not hashed would share one
// plugin.
constexpr int kMaxMapChannel = 100;
// Lies above the 0 to 99 range of the mesh's own channels, so its record cannot clash with one of
// them.
constexpr int kForestPackChannel = 400;
constexpr DWORD kHiddenFaceFlag = 8;

void clearMeshHashes() { meshHashCache().clear(); }
void clearNodeSizes() { nodeSizeMap().clear(); }

// Returns the parameter so that callers can go on filling its table after it has been attached to
// the plugin.
template <class P>
P* attach(TUtils::TeskPlugin* plugin, P* param) {
  ParamRegistry::add(param);
  plugin->setParameter(param);
  return param;
}

// Time-sampled lists are flagged animated right after they are made.
template <class P>
P* attachAnimated(TUtils::TeskPlugin* plugin, P* param) {
  attach(plugin, param);
  // A parameter class without this interface is attached all the same and simply stays unflagged.
  if (AnimatedParameterInterface* a = TUtils::queryInterface<AnimatedParameterInterface>(param)) a->setAnimated(true);
  return param;
}

// The number of map faces that can be read for channel c: no more than the mesh's faces.
int readableMapFaces(Mesh& mesh, int c) {
  int n = mesh.Map(c).getNumFaces();
  return n < mesh.getNumFaces() ? n : mesh.getNumFaces();
}

// The face that first indexes past the vertices, or -1.
int firstBadFace(const Mesh& mesh) {
  // Run before any hashing or writing, since the writers copy these indices unchecked. The
  // comparison is unsigned: with 8 vertices, 7 is the last valid index.
  for (int i = 0; i < mesh.numFaces; i++)
    for (int k = 0; k < 3; k++)
      if (mesh.faces[i].v[k] >= DWORD(mesh.numVerts)) return i;
  return -1;
}

// Whether channel c can be written: one map face per face, each within the map vertices.
bool mapChannelUsable(Mesh& mesh, int c) {
  // Comes first because the loop below reads one map face for each mesh face and would run past a
  // shorter array.
  if (readableMapFaces(mesh, c) < mesh.getNumFaces()) return false;
  const TVFace* tf = mesh.mapFaces(c);
  const DWORD nv = DWORD(mesh.getNumMapVerts(c));
  for (int i = 0; i < mesh.getNumFaces(); i++)
    for (int k = 0; k < 3; k++)
      if (tf[i].t[k] >= nv) return false;
  return true;
}

// Copies the mesh into plain lists as it is now. The caller must have ruled out bad vertex indices
// with firstBadFace; map channels are checked here, one by one, and a bad one is dropped without
// losing the mesh.
void writeStaticLists(TUtils::TeskPlugin* plugin, INode* node, Mesh& mesh, const uint32_t* forestPackKey) {
  const int nv = mesh.getNumVerts(), nf = mesh.getNumFaces();
  auto* vertices = new TUtils::DefVectorListParam("vertices", 0);
  ParamRegistry::add(vertices);
  TUtils::Table<TUtils::Vector>& vs = vertices->getValues();
  vs.setCount(nv, true);
  for (int i = 0; i < nv; i++) vs.data()[i] = TUtils::Vector(mesh.verts[i].x, mesh.verts[i].y, mesh.verts[i].z);
  auto* faces = new TUtils::DefIntListParam("faces", 0);
  ParamRegistry::add(faces);
  TUtils::Table<int>& fs = faces->getValues();
  // Three entries per face in corner order, so face 2 occupies entries 6 to 8. The normal and map
  // face lists use the same layout.
  fs.setCount(3 * nf, true);
  for (int i = 0; i < nf; i++)
    for (int k = 0; k < 3; k++) fs.data()[3 * i + k] = int(mesh.faces[i].v[k]);
  plugin->setParameter(vertices);
  plugin->setParameter(faces);

  auto* edges = attach(plugin, new TUtils::DefIntListParam("edge_visibility", 0));
  TUtils::Table<int>& es = edges->getValues();
  es.setCount(wordsFor3BitTriples(nf), true);
  // Skipped for a mesh without faces, whose table has no words to pack into.
  if (nf > 0) packEdgeVisibility(mesh, es.data());

  StaticMeshInfo info;
  info.init();
  info.update(mesh);
  if (info.isSmoothed()) {
    auto* normals = attach(plugin, new TUtils::DefVectorListParam("normals", 0));
    TUtils::Table<TUtils::Vector>& ns = normals->getValues();
    ns.setCount(info.getNumNormals(), true);
    for (int i = 0; i < info.getNumNormals(); i++) {
      const Point3& n = info.getNormals()[i];
      ns.data()[i] = TUtils::Vector(n.x, n.y, n.z);
    }
    auto* faceNormals = attach(plugin, new TUtils::DefIntListParam("faceNormals", 0));
    TUtils::Table<int>& fn = faceNormals->getValues();
    // The list must have three entries per mesh face even if the normal info covers fewer. With 10
    // faces and info for 8, corners is 24 and the last 6 of the 30 entries are set to 0.
    const int corners = 3 * (info.getNumFaces() < nf ? info.getNumFaces() : nf);
    fn.setCount(3 * nf, true);
    for (int i = 0; i < 3 * nf; i++) fn.data()[i] = i < corners ? info.getNormalFaces()[i] : 0;
  }

  auto* channels = new TUtils::DefMapChannelsParam("map_channels", 0);
  ParamRegistry::add(channels);
  TUtils::Table<MapChannelRecord>& records = channels->getChannels();
  TUtils::CharString name;
  for (int c = 0; c < kMaxMapChannel && c < mesh.getNumMaps(); c++) {
    // Channels that are unsupported or have no vertices are skipped silently; only a channel with
    // inconsistent faces earns a warning.
    if (!mesh.mapSupport(c) || mesh.getNumMapVerts(c) <= 0) continue;
    if (!mapChannelUsable(mesh, c)) {
      geometryWarning("Map channel %d of the mesh of node \"%s\" indexes past its map vertices; it is left out", c,
                      geometryNodeLabel(node, name));
      continue;
    }
    const int n = records.count();
    records.setCount(n + 1, true);
    // The reference is taken after the table has grown, because growing may move the records. The
    // index is stored in the record, so skipped channels leave no gap in the table.
    MapChannelRecord& r = records.data()[n];
    r.index = c;
    const int mv = mesh.getNumMapVerts(c);
    const UVVert* tv = mesh.mapVerts(c);
    r.vertices.setCount(mv, true);
    for (int i = 0; i < mv; i++) r.vertices.data()[i] = TUtils::Vector(tv[i].x, tv[i].y, tv[i].z);
    const TVFace* tf = mesh.mapFaces(c);
    r.faces.setCount(3 * nf, true);
    for (int i = 0; i < nf; i++)
      for (int k = 0; k < 3; k++) r.faces.data()[3 * i + k] = int(tf[i].t[k]);
  }
  MapChannelRecord forest;
  // Leaves the record without vertices when there is nothing to add, which the test below relies
  // on.
  getForestPackMapChannel(forestPackKey, node, nf, forest);
  if (forest.vertices.count() > 0) {
    const int n = records.count();
    records.setCount(n + 1, true);
    records.data()[n].index = kForestPackChannel;
    TUtils::detail::copyTableExact(records.data()[n].vertices, forest.vertices);
    TUtils::detail::copyTableExact(records.data()[n].faces, forest.faces);
  }
  plugin->setParameter(channels);
  info.freeMem();
}

// Attaches lists that draw on one shared snapshot of the node instead of copying the mesh. The
// mesh passed in, or the object in velocity mode, serves only to decide which optional lists are
// needed.
void writeAnimatedLists(TUtils::TeskPlugin* plugin, INode* node, Object* object, Mesh& mesh, TimeValue t, View* view,
                        bool velocityMode) {
  MeshSnapshotPtr snapshot(new MeshSnapshot(node, view));
  attachAnimated(plugin, new AnimatedVertexListParam("vertices", snapshot));
  attachAnimated(plugin, new AnimatedFacesListParam("faces", snapshot));
  attachAnimated(plugin, new AnimatedEdgeFlagsParam("edge_visibility", snapshot));

  StaticMeshInfo info;
  info.init();
  if (velocityMode) {
    info.updateEx2(node, object, t, nullptr, 0, 1, 0);
    // Velocity mode alone is not enough: the list is attached only if the info really found
    // velocities.
    if (info.getVelocities()) attachAnimated(plugin, new AnimatedVelocitiesListParam("velocities", node));
  } else {
    info.update(mesh);
  }
  // Decided once, from the state at t, for the whole animated export. Both normal lists are
  // attached together because one indexes the other.
  if (info.isSmoothed()) {
    attachAnimated(plugin, new AnimatedNormalsListParam("normals", snapshot));
    attachAnimated(plugin, new AnimatedFaceNormalsListParam("faceNormals", snapshot));
  }
  // Attached without the animated flag, unlike the other lists made from the snapshot.
  attach(plugin, new AnimatedMapChannelsListParam("map_channels", snapshot, 1));
  info.freeMem();
  snapshot.release();
}

// -1 for a hidden face, else its material id; only when some face needs it.
void writeFaceMaterialIds(TUtils::TeskPlugin* plugin, const Mesh& mesh) {
  int first = -1;
  // Looks for the first face that is hidden or has a non-zero id. If none turns up, the parameter
  // is left out altogether, which spares ordinary meshes a list of zeros.
  for (int i = 0; i < mesh.numFaces && first < 0; i++)
    if ((mesh.faces[i].flags & kHiddenFaceFlag) || mesh.faces[i].getMatID() != 0) first = i;
  if (first < 0) return;
  auto* ids = attach(plugin, new TUtils::DefIntListParam("face_mtlIDs", 0));
  TUtils::Table<int>& v = ids->getValues();
  v.setCount(mesh.numFaces, true);
  for (int i = 0; i < mesh.numFaces; i++)
    v.data()[i] = (mesh.faces[i].flags & kHiddenFaceFlag) ? -1 : int(mesh.faces[i].getMatID());
}

// Stores the node's size under its handle, and only while displacement is on. A mesh without
// vertices leaves the box empty, which is recorded as size 0.
void recordNodeSize(INode* node, Mesh& mesh, TimeValue t) {
  if (!SceneExportState::displacementOn || !node) return;
  Box3 box;
  if (mesh.getNumVerts() > 0) box = mesh.getBoundingBox();
  *nodeSizeMap()[uint32_t(node->GetHandle())] = nodeSizeOfBox(node, box, t);
}

}  // namespace

// One tenth of the box diagonal, measured after the inverse of the node's transform. A diagonal of
// (3, 4, 0) has length 5 and gives 0.5 under an identity transform; under a uniform scale of 2 the
// inverse halves it to 0.25.
float nodeSizeOfBox(INode* node, const Box3& box, TimeValue t) {
  if (!node || box.IsEmpty()) return 0.0f;
  Matrix3 inv = Inverse(node->GetObjTMAfterWSM(t));
  // The diagonal is a difference of two points, so the translation must not be added to it.
  inv.NoTrans();
  return 0.1f * Length((box.pmax - box.pmin) * inv);
}

// Created on first use and shared by all callers. clearMeshHashes empties it once exportStaticMesh
// has registered that step.
MeshHashCache& meshHashCache() {
  static MeshHashCache cache;
  return cache;
}

NodeSizeMap& nodeSizeMap() {
  static NodeSizeMap sizes;
  return sizes;
}

namespace {

// The quick key of a mesh: its addresses and counts with the two extra words.
uint32_t meshQuickKey(Mesh* mesh, Object* object, const uint32_t extra[2]) {
  // The fields are ordered so that no padding arises: 8 + 4 * 8 + 8 = 48 bytes. Padding would put
  // undefined bytes into the hash and make equal keys differ, which the assertion below guards
  // against.
  struct QuickKey {
    uint32_t extra[2];
    uint64_t mesh, object, verts, faces;
    uint32_t numVerts, numFaces;
  } key;
  static_assert(sizeof(QuickKey) == 48, "the quick key is 48 bytes");
  key.extra[0] = extra[0];
  key.extra[1] = extra[1];
  key.mesh = reinterpret_cast<uintptr_t>(mesh);
  key.object = reinterpret_cast<uintptr_t>(object);
  key.verts = reinterpret_cast<uintptr_t>(mesh->verts);
  key.faces = reinterpret_cast<uintptr_t>(mesh->faces);
  key.numVerts = uint32_t(mesh->numVerts);
  key.numFaces = uint32_t(mesh->numFaces);
  return TUtils::hashlittle(&key, sizeof key, 0);
}

}  // namespace

// Hashes vertices, faces, map channels, specified normals and the extra words separately, then
// hashes those five results into one. Face records are hashed whole, flags included, so meshes
// that differ only in material ids or hidden faces get different values. The mesh must not be
// null.
uint32_t meshHash(Mesh* mesh, Object* object, const uint32_t extra[2]) {
  // The content is always hashed: equal addresses and counts say nothing of it (a shared
  // object changed by the user gets a new mesh where the old one was).
  const uint32_t quick = meshQuickKey(mesh, object, extra);

  static_assert(sizeof(Point3) == 12 && sizeof(Face) == 20 && sizeof(TVFace) == 12 && sizeof(MeshNormalFace) == 16,
                "host records hash as they are laid out");
  uint32_t parts[5];
  parts[0] = TUtils::hashlittle(mesh->verts, 12 * size_t(mesh->numVerts), 0);
  parts[1] = TUtils::hashlittle(mesh->faces, 20 * size_t(mesh->numFaces), 0);
  // Each channel keeps its own position and unused ones stay 0, so the same mapping on channel 1
  // and on channel 2 gives different hashes.
  uint32_t channels[kMaxMapChannel] = {};
  for (int c = 0; c < kMaxMapChannel && c < mesh->getNumMaps(); c++) {
    if (!mesh->mapSupport(c)) continue;
    uint32_t pair[2] = {TUtils::hashlittle(mesh->mapVerts(c), 12 * size_t(mesh->getNumMapVerts(c)), 0),
                        TUtils::hashlittle(mesh->mapFaces(c), 12 * size_t(readableMapFaces(*mesh, c)), 0)};
    channels[c] = TUtils::hashlittle(pair, sizeof pair, 0);
  }
  parts[2] = TUtils::hashlittle(channels, sizeof channels, 0);
  parts[3] = 0;
  if (MeshNormalSpec* spec = mesh->GetSpecifiedNormals()) {
    // Must run before the flags are read, as it can bring the normals up to date and change them.
    // Unless both low bits are set afterwards, the normals do not enter the hash.
    spec->CheckNormals();
    if ((spec->GetFlags() & 3u) == 3u) {
      // The normal faces may differ in number from the mesh faces; taking the smaller count keeps
      // the hash to faces that both have.
      const int nf = spec->GetNumFaces() < mesh->numFaces ? spec->GetNumFaces() : mesh->numFaces;
      uint32_t pair[2] = {TUtils::hashlittle(spec->GetNormalArray(), 12 * size_t(spec->GetNumNormals()), 0),
                          TUtils::hashlittle(spec->GetFaceArray(), 16 * size_t(nf), 0)};
      parts[3] = TUtils::hashlittle(pair, sizeof pair, 0);
    }
  }
  parts[4] = TUtils::hashlittle(extra, 8, 0);  // hashPointer's bytes: the 8 bytes of the two words
  const uint32_t content = TUtils::hashlittle(parts, sizeof parts, 0);
  *meshHashCache()[quick] = content;
  return content;
}

// Checks the mesh, names the plugin after its content hash and fills it only if that name is new.
// Equal static meshes therefore meet in one plugin, whichever node brings them first. Returns null
// for a null mesh or one with a bad vertex index.
TUtils::TeskPlugin* exportStaticMesh(INode* node, Object* object, Mesh* mesh, TimeValue t, Interval validity,
                                     TUtils::TeskPlugin* existing, const NodeUpdateFlags* flags, uint32_t* faceCount,
                                     int dynamicGeometry, View* view, const uint32_t* forestPackKey) {
  setSceneExportClearStep(kClearMeshHashes, clearMeshHashes);
  setSceneExportClearStep(kClearNodeSizes, clearNodeSizes);
  if (!mesh) return nullptr;
  // Set before the early return below, so the caller learns the count even when the existing
  // plugin is kept.
  if (faceCount) *faceCount = uint32_t(mesh->getNumFaces());
  const NodeUpdateFlags update = flags ? *flags : NodeUpdateFlags();
  if (existing && update.level() == 0) return existing;

  // dynamicGeometry is written into the plugin, so it has to be part of the name; otherwise two
  // equal meshes with different values would share whichever came first.
  const uint32_t extra[2] = {uint32_t(dynamicGeometry), 0};
  TUtils::CharString nodeName;
  const int bad = firstBadFace(*mesh);
  if (bad >= 0) {
    geometryWarning("Face %d of the mesh of node \"%s\" indexes past its %d vertices; the mesh is not exported", bad,
                    geometryNodeLabel(node, nodeName), mesh->getNumVerts());
    // Takes back the count set above, since no faces are exported.
    if (faceCount) *faceCount = 0;
    return nullptr;
  }
  // Merely a warning: an empty mesh still gets its plugin.
  if (mesh->getNumFaces() == 0)
    geometryWarning("The mesh of node \"%s\" has no faces", geometryNodeLabel(node, nodeName));

  char baseName[32];
  std::snprintf(baseName, sizeof baseName, "Mesh_%u", meshHash(mesh, object, extra));
  const bool animated = SceneExportState::motionBlur && !(validity == FOREVER);
  const char* name = baseName;
  if (animated) {
    // An animated mesh also has its object in the key, because two objects that look equal at t
    // may differ at other times and must not share a plugin.
    UniqueNameKey key;
    key.baseName = TUtils::CharString(baseName);
    key.objects.append(object);
    name = UniqueNameRegistry::global().getName(key);
  }

  bool existed = false;
  TUtils::TeskPlugin* plugin =
      PluginManagerUtils::global().newPlugin(name, "GeomStaticMesh", existed, {.replace = false});
  if (plugin && !existed) {
    attach(plugin, new TUtils::DefIntParam("smooth_derivs", 0, 0));
    attach(plugin, new TUtils::DefIntParam("dynamic_geometry", dynamicGeometry, 0));
    BOOL velocityOverride = FALSE;
    const bool velocityMode =
        getParticleSystemKind(node, object) != 0 ||
        (node && node->GetUserPropBool(u"Tesk_MoBlur_Velocity_Override", velocityOverride) && velocityOverride);
    if (animated)
      writeAnimatedLists(plugin, node, object, *mesh, t, view, velocityMode);
    else
      writeStaticLists(plugin, node, *mesh, forestPackKey);
    // Written for both kinds of export, and as a plain list even for an animated mesh, so the ids
    // are those found at t.
    writeFaceMaterialIds(plugin, *mesh);
  }
  // Done for shared plugins too, because the size depends on the node's transform and not on the
  // mesh alone.
  recordNodeSize(node, *mesh, t);
  return plugin;
}
