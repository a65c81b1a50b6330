// Export of the Zovari fluid plug-in's objects: a simulator becomes a "ZovariFDSim" plugin with
// its "ZovariFDCache"; a simulator node adds the shader that puts the grid into the scene (a
// mesh, a geometry or the one volume shader every simulator shares) and its "Node"; a particle
// shader becomes a "ZovariFDFoam" listing its particle sources, exported only outside a render
// session. Fluid plugins fall back to the "ZovShader" types when the core lacks a fluid type.
#pragma once

#include "export/scene/exportstate.h"
#include "foundation/matrix.h"
#include "platform/hostplugins/zovari/zovariapi.h"
#include "platform/maxsdk/geom.h"
#include "platform/maxsdk/maxtypes.h"

class INode;
class Mtl;
class Object;
class View;

namespace TUtils {
class TeskPlugin;
class TeskPluginParameter;
}  // namespace TUtils

// The shared volume shader's name.
constexpr const char* kZovariVolumeShaderName = "__ZovariFDSimVolume__";
// Curves longer than this are cut to it (with a warning): the plug-in's counts are not trusted
// to size the lists.
constexpr int kZovariMaxCurvePoints = 4096;

// What the fluid export asks of the exporters above it (a node's material goes through the node
// export's material entry); until installed, maps export nothing and warnings of unsupported
// settings go to the host log.
namespace FluidTranslators {
using TexmapFn = TUtils::TeskPlugin* (*)(TimeValue t, Texmap* map, const NodeUpdateFlags& flags);
using WarnFn = void (*)(const char* text);
extern TexmapFn texmap;
extern WarnFn warnUnsupported;
}  // namespace FluidTranslators

// A fluid plugin of type, or of its "ZovShader" variant when the object asks for it (version 22
// and later with "exportasvolgrid") or the core has no plugin of type; null when neither exists.
TUtils::TeskPlugin* newZovariPlugin(ZovariParamReader* reader, const char* name, const char* type, bool* existed,
                                    bool replace);

TUtils::TeskPlugin* exportZovariSim(ZovariSimInterface* sim, INode* node, const char* baseName, View* view, TimeValue t,
                                    NodeUpdateFlags flags, bool* existed);
TUtils::TeskPlugin* exportZovariCache(ZovariSimInterface* sim, const char* baseName, TimeValue t,
                                      NodeUpdateFlags flags);
void exportZovariTexmapParam(ZovariParamReader* reader, TUtils::TeskPlugin* plugin, const char* paramName,
                             const MCHAR* readerName, TimeValue t, NodeUpdateFlags flags);
void exportZovariColorCurve(ZovariSimInterface* sim, TUtils::TeskPlugin* plugin, const MCHAR* baseName, int selector,
                            const char* positions, const char* colors, const char* interpolations, TimeValue t);
void exportZovariFloatCurve(ZovariSimInterface* sim, TUtils::TeskPlugin* plugin, const MCHAR* baseName, int selector,
                            const char* positions, const char* values, const char* interpolations, TimeValue t);
void exportZovariVisibility(TUtils::TeskPlugin* plugin, INode* node);

// Appends plugin to a plugin list of a shared shader unless the list holds it already; true
// when it was appended.
bool appendZovariListEntry(TUtils::TeskPluginParameter* list, TUtils::TeskPlugin* plugin);

// A host matrix as the fluid plugins' transforms hold it: the 3x3 part as floats, the offset
// as doubles.
TUtils::PreciseTransform zovariTransform(const Matrix3& m);

// The channel letter of a curve selector, 0 for none.
char zovariChannelLetter(int selector);
// The object's "version"; a version outside the generations known (19 to 24) is warned about
// once per object and read as the nearest known one.
int zovariVersion(ZovariParamReader* reader);
// Gives up the warned-once state of the opacity warnings (tests).
void resetZovariWarnings();

TUtils::TeskPlugin* exportZovariSimNode(ZovariSimInterface* sim, INode* node, const char* name, View* view, TimeValue t,
                                        NodeUpdateFlags flags);

TUtils::TeskPlugin* exportZovariFoam(ZovariFoamInterface* foam, INode* node, const char* name, View* view, TimeValue t,
                                     NodeUpdateFlags flags);
TUtils::TeskPlugin* exportZovariPGroup(INode* node, const char* sourceName, View* view, TimeValue t,
                                       NodeUpdateFlags flags, bool* existed, TUtils::TeskPluginParameter** transform);
TUtils::TeskPlugin* exportZovariPrtLoader(ZovariPrtLoaderInterface* loader, INode* node, const char* sourceName,
                                          View* view, TimeValue t, NodeUpdateFlags flags, bool* existed,
                                          TUtils::TeskPluginParameter** transform);

// The node export's translators of simulator and particle-shader nodes.
void registerFluidTranslators();
