// Particle systems as the renderer meets them: the host's particle-object extension and the
// Krakatoa particle interface with its named channels. The fakes hold their particles as
// data; a Krakatoa stream's particle size and count can be set to what a faulty plug-in says.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/maxsdk/animatable.h"
#include "platform/maxsdk/geom.h"
#include "platform/maxsdk/hostobject.h"
#include "platform/maxsdk/interval.h"
#include "platform/maxsdk/object.h"

inline const Interface_ID PARTICLEOBJECTEXT_INTERFACE(0x66c2429a, 0x38d60a0b);
inline const Interface_ID KRAKATOA_PARTICLE_INTERFACE(0x57de093f, 0x621075b1);

// The host's particle-object extension: particles by index.
class IParticleObjectExt : public BaseInterface {
 public:
  Interface_ID GetID() override { return PARTICLEOBJECTEXT_INTERFACE; }
  virtual bool UpdateParticles(INode* node, TimeValue t) = 0;
  virtual int NumParticles() = 0;
  // -1 for a particle that is not alive.
  virtual TimeValue GetParticleAgeByIndex(int i) = 0;
  // Null when the particle has no value of that kind.
  virtual Point3* GetParticlePositionByIndex(int i) = 0;
  virtual Matrix3* GetParticleTMByIndex(int i) = 0;
  virtual Point3* GetParticleOrientationByIndex(int i) = 0;  // degrees about x, y, z
  virtual Point3* GetParticleScaleXYZByIndex(int i) = 0;
  virtual Point3* GetParticleSpeedByIndex(int i) = 0;  // per tick
  virtual AngAxis* GetParticleSpinByIndex(int i) = 0;  // angle per tick
  virtual int GetParticleBornIndex(int i) = 0;
  virtual void GetUpdateInterval(TimeValue& start, TimeValue& end) = 0;
};

// A Krakatoa particle stream: particles of a fixed size read one after another.
class KrakatoaParticleStream {
 public:
  virtual ~KrakatoaParticleStream() = default;
  virtual int64_t particleCount() = 0;
  virtual int particleSize() = 0;
  // Whether the stream has a channel of that name; then its validity, width and byte offset.
  virtual bool channel(const char* name, bool* valid, int* arity, int* offset) = 0;
  // The next particle into buffer (particleSize bytes); false when there is none.
  virtual bool readParticle(char* buffer) = 0;
};

class IMaxKrakatoaParticleInterface : public BaseInterface {
 public:
  Interface_ID GetID() override { return KRAKATOA_PARTICLE_INTERFACE; }
  virtual KrakatoaParticleStream* CreateStream(INode* node, TimeValue t, Interval& valid, bool a, bool b, bool c) = 0;
  virtual void DestroyStream(KrakatoaParticleStream* stream) = 0;
};

// The old-style interface through which an object hands out the object that stands for it
// (a Krakatoa particle object behind another object).
constexpr ULONG kReplacementObjectInterface = 0x11d0;
class IReplacementObject {
 public:
  virtual ~IReplacementObject() = default;
  virtual Object* GetReplacementObject() = 0;
};

// ---- Fakes ----

struct FakeParticle {
  TimeValue age = 0;
  bool hasPosition = true, hasTM = false;
  Point3 position, orientation, scale{1.0f, 1.0f, 1.0f}, speed;
  Matrix3 tm;
  AngAxis spin;
  int id = 0;
};

// A particle system with the extension.
class FakeParticleObject : public HostObject<GeomObject>, public IParticleObjectExt {
 public:
  FakeParticleObject();
  std::vector<FakeParticle> particles;
  TimeValue intervalStart = TIME_NegInfinity, intervalEnd = TIME_PosInfinity;
  int updates = 0;

  bool UpdateParticles(INode* node, TimeValue t) override;
  int NumParticles() override { return int(particles.size()); }
  TimeValue GetParticleAgeByIndex(int i) override;
  Point3* GetParticlePositionByIndex(int i) override;
  Matrix3* GetParticleTMByIndex(int i) override;
  Point3* GetParticleOrientationByIndex(int i) override;
  Point3* GetParticleScaleXYZByIndex(int i) override;
  Point3* GetParticleSpeedByIndex(int i) override;
  AngAxis* GetParticleSpinByIndex(int i) override;
  int GetParticleBornIndex(int i) override;
  void GetUpdateInterval(TimeValue& start, TimeValue& end) override;

 private:
  FakeParticle* at(int i);
};

// A Krakatoa particle object: particles as raw records with named channels.
class FakeKrakatoaObject : public HostObject<GeomObject>, public IMaxKrakatoaParticleInterface {
 public:
  struct Channel {
    std::string name;
    int arity = 3;
    int offset = 0;
    bool valid = true;
  };
  FakeKrakatoaObject();
  std::vector<Channel> channels;
  int stride = 0;              // particle size in bytes
  std::vector<char> data;      // the particles, stride bytes each
  int64_t reportedCount = -1;  // the count the stream reports; -1: the particles held
  int openStreams = 0;

  KrakatoaParticleStream* CreateStream(INode* node, TimeValue t, Interval& valid, bool a, bool b, bool c) override;
  void DestroyStream(KrakatoaParticleStream* stream) override;
  // Appends a particle of stride bytes with the named floats set.
  void addParticle(const std::vector<std::pair<std::string, std::vector<float>>>& values);
};

// An object whose particles are a Krakatoa object's, handed out through the old-style
// replacement interface.
class FakeKrakatoaHolder : public HostObject<GeomObject>, public IReplacementObject {
 public:
  FakeKrakatoaHolder();
  Object* replacement = nullptr;
  Object* GetReplacementObject() override { return replacement; }
};
