// Particle instancers: source objects drawn on the particles of particle systems, a source
// picked per particle, with velocity transforms for motion blur.
#pragma once

#include "export/scene/exportertables.h"
#include "platform/maxsdk/maxtypes.h"

class INode;
class Object;
class View;

inline const Class_ID PARTICLE_INSTANCER_CLASS_ID(0x0c1b7df7, 0x2873f9a);

// Block ids of the particle-instancer object.
enum ParticleInstancerParam : ParamID {
  kPiSources = 0,
  kPiSystems = 2,
  kPiPickMode = 3,
  kPiSeed = 4,
  kPiVisiblePercent = 5,
  kPiUseSystems = 8,  // 0 with table 9 not empty: table 9 replaces table 2
  kPiOtherSystems = 9,
};

TUtils::TeskPlugin* exportParticleInstancer(INode* node, Object* object, View* view, TimeValue time,
                                            TUtils::TeskPlugin* previous, const NodeUpdateFlags& flags);

// Installs the particle-instancer object-kind translator.
void registerParticleInstancerTranslator();
