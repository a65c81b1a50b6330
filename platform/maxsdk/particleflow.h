// Particle Flow as the renderer meets it: a particle group that names its particle-system
// node, the system's interface that switches it to render state and hands out its particle
// container, and the container's particle channels, each found by its interface id. The fakes
// hold their particles as data; each channel can be left out.
#pragma once

#include <memory>
#include <vector>

#include "platform/maxsdk/animatable.h"
#include "platform/maxsdk/geom.h"
#include "platform/maxsdk/hostobject.h"
#include "platform/maxsdk/object.h"
#include "platform/maxsdk/particles.h"

class INode;

inline const Interface_ID PARTICLEGROUP_INTERFACE(0x2c712d9f, 0x7bc54cb0);
inline const Interface_ID PFSYSTEM_INTERFACE(0x74f93d00, 0x1eb34700);

// The particle channels of a container: Interface_ID(channel, kParticleChannelIdB).
constexpr ULONG kParticleChannelIdB = 0x1eb34500;
enum ParticleChannelId : ULONG {
  kChannelAmount = 0x74f93b00,       // the particle count
  kChannelNew = 0x74f93b0c,          // present in every container that holds particles
  kChannelPosition = 0x74f93b06,     // Point3
  kChannelSpeed = 0x74f93b07,        // Point3 per tick
  kChannelOrientation = 0x74f93b09,  // quaternion
  kChannelSpin = 0x74f93b0a,         // axis and angle per tick
  kChannelScale = 0x74f93b0b,        // Point3
  kChannelHidden = 0x27d60d2e,       // bool: the particle is not shown
};
inline Interface_ID particleChannelID(ULONG channel) { return Interface_ID(channel, kParticleChannelIdB); }

// A particle group (an event's particles): the system node it belongs to.
class IParticleGroup : public BaseInterface {
 public:
  Interface_ID GetID() override { return PARTICLEGROUP_INTERFACE; }
  virtual INode* GetParticleSystem() = 0;
};

// A particle-flow system: render state and its particle container (whose channels are its
// interfaces).
class IPFSystem : public BaseInterface {
 public:
  Interface_ID GetID() override { return PFSYSTEM_INTERFACE; }
  virtual void SetRenderState(bool renderState) = 0;
  virtual BaseInterface* GetParticleContainer() = 0;
};

class IParticleChannelAmountR : public BaseInterface {
 public:
  virtual int Count() = 0;
};
class IParticleChannelPoint3R : public BaseInterface {
 public:
  virtual const Point3& GetValue(int index) = 0;
};
class IParticleChannelQuatR : public BaseInterface {
 public:
  virtual const Quat& GetValue(int index) = 0;
};
class IParticleChannelAngAxisR : public BaseInterface {
 public:
  virtual const AngAxis& GetValue(int index) = 0;
};
class IParticleChannelBoolR : public BaseInterface {
 public:
  // A global channel holds one value for every particle.
  virtual bool IsGlobal() = 0;
  virtual bool GetValue() = 0;
  virtual bool GetValue(int index) = 0;
};
// Presence only.
class IParticleChannelNewR : public BaseInterface {};

// The Particle Flow object of obj: obj itself when it is a particle group or system, else null.
Object* GetPFObject(Object* obj);

// ---- Fakes ----

struct FakePFParticle {
  Point3 position, speed, scale{1.0f, 1.0f, 1.0f};
  Quat orientation;
  AngAxis spin;
  bool hidden = false;
};

// A particle system: its particles in one container, every channel switchable, and the
// particle-object extension (which a system offers too).
class FakePFSystem : public FakeParticleObject, public IPFSystem {
 public:
  FakePFSystem();
  ~FakePFSystem() override;
  std::vector<FakePFParticle> pfParticles;
  // Channels the container offers.
  bool hasAmount = true, hasNew = true, hasPosition = true, hasSpeed = true, hasOrientation = true, hasSpin = true,
       hasScale = true, hasHidden = true;
  bool hiddenGlobal = false, hiddenGlobalValue = false;
  int amountOverride = -1;  // the count the amount channel reports; -1: the particles held
  int renderStateCalls = 0;
  bool renderState = false;

  void SetRenderState(bool on) override;
  BaseInterface* GetParticleContainer() override;
  // Makes the system its own particle group, of systemNode (a scene file's one-node system).
  void AnswerAsGroupOf(INode* systemNode);

 private:
  class Container;
  friend class Container;
  struct OwnGroup : IParticleGroup {
    INode* system = nullptr;
    INode* GetParticleSystem() override { return system; }
  };
  std::unique_ptr<Container> container_;
  OwnGroup ownGroup_;
};

// A particle group of a system node.
class FakePFGroup : public HostObject<GeomObject>, public IParticleGroup {
 public:
  FakePFGroup();
  INode* system = nullptr;
  INode* GetParticleSystem() override { return system; }
};
