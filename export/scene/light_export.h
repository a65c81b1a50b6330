// Light nodes into light plugins: the class dispatch, the "<name>@light_<handle>" name, the
// switched-off and hidden tests, the light-select channels, the include/exclude list, the
// object ID and the registry record with the light's validity.
#pragma once

#include <map>
#include <set>

#include "export/scene/exportstate.h"
#include "foundation/charstring.h"
#include "foundation/matrix.h"
#include "platform/maxsdk/geom.h"
#include "platform/maxsdk/interval.h"
#include "platform/maxsdk/maxtypes.h"

class INode;
class IParamBlock;
class IParamBlock2;
class Object;
class View;

// What a type's parameter writer gets from the light export.
struct LightWriteContext {
  TUtils::TeskPlugin* plugin;
  INode* node;
  Object* object;         // the node's world-state object, a light
  IParamBlock2* block;    // the object's block 0, may be null
  IParamBlock* oldBlock;  // standard lights: the old-style block (reference 0), else null
  int shadows;            // standard lights: the shadow switch
  int enabled;            // standard lights: the on switch
  TimeValue t;
  Matrix3 lightTM;                          // the object-to-world transform after space warps at t
  TUtils::PreciseTransform lightTransform;  // the same as the core's transform
  NodeUpdateFlags flags;                    // a copy of the caller's
  View* view;
  Interval* lightValidity;
  Interval* textureValidity;
  int hiddenOff;
};
using LightParamWriter = void (*)(LightWriteContext& ctx);

// The plugin types of the light classes, in the class table's order.
enum LightPluginKind {
  kLightAmbientMax,
  kSunLight,
  kLightRectangle,
  kLightSphere,
  kLightDome,
  kLightMesh,
  kLightOmniMax,
  kLightDirectMax,
  kLightSpotMax,
  kLightIESMax,
  kLightIES,
  kLightPluginKindCount
};
const char* lightPluginType(LightPluginKind kind);

// The plugin kind of a light object: the class table, the area light's type parameter, the
// photometric interface. False for a class the export does not take.
bool lightPluginKind(Object* object, LightPluginKind* kind);

namespace LightTranslators {
// The parameter writer of each kind; the host's standard and photometric lights have theirs
// from the start. A kind without a writer is not exported: its node is recorded with no
// plugin, as a class the export does not know.
extern LightParamWriter writers[kLightPluginKindCount];
}  // namespace LightTranslators

// "<node name in UTF-8>@light_<handle>"; only the marker and the handle for a node without
// a name.
TUtils::CharString lightPluginName(INode* node);

// Exports a light node: the light plugin, or null when the node is not exported as a light
// (not a light, switched off or hidden while hidden lights are off, a class without a
// writer, or no plugin from the factory). existing is the node's plugin of the previous
// export. While the pending-change collector is active the node is only queued and existing
// comes back.
TUtils::TeskPlugin* exportLight(INode* node, const NodeUpdateFlags& flags, View* view, TUtils::TeskPlugin* existing);

// The light nodes that were hidden at their last export (emptied with the export session).
std::set<INode*>& hiddenLightSet();

// The light-select channels of the render elements: for a light node, the channel plugin of
// each element and its mode (0 all, 1 raw, 2 diffuse, 3 specular, 4 full; another value
// counts as 0). Filled before the lights are exported, emptied with the export session.
struct LightSelectEntry {
  int mode;
  TUtils::TeskPlugin* channel;
};
using LightSelectMap = std::multimap<INode*, LightSelectEntry>;
LightSelectMap& lightSelectMap();
