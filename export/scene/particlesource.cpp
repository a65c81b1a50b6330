// Particle sources.
#include "export/scene/particlesource.h"

#include <algorithm>
#include <cstring>

#include "export/scene/particlepick.h"
#include "foundation/charstring.h"
#include "platform/maxsdk/maxtime.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/object.h"
#include "platform/maxsdk/particleflow.h"
#include "platform/maxsdk/particles.h"

namespace {

// Rows 0 to 2 are the axes and row 3 the translation, so out[9] to out[11] hold the position;
// fromRows reads the same layout back.
void toRows(const Matrix3& m, float out[12]) {
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 3; c++) out[r * 3 + c] = m[r][c];
}

Matrix3 fromRows(const float in[12]) {
  Matrix3 m;
  for (int r = 0; r < 4; r++) m.SetRow(r, Point3(in[r * 3], in[r * 3 + 1], in[r * 3 + 2]));
  return m;
}

// Rotations about x, y and z in degrees, then the per-axis scale, at position.
Matrix3 placed(const Point3* position, const Point3* orientation, const Point3* scale) {
  // Without a position the result is the identity, and orientation and scale are ignored too.
  Matrix3 m(1);
  if (!position) return m;
  if (orientation) {
    m.RotateX(degToRad(orientation->x));
    m.RotateY(degToRad(orientation->y));
    m.RotateZ(degToRad(orientation->z));
  }
  // Scaling after the rotation stretches along the parent's axes: turned 90 degrees about z, the x
  // axis lies along y, so a scale of (2, 1, 1) leaves its length at 1, where scaling first would
  // make it 2. The position is set last so that neither step moves it.
  if (scale) m.Scale(*scale, FALSE);
  m.SetTrans(*position);
  return m;
}

}  // namespace

// A single replacement is followed, not a chain of them. The dynamic_cast turns an interface of
// another type into null, so callers need to test for null alone.
IMaxKrakatoaParticleInterface* getKrakatoaInterface(Object* object) {
  if (!object) return nullptr;
  // An object may stand for another that holds the particles.
  if (auto* r = static_cast<IReplacementObject*>(object->GetInterface(kReplacementObjectInterface))) {
    object = r->GetReplacementObject();
    if (!object) return nullptr;
  }
  return dynamic_cast<IMaxKrakatoaParticleInterface*>(object->GetInterface(KRAKATOA_PARTICLE_INTERFACE));
}

// The order matters: Krakatoa data are read from the node's own object, then Particle Flow may
// swap in its system's object, and the extension is looked up on whichever object is left. Every
// early return leaves count_ at 0, which makes getParticle refuse each index. The velocity scale
// is in ticks: at 160 ticks per frame and a duration of 0.5 frames it is 80.
ParticleSource::ParticleSource(TimeValue time, INode* system, bool motionBlur, float durationFrames,
                               ParticleLogger* logger)
    : motionBlur_(motionBlur ? 1 : 0), velocityScale_(float(GetTicksPerFrame()) * durationFrames) {
  if (!system) return;
  Object* object = system->EvalWorldState(time, TRUE).obj;
  if (!object) return;
  int64_t krakatoaCount = 0;
  if ((krakatoa_ = getKrakatoaInterface(object))) {
    Interval never(TIME_NegInfinity, TIME_NegInfinity);
    stream_ = krakatoa_->CreateStream(system, time, never, true, true, true);
    if (stream_) {
      const int64_t n = stream_->particleCount();
      stride_ = stream_->particleSize();
      // A particle size of 0 (or less), or one no particle layout needs, holds no particle;
      // sizes are computed in 64 bits, and the buffer grows with the particles the stream
      // really delivers rather than with the count it reports.
      if (n > 0 && stride_ > 0 && stride_ <= kMaxKrakatoaParticleBytes) {
        int64_t fit = n;
        // With a stride of 48 bytes the limit is 2147483646 / 48 = 44739242 whole particles. As
        // the stride is at least 1, the limited count also fits the int it is stored in later.
        if (n > kMaxKrakatoaBytes / stride_) {
          fit = kMaxKrakatoaBytes / stride_;
          if (logger) {
            const TUtils::CharString name(system->GetName());
            logger->message("[%s] Maximum number of particles exceeded!", name.ptr() ? name.ptr() : "");
          }
        }
        buffer_.reserve(size_t(std::min<int64_t>(fit, 4096) * stride_));
        int64_t read = 0;
        while (read < fit) {
          const size_t at = buffer_.size();
          // The buffer grows by one particle before the read and shrinks back when the read fails,
          // so it holds whole particles only. Growing may move the storage, hence data() is
          // fetched anew for each read.
          buffer_.resize(at + size_t(stride_));
          if (!stream_->readParticle(buffer_.data() + at)) {
            buffer_.resize(at);
            break;
          }
          read++;
        }
        krakatoaCount = read;
      }
    }
  }
  // Particle Flow: the group's system node, switched to render state and evaluated again; its
  // object is the one read from now on, with the system's particle container.
  if (Object* pf = GetPFObject(object)) {
    auto* group = static_cast<IParticleGroup*>(pf->GetInterface(PARTICLEGROUP_INTERFACE));
    if (INode* systemNode = group ? group->GetParticleSystem() : nullptr) {
      Object* ref = systemNode->GetObjectRef();
      // The node may refer to a modified object, so the system interface is sought on the base
      // object beneath it.
      Object* base = GetPFObject(ref ? ref->FindBaseObject() : nullptr);
      auto* pfSystem = base ? static_cast<IPFSystem*>(base->GetInterface(PFSYSTEM_INTERFACE)) : nullptr;
      // This must come before the evaluation below, so that the particles are those of the render
      // state.
      if (pfSystem) pfSystem->SetRenderState(true);
      object = systemNode->EvalWorldState(time, TRUE).obj;
      if (!object) return;
      if (pfSystem) container_ = pfSystem->GetParticleContainer();
    }
  }
  extension_ = static_cast<IParticleObjectExt*>(object->GetInterface(PARTICLEOBJECTEXT_INTERFACE));
  // The update has to precede NumParticles and every per-particle query, which answer for the time
  // last updated to.
  if (extension_) extension_->UpdateParticles(system, time);
  if (!extension_ && !krakatoa_) return;
  if (container_) {
    // A container without the new-particle channel, or hiding every particle, has none to show.
    auto* hidden = channel<IParticleChannelBoolR>(kChannelHidden);
    auto* amount = channel<IParticleChannelAmountR>(kChannelAmount);
    if (!channel<IParticleChannelNewR>(kChannelNew) || (hidden && hidden->IsGlobal() && hidden->GetValue()))
      count_ = 0;
    else
      count_ = amount ? amount->Count() : 0;
  } else {
    // The Krakatoa count is what was really read, not what the stream reported, so every index
    // below it has its bytes in buffer_.
    count_ = krakatoa_ ? int(krakatoaCount) : extension_->NumParticles();
  }
  if (count_ < 0) count_ = 0;
}

// The cast is unchecked: the caller must pair each id with the interface type that channel has.
template <class Channel>
Channel* ParticleSource::channel(unsigned long id) const {
  return container_ ? static_cast<Channel*>(container_->GetInterface(particleChannelID(ULONG(id)))) : nullptr;
}

// Absent channels keep neutral values: the origin, unit scale, no rotation, and the velocity and
// spin that getParticle preset. The id is the index in the container, not a birth number.
bool ParticleSource::fromContainer(int i, float tm[12], float velocity[3], float axis[3], float& angle, int& id) {
  if (auto* hidden = channel<IParticleChannelBoolR>(kChannelHidden); hidden && hidden->GetValue(i)) return false;
  Point3 position(0.0f, 0.0f, 0.0f), scale(1.0f, 1.0f, 1.0f);
  Quat orientation(AngAxis(Point3(0.0f, 0.0f, 1.0f), 0.0f));
  if (auto* c = channel<IParticleChannelPoint3R>(kChannelPosition)) position = c->GetValue(i);
  if (auto* c = channel<IParticleChannelQuatR>(kChannelOrientation)) orientation = c->GetValue(i);
  if (auto* c = channel<IParticleChannelPoint3R>(kChannelScale)) scale = c->GetValue(i);
  if (auto* c = channel<IParticleChannelPoint3R>(kChannelSpeed)) {
    const Point3& v = c->GetValue(i);
    velocity[0] = v.x, velocity[1] = v.y, velocity[2] = v.z;
  }
  if (auto* c = channel<IParticleChannelAngAxisR>(kChannelSpin)) {
    const AngAxis& s = c->GetValue(i);
    axis[0] = s.axis.x, axis[1] = s.axis.y, axis[2] = s.axis.z;
    angle = s.angle;
  }
  // A point is multiplied from the left, so scale acts along the particle's own axes before the
  // rotation, the reverse of placed().
  Matrix3 scaled, rotated;
  scaled.SetScale(scale);
  rotated.SetRotate(orientation);
  Matrix3 m = scaled * rotated;
  m.SetTrans(position);
  toRows(m, tm);
  id = i;
  return true;
}

// The stream goes back to the interface that created it. Clearing stream_ makes a second call
// harmless, as when the destructor follows an explicit call; count_ is kept.
void ParticleSource::freeMem() {
  if (stream_ && krakatoa_) krakatoa_->DestroyStream(stream_);
  stream_ = nullptr;
  buffer_.clear();
  buffer_.shrink_to_fit();
}

// Without the extension, which includes an empty source, there is no interval to ask for and the
// answer is FOREVER.
Interval ParticleSource::getValidity() const {
  if (!extension_) return FOREVER;
  TimeValue s = TIME_NegInfinity, e = TIME_PosInfinity;
  extension_->GetUpdateInterval(s, e);
  return Interval(s, e);
}

// On false, out is left untouched, so callers preset it with the value a missing channel should
// mean.
bool ParticleSource::readChannel(int i, const char* name, int width, float* out) const {
  if (!stream_ || i < 0 || i >= count_) return false;
  bool valid = false;
  int arity = 0, offset = 0;
  if (!stream_->channel(name, &valid, &arity, &offset)) return false;
  // The channel must end within the particle: with a stride of 40, three floats at offset 28 end
  // at 40 and pass, while at offset 32 they would end at 44 and are refused.
  if (!valid || arity != width || offset < 0 || offset + width * int(sizeof(float)) > stride_) return false;
  std::memcpy(out, buffer_.data() + size_t(i) * size_t(stride_) + size_t(offset), sizeof(float) * size_t(width));
  return true;
}

// An age of -1 marks a particle that is not alive. A complete transform from the extension is
// preferred; otherwise one is built from position, orientation and scale, and a particle without a
// position is left out.
bool ParticleSource::fromExtension(int i, float tm[12], float velocity[3], float axis[3], float& angle, int& id) {
  if (extension_->GetParticleAgeByIndex(i) == -1) return false;
  if (Matrix3* m = extension_->GetParticleTMByIndex(i)) {
    toRows(*m, tm);
  } else {
    Point3* position = extension_->GetParticlePositionByIndex(i);
    if (!position) return false;
    toRows(placed(position, extension_->GetParticleOrientationByIndex(i), extension_->GetParticleScaleXYZByIndex(i)),
           tm);
  }
  if (Point3* v = extension_->GetParticleSpeedByIndex(i)) velocity[0] = v->x, velocity[1] = v->y, velocity[2] = v->z;
  if (AngAxis* s = extension_->GetParticleSpinByIndex(i)) {
    axis[0] = s->axis.x, axis[1] = s->axis.y, axis[2] = s->axis.z;
    angle = s->angle;
  }
  id = extension_->GetParticleBornIndex(i);
  return true;
}

// A stream without an "Age" channel keeps all its particles, and one without "Position" gives the
// identity transform. Three-float channels are read straight into a Point3 through its x member.
bool ParticleSource::fromKrakatoa(int i, float tm[12], float velocity[3], float axis[3], float& angle, int& id) {
  float age = 0;
  if (readChannel(i, "Age", 1, &age) && age == -1.0f) return false;
  Point3 position, orientation, scale;
  const bool hasPosition = readChannel(i, "Position", 3, &position.x);
  const bool hasOrientation = readChannel(i, "Orientation", 3, &orientation.x);
  const bool hasScale = readChannel(i, "Scale", 3, &scale.x);
  toRows(
      placed(hasPosition ? &position : nullptr, hasOrientation ? &orientation : nullptr, hasScale ? &scale : nullptr),
      tm);
  readChannel(i, "Velocity", 3, velocity);
  float spin[4];
  if (readChannel(i, "Spin", 4, spin)) {
    axis[0] = spin[0], axis[1] = spin[1], axis[2] = spin[2];
    angle = spin[3];
  }
  float fid = 0;
  int iid = 0;
  // The channel's four bytes are an integer's bits, so they are copied, not converted: an id of 7
  // seen as a float is about 9.8e-45 and would convert to 0.
  if (readChannel(i, "ID", 1, &fid)) std::memcpy(&iid, &fid, sizeof iid);
  id = iid;
  return true;
}

// The container takes precedence over the extension, and the extension over Krakatoa. When false
// is returned, endTm has not been written.
bool ParticleSource::getParticle(int i, float tm[12], float endTm[12], int& id) {
  if (i < 0 || i >= count_) return false;
  float velocity[3] = {0, 0, 0}, axis[3] = {0, 0, 1}, angle = 0;
  id = 0;
  bool kept = false;
  if (container_)
    kept = fromContainer(i, tm, velocity, axis, angle, id);
  else if (extension_)
    kept = fromExtension(i, tm, velocity, axis, angle, id);
  else if (krakatoa_)
    kept = fromKrakatoa(i, tm, velocity, axis, angle, id);
  if (!kept) return false;
  // Rates per tick become the change over the whole blur interval: with a scale of 80, a velocity
  // of 0.1 becomes a shift of 8 units.
  for (float& v : velocity) v *= velocityScale_;
  angle *= velocityScale_;
  if (!motionBlur_) {
    std::memcpy(endTm, tm, 12 * sizeof(float));
    return true;
  }
  Matrix3 m = fromRows(tm);
  const Point3 trans = m.GetTrans();
  // The translation is taken out so that the spin turns the particle about its own origin; left
  // in, it would swing the particle around the world origin. It returns below with the shift
  // added, so x = 5 with a shift of 8 ends at 13.
  m.SetTrans(Point3(0.0f, 0.0f, 0.0f));
  Matrix3 end = m * RotAngleAxisMatrix(Point3(axis[0], axis[1], axis[2]), -angle);
  end.SetTrans(trans + Point3(velocity[0], velocity[1], velocity[2]));
  toRows(end, endTm);
  return true;
}
