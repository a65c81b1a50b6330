// The interactive override material: whether it is on, which material it is and which nodes
// keep their own, as the node export asks the session renderer.
#pragma once

class ExclList;
class INode;
class Mtl;

// The process-wide override exclude list (the one the renderer saves with the scene).
ExclList* getOverrideExcludeList();
// The session renderer's override switch; 0 when no session runs.
int isOverrideMtlOn();
// The session renderer's override material; null when no session runs.
Mtl* getOverrideMtl();
// 1 when the session renderer's exclusion settings keep node out of the override.
int isExcludedFromOverrideMtl(INode* node);

// Installs the session's override for the node export; on 0 (or a null material) switches
// it off until the next call.
void setSessionOverrideMtl(int on, Mtl* mtl);
