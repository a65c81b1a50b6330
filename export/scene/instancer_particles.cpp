// The particle instancer.
#include "export/scene/instancer_particles.h"

#include <cstring>
#include <vector>

#include "export/scene/exportrenderer.h"
#include "export/scene/instancer.h"
#include "export/scene/node_export.h"
#include "export/scene/node_iterators.h"
#include "export/scene/particlepick.h"
#include "export/scene/particlesource.h"
#include "foundation/geommath.h"
#include "foundation/hashmap.h"
#include "platform/maxsdk/maxtime.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/object.h"
#include "platform/maxsdk/paramblock2.h"
#include "plugins/pluginmanagerutils.h"

using TUtils::TeskPlugin;

namespace {

// A collected particle, hashed as its raw 100 bytes.
struct ParticleRecord {
  // Both arrays hold four rows of three floats, the translation last. tm places the instance, and
  // the difference between end and tm gives its velocity.
  float tm[12];
  float end[12];
  int32_t id;
};
// 48 + 48 + 4 = 100 leaves no padding. Padding bytes would enter the hash with arbitrary values
// and make equal particles look changed.
static_assert(sizeof(ParticleRecord) == 100);

Matrix3 fromRows(const float in[12]) {
  Matrix3 m;
  for (int r = 0; r < 4; r++) m.SetRow(r, Point3(in[r * 3], in[r * 3 + 1], in[r * 3 + 2]));
  return m;
}

void toRows(const Matrix3& m, float out[12]) {
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 3; c++) out[r * 3 + c] = m[r][c];
}

// The scale and shear of node's own transform, without its rotation and position.
Matrix3 scaleShearOf(INode* node, TimeValue t) {
  const Matrix3 tm = node->GetNodeTM(t);
  using TUtils::Vector;
  const TUtils::Matrix axes(Vector(tm[0].x, tm[0].y, tm[0].z), Vector(tm[1].x, tm[1].y, tm[1].z),
                            Vector(tm[2].x, tm[2].y, tm[2].z));
  Vector rotation, scale, shear;
  TUtils::decomposeMatrix(axes, rotation, scale, shear);
  // Rebuilds the lower triangle from scale and shear. Scale (2, 3, 4) without shear gives the
  // diagonal 2, 3, 4; with shear.x = 0.5 the second row becomes (1.5, 3, 0).
  return Matrix3(Point3(scale.x, 0.0f, 0.0f), Point3(scale.y * shear.x, scale.y, 0.0f),
                 Point3(scale.z * shear.y, scale.z * shear.z, scale.z), Point3(0.0f, 0.0f, 0.0f));
}

std::vector<INode*> nodeTable(IParamBlock2* pb, ParamID id) {
  std::vector<INode*> out;
  if (!pb) return out;
  // Null entries are dropped, so a position in the result can differ from the position in the
  // parameter table.
  const int n = pb->Count(id);
  for (int i = 0; i < n; i++)
    if (INode* node = pb->GetINode(id, 0, i)) out.push_back(node);
  return out;
}

TeskPlugin* translateParticleInstancer(INode* node, Object* object, const char*, View* view, TimeValue t,
                                       TeskPlugin* existing, NodeUpdateFlags flags, int* took) {
  // Modifiers above the instancer are passed over, because the parameter block is read from the
  // base object.
  Object* base = object ? object->FindBaseObject() : nullptr;
  if (!base || base->ClassID() != PARTICLE_INSTANCER_CLASS_ID) return nullptr;
  *took = 1;
  return exportParticleInstancer(node, base, view, t, existing, flags);
}

}  // namespace

TeskPlugin* exportParticleInstancer(INode* node, Object* object, View* view, TimeValue time, TeskPlugin* previous,
                                    const NodeUpdateFlags& flags) {
  Object* ref = node->GetObjectRef();
  // Starts with the validity of the node's object; each system that has particles narrows it
  // further below.
  Interval validity = ref ? ref->ObjectValidity(time) : FOREVER;
  const int tpf = GetTicksPerFrame();
  int frame = time / tpf;
  float duration = 1.0f, velocityFactor = 1.0f;
  if (SceneExportState::motionBlur && SceneExportState::currentRenderer) {
    TimeValue start = time, end = time;
    SceneExportState::currentRenderer->getMotionBlurInterval(time, start, end);
    frame = start / tpf;
    // With 160 ticks per frame, an interval from 1600 to 1680 gives frame 10, duration 0.5 and
    // velocityFactor 2.
    duration = float(end - start) / float(tpf);
    // An empty interval has no motion to show: zero velocities rather than infinite ones.
    velocityFactor = duration > 0.0f ? 1.0f / duration : 0.0f;
  }

  IParamBlock2* pb = object ? object->GetParamBlock(0) : nullptr;
  std::vector<INode*> systems = nodeTable(pb, kPiSystems);
  if (pb && pb->GetInt(kPiUseSystems) == 0) {
    std::vector<INode*> other = nodeTable(pb, kPiOtherSystems);
    // The table's raw count decides, not the nodes found in it. A table holding only null entries
    // therefore still replaces systems, with an empty list.
    if (pb->Count(kPiOtherSystems) > 0) systems = other;
  }
  TUtils::Table<ParticleRecord, -1> records;
  for (INode* system : systems) {
    ParticleSource source(time, system, SceneExportState::motionBlur != 0, duration, nullptr);
    const int n = source.getCount();
    if (n != 0) {
      validity &= source.getValidity();
      for (int i = 0; i < n; i++) {
        ParticleRecord r;
        int id = 0;
        // Rejected particles are not stored, so an index into records is not the particle's index
        // in its system.
        if (!source.getParticle(i, r.tm, r.end, id)) continue;
        r.id = id;
        records.append(r);
      }
    }
    source.freeMem();
  }
  const std::vector<INode*> sources = nodeTable(pb, kPiSources);
  std::vector<uint32_t> handles;
  for (INode* s : sources) handles.push_back(uint32_t(s->GetHandle()));
  const int mode = pb ? pb->GetInt(kPiPickMode) : 0;
  const unsigned seed = pb ? unsigned(pb->GetInt(kPiSeed)) : 0u;
  const float percent = pb ? pb->GetFloat(kPiVisiblePercent) : 100.0f;

  TeskPlugin* plugin = nullptr;
  // Without sources or particles no plugin is made, and null is registered at the end.
  if (!sources.empty() && records.count() > 0) {
    uint32_t words[5];
    words[0] = TUtils::hashlittle(handles.data(), handles.size() * 4, 0);
    words[1] = TUtils::hashlittle(records.data(), size_t(records.count()) * sizeof(ParticleRecord), 0);
    words[2] = TUtils::hashlittle(&mode, 4, 0);
    words[3] = TUtils::hashlittle(&seed, 4, 0);
    words[4] = TUtils::hashlittle(&percent, 4, 0);
    // Each input is hashed alone and the five words are then hashed together, so the result
    // reflects source handles, particles, pick mode, seed and percentage. It serves both as part
    // of the plugin name and as the list's data hash.
    const uint32_t hash = TUtils::hashlittle(words, sizeof words, 0);
    TUtils::CharString name(node->GetName());
    if (!name.ptr()) name = "";
    name.append("@node_");
    name.appendNumber(hash);

    TUtils::InstancesParam* before = previousInstances(previous);
    bool unchanged = false;
    if (before) {
      unchanged = before->getDataHash() == hash;
      // Outside production settings the previous list's frame is kept, whether or not the hash
      // matches.
      if (!SceneExportState::useProductionSettings) frame = before->getFrame();
    }
    InstancerBuild build(name.ptr(), unchanged, flags);
    plugin = build.plugin();
    if (build.fills()) {
      build.addInt("use_time_instancing", 0);
      build.addInt("use_additional_params", 0);
      build.addInt("shading_needs_ids", 1);
      TUtils::InstancesParam* list = build.attachInstances(frame, hash, records.count(), 0);
      InstanceSourceMap cache;
      InstanceSourceArgs args;
      args.variant = InstanceSourceVariant::kParticle;
      for (int k = 0; k < records.count(); k++) {
        const ParticleRecord& r = records.data()[k];
        // The pick receives the particle's id and not k, so it does not depend on the particle's
        // place in the list. A negative index leaves the particle out.
        const int index = pickParticleInstance(r.id, int(sources.size()), mode, seed, percent);
        if (index < 0) continue;
        INode* source = sources[size_t(index)];
        Mtl* mtl = getNodeRenderMtl(source);
        const Key16 key = Key16::of(source, mtl);
        TeskPlugin* sourcePlugin;
        if (TeskPlugin** found = cache.findValue(key)) {
          sourcePlugin = *found;
        } else {
          // Equal hashes mean equal records and pick settings, which is why entry k of the
          // previous list is the one to offer for reuse.
          TeskPlugin* prev = unchanged ? TUtils::asTeskPlugin(before->getInstanceNode(k)) : nullptr;
          sourcePlugin = exportInstanceSource(source, view, time, mtl, flags, prev, args);
          cache.insert(key, sourcePlugin);
        }
        float offset[12];
        getObjectOffsetTM(source, offset);
        // The object offset applies first, then the source's scale and shear, then the particle's
        // transform. The source's own rotation and position are left out because the particle
        // supplies them.
        const Matrix3 placement = fromRows(offset) * scaleShearOf(source, time);
        float tm[12], end[12], velocity[12];
        toRows(placement * fromRows(r.tm), tm);
        toRows(placement * fromRows(r.end), end);
        // Scales the change over the interval to a change per frame. Moving from x = 10 to x = 14
        // in half a frame gives (14 - 10) * 2 = 8.
        for (int i = 0; i < 12; i++) velocity[i] = (end[i] - tm[i]) * velocityFactor;
        TUtils::CharString none;
        list->addInstance(unsigned(k), transformFromRows(tm), transformFromRows(velocity), sourcePlugin, 0, none);
      }
      build.finish();
    }
  }
  // The validity has been cut down to the span shared by all contributing systems, and it applies
  // to a null plugin too.
  PluginManagerUtils::global().registerPlugin(node, plugin, 1, validity.Start(), validity.End(), 0, 0, 0);
  return plugin;
}

// Uses slot 4 of the table that registerForestPackTranslators also writes, so the slot numbers
// must stay distinct.
void registerParticleInstancerTranslator() { NodeTranslators::objectTranslators[4] = translateParticleInstancer; }
