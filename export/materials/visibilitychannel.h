// The material visibility channel: a material that a material-select render element names
// also writes into that element's colour channel, through a one-layer "BRDFLayered" around
// its plugin.
#pragma once

#include "export/scene/exportstate.h"
#include "foundation/charstring.h"

class ReferenceTarget;

namespace TUtils {
class TeskPlugin;
}

// name + "_visibility": a "MtlSingleBRDF" over name + "_visibility_brdf", a "BRDFLayered"
// whose only layer is material and whose only channel is the element's. Null when the
// factory makes none.
TUtils::TeskPlugin* wrapMaterialVisibility(TUtils::TeskPlugin* material, const char* name,
                                           ReferenceTarget* renderElement, NodeUpdateFlags* flags);
// The element's "RenderChannelColor": its name, colour mapping (at the host's current time)
// and deep-output switch (at time 0, when its block has one); left as it is when it exists.
TUtils::TeskPlugin* exportVisibilityChannel(ReferenceTarget* renderElement, NodeUpdateFlags* flags);

// The plugin name of a render element's channel, the render-element export's own for it
// (getRenderElementPluginName); "@RE" for what is not a render element.
TUtils::CharString renderElementPluginName(ReferenceTarget* renderElement);

// Installs wrapMaterialVisibility into the material entry.
void installMaterialVisibility();
