// Parameters of the host's standard lights (omni, spots, directionals) and photometric
// lights: a few type parameters and the common block of colour, intensity, shadows, decay,
// attenuation, projector map and shadow generator values.
#pragma once

#include "export/scene/light_export.h"

class GenLight;

// The common block of the standard lights, in the renderer's order.
void exportStandardLightCommonParams(TimeValue t, GenLight* light, TUtils::TeskPlugin* plugin, IParamBlock* block,
                                     int shadows, int enabled, Interval* lightValidity, bool replace, INode* node);

void writeLightOmniMax(LightWriteContext& ctx);
void writeLightDirectMax(LightWriteContext& ctx);
void writeLightSpotMax(LightWriteContext& ctx);
void writeLightIES(LightWriteContext& ctx);
