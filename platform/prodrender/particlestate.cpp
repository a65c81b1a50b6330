// Particle-system kinds and render states.
#include "platform/prodrender/particlestate.h"

#include <map>
#include <mutex>

#include "platform/maxsdk/node.h"
#include "platform/maxsdk/object.h"

namespace {

// Maps base-object classes to particle kinds and node handles to render states, both in one
// registry guarded by one lock. A class must be registered before setParticleSysRenderState
// accepts its nodes. Reading a state does not check the class, so a stored state outlives the
// removal of its class.
struct ParticleRegistry {
  std::mutex lock;
  std::map<Class_ID, int> kinds;
  std::map<ULONG, int> states;  // by node handle
};

ParticleRegistry& registry() {
  // Built on first use, so registration also works from static initializers.
  static ParticleRegistry r;
  return r;
}

Class_ID baseClassOf(INode* node) {
  Object* obj = node ? node->GetObjectRef() : nullptr;
  Object* base = obj ? obj->FindBaseObject() : nullptr;
  return base ? base->ClassID() : Class_ID();
}

}  // namespace

int isParticleSystem(INode* node) {
  if (!node) return kParticleNone;
  const Class_ID cid = baseClassOf(node);
  ParticleRegistry& r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  auto it = r.kinds.find(cid);
  return it == r.kinds.end() ? kParticleNone : it->second;
}

int setParticleSysRenderState(INode* node, int state) {
  // This check takes and releases the lock itself; the mutex is not recursive, so it must come
  // before the lock below.
  if (isParticleSystem(node) == kParticleNone) return kParticleViewportState;
  ParticleRegistry& r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  // A handle seen for the first time is entered with 0, which is then returned as the previous
  // state.
  int& current = r.states[node->GetHandle()];
  const int previous = current;
  current = state;
  return previous;
}

int getParticleSysRenderState(INode* node) {
  if (!node) return kParticleViewportState;
  ParticleRegistry& r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  auto it = r.states.find(node->GetHandle());
  return it == r.states.end() ? kParticleViewportState : it->second;
}

void registerParticleSystemClass(Class_ID cid, int kind) {
  ParticleRegistry& r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  if (kind == kParticleNone)
    r.kinds.erase(cid);
  else
    r.kinds[cid] = kind;
}
