// The fake particle systems.
#include "platform/maxsdk/particles.h"

#include <algorithm>
#include <cstring>

// ---- Particle-object extension ----

FakeParticleObject::FakeParticleObject()
    : HostObject<GeomObject>(GEOMOBJECT_CLASS_ID, Class_ID(0x5a1e0c01, 0x6b2f3d12), u"Particle System") {
  // Offers hand-filled particle data through the interfaces a renderer looks up, which each
  // constructor registers on its object. One object answers by particle index straight from its
  // vector. Another keeps packed records that a stream copies out one at a time; its stride and
  // channels must be set before addParticle writes a record. Streams come from CreateStream and go
  // back through DestroyStream, which keeps the count of open ones.
  AddInterface(PARTICLEOBJECTEXT_INTERFACE, static_cast<IParticleObjectExt*>(this));
}

FakeParticle* FakeParticleObject::at(int i) {
  // The pointer leads into the vector, so it holds only until particles are added or removed.
  return i >= 0 && size_t(i) < particles.size() ? &particles[size_t(i)] : nullptr;
}

bool FakeParticleObject::UpdateParticles(INode*, TimeValue) {
  updates++;
  return true;
}

// An index outside the particles gives age -1, while the pointer getters answer null.
TimeValue FakeParticleObject::GetParticleAgeByIndex(int i) { return at(i) ? at(i)->age : -1; }
Point3* FakeParticleObject::GetParticlePositionByIndex(int i) {
  return at(i) && at(i)->hasPosition ? &at(i)->position : nullptr;
}
Matrix3* FakeParticleObject::GetParticleTMByIndex(int i) { return at(i) && at(i)->hasTM ? &at(i)->tm : nullptr; }
Point3* FakeParticleObject::GetParticleOrientationByIndex(int i) { return at(i) ? &at(i)->orientation : nullptr; }
Point3* FakeParticleObject::GetParticleScaleXYZByIndex(int i) { return at(i) ? &at(i)->scale : nullptr; }
Point3* FakeParticleObject::GetParticleSpeedByIndex(int i) { return at(i) ? &at(i)->speed : nullptr; }
AngAxis* FakeParticleObject::GetParticleSpinByIndex(int i) { return at(i) ? &at(i)->spin : nullptr; }
int FakeParticleObject::GetParticleBornIndex(int i) { return at(i) ? at(i)->id : 0; }

void FakeParticleObject::GetUpdateInterval(TimeValue& start, TimeValue& end) {
  start = intervalStart;
  end = intervalEnd;
}

// ---- Krakatoa ----

namespace {

class FakeStream : public KrakatoaParticleStream {
 public:
  explicit FakeStream(FakeKrakatoaObject* o) : o_(o) {}
  int64_t particleCount() override {
    // A set count is reported as it stands, even if the data disagrees; readParticle still stops
    // at the real end.
    if (o_->reportedCount != -1) return o_->reportedCount;
    // Only whole records count: 40 bytes at a stride of 16 give 2. The test also avoids dividing
    // by zero.
    return o_->stride > 0 ? int64_t(o_->data.size() / size_t(o_->stride)) : 0;
  }
  int particleSize() override { return o_->stride; }
  bool channel(const char* name, bool* valid, int* arity, int* offset) override {
    // The outputs are written only on a match; for an unknown name they keep the caller's values.
    for (const FakeKrakatoaObject::Channel& c : o_->channels)
      if (c.name == name) {
        *valid = c.valid;
        *arity = c.arity;
        *offset = c.offset;
        return true;
      }
    return false;
  }
  bool readParticle(char* buffer) override {
    // An incomplete last record is not read: with 40 bytes and a stride of 16, the third read
    // would need 48 and answers false.
    if (o_->stride <= 0 || next_ + size_t(o_->stride) > o_->data.size()) return false;
    std::memcpy(buffer, o_->data.data() + next_, size_t(o_->stride));
    next_ += size_t(o_->stride);
    return true;
  }

 private:
  // The stream reads the object's data in place, so the object must outlive it.
  FakeKrakatoaObject* o_;
  // Byte offset of the next record, kept per stream, so each new stream starts at the first
  // particle.
  size_t next_ = 0;
};

}  // namespace

FakeKrakatoaObject::FakeKrakatoaObject()
    : HostObject<GeomObject>(GEOMOBJECT_CLASS_ID, Class_ID(0x5a1e0c02, 0x6b2f3d13), u"Krakatoa Particles") {
  AddInterface(KRAKATOA_PARTICLE_INTERFACE, static_cast<IMaxKrakatoaParticleInterface*>(this));
}

KrakatoaParticleStream* FakeKrakatoaObject::CreateStream(INode*, TimeValue, Interval&, bool, bool, bool) {
  openStreams++;
  return new FakeStream(this);
}

void FakeKrakatoaObject::DestroyStream(KrakatoaParticleStream* stream) {
  openStreams--;
  delete stream;
}

void FakeKrakatoaObject::addParticle(const std::vector<std::pair<std::string, std::vector<float>>>& values) {
  const size_t at = data.size();
  // The new record starts as zeros, which is what channels without a given value keep.
  data.resize(at + size_t(stride), 0);
  // Names without a matching channel are skipped. Surplus floats are dropped and missing ones stay
  // zero: two values for an arity of 3 leave the third at 0. Each channel must fit within the
  // stride.
  for (const auto& [name, floats] : values)
    for (const Channel& c : channels)
      if (c.name == name)
        std::memcpy(data.data() + at + size_t(c.offset), floats.data(),
                    std::min(floats.size(), size_t(c.arity)) * sizeof(float));
}

FakeKrakatoaHolder::FakeKrakatoaHolder()
    : HostObject<GeomObject>(GEOMOBJECT_CLASS_ID, Class_ID(0x5a1e0c04, 0x6b2f3d15), u"Krakatoa Holder") {
  // The inner cast comes first so that the untyped pointer holds the address of the
  // IReplacementObject part; whoever fetches it must cast back to that type.
  AddInterface(kReplacementObjectInterface, static_cast<void*>(static_cast<IReplacementObject*>(this)));
}
