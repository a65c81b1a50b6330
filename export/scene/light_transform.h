// Pieces the light writers share: a light's time-sampled transform parameter, a named node
// transform, the turn of an IES or photometric light's transform by its angles, and the hook
// through which the light export translates a light's texture maps.
#pragma once

#include "export/scene/exportstate.h"
#include "foundation/matrix.h"
#include "platform/maxsdk/geom.h"
#include "platform/maxsdk/interval.h"
#include "platform/maxsdk/maxtypes.h"

class INode;
class IParamBlock2;
class Texmap;

// A host matrix as the core's transform: the three axis rows become the columns, the
// translation row (widened to double) the offset.
TUtils::PreciseTransform lightPreciseTransform(const Matrix3& m);

// "nsamples" (int 1) when the node's transform is not animated for motion blur, then the
// node's sampled object-to-world "transform". The node's cached transform is invalidated.
void addLightTransformParam(TUtils::TeskPlugin* plugin, INode* node, TimeValue t);

// A sampled object-to-world transform of node named name, marked animated under motion blur
// when it moves; never adds "nsamples".
void addNodeTransformParam(TUtils::TeskPlugin* plugin, INode* node, const char* name);

// in turned by the angles (degrees) x, y and z: the 3x3 part becomes Rz·Ry·Rx·M, where M's
// rows are in's axis rows; the translation stays. Single-precision sines and cosines.
Matrix3 rotateLightTransform(const Matrix3& in, float x, float y, float z);

// The IES light's transform: in turned by floats 17, 18 and 19 of block at t (each read
// narrows validity); without a block a copy of in. Returns out.
Matrix3* getIESLightTransform(Matrix3* out, const Matrix3* in, IParamBlock2* block, TimeValue t, Interval* validity);

// Texture maps of lights go through the texture export, which sits above the scene export;
// the plug-in start installs it. Null: a light's maps translate to nothing.
using LightTexmapExportFn = TUtils::TeskPlugin* (*)(TimeValue t, Texmap* map, const NodeUpdateFlags& flags);
namespace LightTranslators {
extern LightTexmapExportFn texmap;
}  // namespace LightTranslators
