// The sampler-info render element: a small texture network that delivers a shading quantity of
// the surface (point, normal, bump normal, UV coordinate, optionally in object or camera space,
// or a motion-occlusion mask), rendered by an extra-texture channel.
#pragma once

#include "export/scene/exportstate.h"
#include "foundation/charstring.h"
#include "platform/maxsdk/maxtime.h"

class IRenderElement;

// The network of element under the channel name name: the "RenderChannelExtraTex" when this call
// made it, else null (an element without block 0, or a texture that existed already, whose
// converter input and UV index are written again even so).
TUtils::TeskPlugin* exportSamplerInfoChannel(IRenderElement* element, const NodeUpdateFlags& flags, const char* name,
                                             TimeValue t);

// A "TexVectorOp" named base + "_vectMult" that scales the input's output by multiplier, with
// outName set to "result_a"; for a multiplier within 1e-6 of 1, or a vector op that existed or
// could not be made, the input itself with outName its output.
TUtils::TeskPlugin* makeVectorMultiply(TUtils::CharString& outName, const char* base, const NodeUpdateFlags& flags,
                                       float multiplier, TUtils::TeskPlugin* input, const char* inputOutput);
