// Particle systems as the production plug-in knows them: the kind of a node's particle
// system (by the class of its base object) and the viewport or render state a system is in.
#pragma once

#include "platform/maxsdk/maxtypes.h"
#include "platform/prodrender/tkrenderapi.h"

// Particle-system kinds the plug-in tells apart (0: not a particle system it handles).
enum { kParticleNone = 0, kParticleFlow = 1, kParticleThinking = 3 };
// Render states: the viewport's particle count, or the render count.
enum { kParticleViewportState = 0, kParticleRenderState = 1 };

// The kind of the node's particle system, 0 when its base object is of no known class.
TK_PRODRENDER_API int isParticleSystem(INode* node);
// Puts a particle node into state (kParticleRenderState before its render mesh is taken) and
// returns the state it was in; other nodes answer kParticleViewportState and keep nothing.
TK_PRODRENDER_API int setParticleSysRenderState(INode* node, int state);
// The state of a node's particle system.
TK_PRODRENDER_API int getParticleSysRenderState(INode* node);
// Makes a class known as a particle system of kind (kind 0 forgets it).
TK_PRODRENDER_API void registerParticleSystemClass(Class_ID cid, int kind);
