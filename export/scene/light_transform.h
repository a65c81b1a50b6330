// Pieces the light writers share: a light's time-sampled transform parameter, a named node
// transform, and the hook through which the light export translates a light's texture maps.
// The turn of an IES or photometric light by its angles is plugins/transformservices.h's.
#pragma once

#include "export/scene/exportstate.h"
#include "foundation/matrix.h"
#include "platform/maxsdk/geom.h"
#include "platform/maxsdk/interval.h"
#include "platform/maxsdk/maxtypes.h"

class INode;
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

// Texture maps of lights go through the texture export, which sits above the scene export;
// the plug-in start installs it. Null: a light's maps translate to nothing.
using LightTexmapExportFn = TUtils::TeskPlugin* (*)(TimeValue t, Texmap* map, const NodeUpdateFlags& flags);
namespace LightTranslators {
extern LightTexmapExportFn texmap;
}  // namespace LightTranslators
