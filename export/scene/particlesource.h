// The particles of one particle-system node at one time, whatever kind of system it is (a
// Particle Flow system through its particle channels, the host's particle-object extension or
// a Krakatoa particle object): per particle a transform, the transform at the end of the
// motion-blur interval, and an id.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/maxsdk/interval.h"
#include "platform/maxsdk/maxtypes.h"

class BaseInterface;
class INode;
class IParticleObjectExt;
class IMaxKrakatoaParticleInterface;
class KrakatoaParticleStream;
class Object;

// A message sink for what the collection reports (printf-style, UTF-8).
class ParticleLogger {
 public:
  virtual void message(const char* format, ...) = 0;

 protected:
  ~ParticleLogger() = default;
};

// Krakatoa data are cut at this many bytes.
constexpr int64_t kMaxKrakatoaBytes = 2147483646;
// A Krakatoa particle larger than this is taken for a corrupt stream: no particles.
constexpr int kMaxKrakatoaParticleBytes = 1 << 20;

class ParticleSource {
 public:
  ParticleSource(TimeValue time, INode* system, bool motionBlur, float durationFrames, ParticleLogger* logger);
  ~ParticleSource() { freeMem(); }
  ParticleSource(const ParticleSource&) = delete;
  ParticleSource& operator=(const ParticleSource&) = delete;

  int getCount() const { return count_; }
  Interval getValidity() const;
  // False when particle i is left out; tm and endTm are 12 floats (axis rows, translation).
  bool getParticle(int i, float tm[12], float endTm[12], int& id);
  // Releases the Krakatoa stream and the particle buffer.
  void freeMem();

 private:
  bool fromContainer(int i, float tm[12], float velocity[3], float axis[3], float& angle, int& id);
  // The container's channel of that id, or null.
  template <class Channel>
  Channel* channel(unsigned long id) const;
  bool fromExtension(int i, float tm[12], float velocity[3], float axis[3], float& angle, int& id);
  bool fromKrakatoa(int i, float tm[12], float velocity[3], float axis[3], float& angle, int& id);
  // The channel's floats of particle i when the stream has it valid with that width.
  bool readChannel(int i, const char* name, int width, float* out) const;

  int motionBlur_ = 0;
  float velocityScale_ = 0;
  int count_ = 0;
  IParticleObjectExt* extension_ = nullptr;
  BaseInterface* container_ = nullptr;  // Particle Flow's particle container
  IMaxKrakatoaParticleInterface* krakatoa_ = nullptr;
  KrakatoaParticleStream* stream_ = nullptr;
  std::vector<char> buffer_;
  int stride_ = 0;
};

// The Krakatoa interface of an object, or null.
IMaxKrakatoaParticleInterface* getKrakatoaInterface(Object* object);
