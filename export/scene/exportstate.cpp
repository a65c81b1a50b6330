// Storage of the export state and the merging of update records.
#include "export/scene/exportstate.h"

// Holds the options and session links of the running export in process-wide variables and folds
// one update record into another. Merging never takes work away: the low four node bits and all
// part bits are ORed in, and the larger level wins, so levels 2 and 1 give 2.
void NodeUpdateFlags::merge(NodeUpdateFlags& into, const NodeUpdateFlags& from) {
  into.nodeFlags = static_cast<uint8_t>(into.nodeFlags | (from.nodeFlags & kNodeMask));
  into.partFlags = static_cast<uint8_t>(into.partFlags | from.partFlags);
  if (from.level() > into.level()) into.setLevel(from.level());
}

namespace SceneExportState {
int exportProxies = 0;
int exportParticles = 0;
int motionBlur = 0;
int stripPaths = 0;
int forProduction = 0;
int useProductionSettings = 0;
int interactiveSession = 0;
INode* sceneRoot = nullptr;
INode* sunNode = nullptr;
TUtils::TeskPlugin* uvwgenOverride = nullptr;
JxExportRenderer* currentRenderer = nullptr;
const ViewParams* renderView = nullptr;
int gpuEngine = 0;
int displacementOn = 0;
}  // namespace SceneExportState

INode* getSunNode() { return SceneExportState::sunNode; }
void setSunNode(INode* node) { SceneExportState::sunNode = node; }
