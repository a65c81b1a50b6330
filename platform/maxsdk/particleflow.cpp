// The Particle Flow stand-in and its fakes.
#include "platform/maxsdk/particleflow.h"

// Recognises particle-flow objects and serves a fake system from a plain vector of particles. A
// caller goes from the object to its system interface, from there to the container, and asks the
// container for each channel by interface id. The channels store no values: each call reads the
// owning system through the container, so changes to its particles and switches show at once.
Object* GetPFObject(Object* obj) {
  if (!obj) return nullptr;
  return obj->GetInterface(PARTICLEGROUP_INTERFACE) || obj->GetInterface(PFSYSTEM_INTERFACE) ? obj : nullptr;
}

// The container: one object answering every channel interface the system switches on.
class FakePFSystem::Container : public BaseInterface {
 public:
  explicit Container(FakePFSystem* s) : s_(s) {}

  BaseInterface* GetInterface(Interface_ID id) override {
    // The second half of the id is common to the particle channels, and the first half picks one.
    // A channel switched off answers null, just like an unknown id.
    if (id.PartB() != kParticleChannelIdB) return nullptr;
    switch (id.PartA()) {
      case kChannelAmount: return s_->hasAmount ? &amount_ : nullptr;
      case kChannelNew: return s_->hasNew ? &fresh_ : nullptr;
      case kChannelPosition: return s_->hasPosition ? &position_ : nullptr;
      case kChannelSpeed: return s_->hasSpeed ? &speed_ : nullptr;
      case kChannelOrientation: return s_->hasOrientation ? &orientation_ : nullptr;
      case kChannelSpin: return s_->hasSpin ? &spin_ : nullptr;
      case kChannelScale: return s_->hasScale ? &scale_ : nullptr;
      case kChannelHidden: return s_->hasHidden ? &hidden_ : nullptr;
      default: return nullptr;
    }
  }

 private:
  // Reads past the particles answer a particle of default values.
  const FakePFParticle& at(int i) {
    // Static, because callers receive references into it. Its particle has scale 1 on each axis
    // and is not hidden.
    static const FakePFParticle none;
    return i >= 0 && size_t(i) < s_->pfParticles.size() ? s_->pfParticles[size_t(i)] : none;
  }
  struct Amount : IParticleChannelAmountR {
    explicit Amount(Container* owner) : c(owner) {}
    Container* c;
    // An override can exceed the particles held: with 3 particles and an override of 5, indices 3
    // and 4 read the default particle.
    int Count() override { return c->s_->amountOverride >= 0 ? c->s_->amountOverride : int(c->s_->pfParticles.size()); }
  };
  struct Point3Channel : IParticleChannelPoint3R {
    Point3Channel(Container* owner, Point3 FakePFParticle::*f) : c(owner), field(f) {}
    Container* c;
    // The member pointer lets one class serve position, speed and scale.
    Point3 FakePFParticle::*field;
    const Point3& GetValue(int i) override { return c->at(i).*field; }
  };
  struct QuatChannel : IParticleChannelQuatR {
    explicit QuatChannel(Container* owner) : c(owner) {}
    Container* c;
    const Quat& GetValue(int i) override { return c->at(i).orientation; }
  };
  struct SpinChannel : IParticleChannelAngAxisR {
    explicit SpinChannel(Container* owner) : c(owner) {}
    Container* c;
    const AngAxis& GetValue(int i) override { return c->at(i).spin; }
  };
  struct Hidden : IParticleChannelBoolR {
    explicit Hidden(Container* owner) : c(owner) {}
    Container* c;
    bool IsGlobal() override { return c->s_->hiddenGlobal; }
    bool GetValue() override { return c->s_->hiddenGlobalValue; }
    // While the channel is global, the index and the particle's own flag are ignored.
    bool GetValue(int i) override { return c->s_->hiddenGlobal ? c->s_->hiddenGlobalValue : c->at(i).hidden; }
  };

  // Not owned: the system owns this container, so the pointer stays good for the container's life.
  FakePFSystem* s_;
  Amount amount_{this};
  IParticleChannelNewR fresh_;
  Point3Channel position_{this, &FakePFParticle::position};
  Point3Channel speed_{this, &FakePFParticle::speed};
  Point3Channel scale_{this, &FakePFParticle::scale};
  QuatChannel orientation_{this};
  SpinChannel spin_{this};
  Hidden hidden_{this};
};

FakePFSystem::FakePFSystem() : container_(std::make_unique<Container>(this)) {
  // The cast selects the IPFSystem part of the object, whose address differs from that of its
  // other bases.
  AddInterface(PFSYSTEM_INTERFACE, static_cast<IPFSystem*>(this));
}

// Defined here, where Container is complete, because the unique_ptr needs the full type to delete
// it.
FakePFSystem::~FakePFSystem() = default;

void FakePFSystem::SetRenderState(bool on) {
  // Counts each call, even one that leaves the state as it was.
  renderStateCalls++;
  renderState = on;
}

BaseInterface* FakePFSystem::GetParticleContainer() { return container_.get(); }

// Afterwards the object answers as both group and system. The registered group is a member, so it
// lives as long as the system does.
void FakePFSystem::AnswerAsGroupOf(INode* systemNode) {
  ownGroup_.system = systemNode;
  AddInterface(PARTICLEGROUP_INTERFACE, &ownGroup_);
}

FakePFGroup::FakePFGroup()
    : HostObject<GeomObject>(GEOMOBJECT_CLASS_ID, Class_ID(0x5a1e0c03, 0x6b2f3d14), u"PF Event") {
  AddInterface(PARTICLEGROUP_INTERFACE, static_cast<IParticleGroup*>(this));
}
