// Export of a scene node that is neither a light nor a camera into a "Node" plugin joining
// its geometry, material, time-sampled transform, visibility, object id and user attributes,
// and the updates of that plugin when the node changes. What a call exported is kept in the
// node's record and in the plugin factory's registry, so that the next call can tell what
// changed.
#pragma once

#include "export/scene/exportertables.h"
#include "foundation/charstring.h"
#include "platform/maxsdk/geom.h"
#include "platform/maxsdk/interval.h"
#include "platform/maxsdk/maxtypes.h"
#include "platform/maxsdk/strings.h"

class INode;
class Mtl;
class Object;
class View;

// "<node name in UTF-8>@node_<handle>"; a node without a name gives "@node_<handle>".
TUtils::CharString nodePluginName(INode* node);

// The plugin that stands for node (null when it is not exported). existing is the node's
// plugin from a previous export (may be null); one bit of flags' partFlags is written back
// (bit 2 when the visibility changed); changed receives 1 when any of the node's plugins
// changed.
TUtils::TeskPlugin* exportNode(INode* node, View* view, TUtils::TeskPlugin* existing, NodeUpdateFlags* flags,
                               int* changed);

// Writes the transform, sample count, object id, visibility and camera-visibility parameters
// of a Node plugin (and with exportMtl its material from mtl). tmValidity and visValidity are
// narrowed by the host reads; tmOut receives the transform at the current time.
void exportNodePluginParams(INode* node, INode* tmNode, TUtils::TeskPlugin* plugin, const char* name, int exportMtl,
                            Mtl* mtl, Interval* validity, int needTM, int unchanged, Interval* tmValidity,
                            Interval* visValidity, Matrix3* tmOut, TUtils::TeskPlugin** mtlOut, int tmFromRecord);

// The base material under the object-property wrappers of a Node plugin; top receives the
// plugin its "material" holds. Null when there is none.
TUtils::TeskPlugin* unwrapNodeMaterial(TUtils::TeskPlugin* nodePlugin, TUtils::TeskPlugin** top);

// The node held by parameter 0 of the object's block 0 (at time 0); null without a block
// or when the host read fails (the failure is logged as a warning).
INode* getObjectParamNode(Object* object);

// The visibility that applies to node at t (inherited or local), clamped to 0..1.
float getNodeVisibility(INode* node, TimeValue t, Interval* validity);
// Whether node renders at all: lights unless hidden (hidden lights with the hidden-lights
// option), other nodes when renderable and not hidden.
int isNodeRenderable(INode* node);

// ---- The material translator ----
// The material export installs its entry; until it does, the wire-colour fallback below.

// The material plugin of mtl for node (a null material stands for the node's wire colour).
using NodeMaterialExportFn = TUtils::TeskPlugin* (*)(TimeValue t, Mtl* mtl, INode* node, const NodeUpdateFlags* flags);
namespace NodeTranslators {
extern NodeMaterialExportFn material;  // starts as exportWireColorMtl
}  // namespace NodeTranslators

// ---- Translators of particular objects and modifiers ----
// Each is installed by its translator; an empty slot leaves the node to the mesh road.

// Hair of a hair modifier on the node: exported beside the node's own plugin.
using NodeHairExportFn = void (*)(INode* node, TimeValue t, NodeUpdateFlags flags, int* changed);
// A translator of a whole object kind (instancers, scatter, scene references, simulations,
// clippers): sets *took when the node is its, and then its result stands for the node.
using NodeObjectExportFn = TUtils::TeskPlugin* (*)(INode* node, Object* object, const char* name, View* view,
                                                   TimeValue t, TUtils::TeskPlugin* existing, NodeUpdateFlags flags,
                                                   int* took);
// A mesh light made of the node's light material; non-null stands for the node.
using NodeLightMeshExportFn = TUtils::TeskPlugin* (*)(INode* node, View* view, NodeUpdateFlags* flags,
                                                      TUtils::TeskPlugin* existing);
// Hair geometry of the node's hair-strand modifier, in place of the mesh geometry.
using NodeStrandGeometryFn = TUtils::TeskPlugin* (*)(INode* node, Object* object, const char* name, TimeValue t,
                                                     NodeUpdateFlags* flags);
// Whether the node's hair-strand modifier exists.
using NodeHasModifierFn = int (*)(INode* node);
// The displaced or smoothed geometry of the node over geometry; validity receives the
// interval it holds for, keepBase whether the node keeps its base material record.
using NodeDisplacementFn = TUtils::TeskPlugin* (*)(INode* node, TimeValue t, TUtils::TeskPlugin* geometry,
                                                   NodeUpdateFlags flags, Interval* validity, int* keepBase);

namespace NodeTranslators {
constexpr int kObjectTranslatorSlots = 9;
extern NodeHairExportFn hairNodes;
// In the order they are asked: Forest Pack, the generic instancing interface, MultiScatter,
// CarbonScatter, particle instancer, scene reference, simulator, foam, clipper.
extern NodeObjectExportFn objectTranslators[kObjectTranslatorSlots];
extern NodeLightMeshExportFn lightMesh;
extern NodeHasModifierFn hasStrandModifier;
extern NodeStrandGeometryFn strandGeometry;
extern NodeDisplacementFn displacement;
// Empties every slot of this group (the material slot is left alone).
void clearObjectTranslators();
}  // namespace NodeTranslators

// The material fallback: a diffuse material of the node's wire colour shared by every node
// of that colour ("WireColor_RRGGBB", its BRDF with the suffix "_brdf"). The material
// itself is not read.
TUtils::TeskPlugin* exportWireColorMtl(TimeValue t, Mtl* mtl, INode* node, const NodeUpdateFlags* flags);

// ---- Attributes the texture export adds ----

// Appends what the node's maps need of it to its user-attribute text (the texture export
// installs the handle and name for the per-object maps); null adds nothing.
using NodeUserAttributesFn = void (*)(INode* node, TUtils::CharString& text);
namespace NodeTranslators {
extern NodeUserAttributesFn userAttributes;
}  // namespace NodeTranslators
