// The scene's atmospheric effects as volume plugins of the core: the environment fog
// ("EnvironmentFog", with an "EnvFogMeshGizmo" per gizmo node that is not itself a scene
// object the fog fills), the aerial perspective ("VolumeAerialPerspective", tied to the sun)
// and the toon outline ("VolumeTeskToon", whose exclusion list is filled once every node has
// its plugin). Other effect classes are left out without a message.
#pragma once

#include "export/scene/exportertables.h"
#include "export/scene/exportstate.h"
#include "platform/maxsdk/interval.h"
#include "platform/maxsdk/maxtypes.h"

class Atmospheric;
class INode;
class Object;
class View;

namespace TUtils {
class TeskPlugin;
}

// Every effect of the scene; valid is narrowed by what they read. environment (may be null)
// is the "renderEnvironment" plugin whose "environment_volume" list receives the effects.
void exportAtmospherics(Interval& valid, View* view, TUtils::TeskPlugin* environment, const NodeUpdateFlags& flags);
// One effect; nothing for null.
void exportAtmospheric(Atmospheric* effect, Interval& valid, View* view, TUtils::TeskPlugin* environment,
                       const NodeUpdateFlags& flags);

void exportEnvironmentFog(Atmospheric* effect, Interval& valid, View* view, TUtils::TeskPlugin* environment,
                          const NodeUpdateFlags& flags);
void exportAerialPerspective(Atmospheric* effect, Interval& valid, View* view, TUtils::TeskPlugin* environment,
                             const NodeUpdateFlags& flags);
void exportToonEffect(Atmospheric* effect, Interval& valid, View* view, TUtils::TeskPlugin* environment,
                      const NodeUpdateFlags& flags);

// The gizmo plugin of one fog gizmo node, named node name + "@gizmo_" + handle (found again
// when it exists); null when it could not be made.
TUtils::TeskPlugin* exportFogMeshGizmo(INode* gizmoNode, TUtils::TeskPlugin* geometry, TimeValue t, Interval& valid,
                                       const NodeUpdateFlags& flags);
// The geometry of a box, sphere or cylinder gizmo, from a mesh built of its sizes. The mesh
// lives until the scene export ends, so that a later temporary made at the same address is
// never taken for it by the geometry cache.
TUtils::TeskPlugin* buildBoxGizmoGeometry(INode* gizmoNode, Object* gizmoObject, TimeValue t, View* view,
                                          Interval& valid, const NodeUpdateFlags& flags);
TUtils::TeskPlugin* buildSphereGizmoGeometry(INode* gizmoNode, Object* gizmoObject, TimeValue t, View* view,
                                             Interval& valid, const NodeUpdateFlags& flags);
TUtils::TeskPlugin* buildCylinderGizmoGeometry(INode* gizmoNode, Object* gizmoObject, TimeValue t, View* view,
                                               Interval& valid, const NodeUpdateFlags& flags);

// The toon plugins whose exclusion lists wait for the nodes: {effect, plugin}.
DeferredPairs& toonExcludeTable();
// Fills "excludeList" of every recorded toon plugin from its effect's exclusion nodes (groups
// opened) and appends the plugin to rescan. An entry whose effect left the scene is dropped.
void fillToonExcludeLists(PluginTable& rescan);
// Installs the toon fill among the deferred node lists and the clearing of the gizmo meshes.
void installAtmospherics();
