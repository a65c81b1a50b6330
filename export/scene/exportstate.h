// The options and session links of the running scene export that every translator reads,
// and the record that says what part of a node is to be exported again.
#pragma once

#include <cstdint>

class INode;
class ViewParams;
class JxExportRenderer;

namespace TUtils {
class TeskPlugin;
}

// What a node, material or texture export has to (re)export. Only the low 4 bits of
// nodeFlags and the low 2 bits of geometryLevel belong to the record's value; the other bits
// of those fields are carried along untouched.
struct NodeUpdateFlags {
  static constexpr uint8_t kNodeMask = 0x0f;
  static constexpr uint32_t kLevelMask = 0x3;

  // bit 0 re-evaluate transform and sampled values (an existing plugin may be replaced),
  // bit 1 third creation switch, bit 2 cleared by lights, bit 3 displacement step.
  uint8_t nodeFlags = 0;
  // 0 keeps the geometry, 1 to 3 re-export it.
  uint32_t geometryLevel = 0;
  // bit 1 material, bit 2 object-property wrappers, bit 4 switched-off lights too,
  // bit 5 time change, bit 6 material export record.
  uint8_t partFlags = 0;

  int level() const { return static_cast<int>(geometryLevel & kLevelMask); }
  void setLevel(int level) {
    geometryLevel = (geometryLevel & ~kLevelMask) | (static_cast<uint32_t>(level) & kLevelMask);
  }
  // The record of a full export: node bits cleared, level 1, material and wrapper bits.
  void setFullExport() {
    nodeFlags &= static_cast<uint8_t>(~kNodeMask);
    setLevel(1);
    partFlags = 3;
  }

  // ORs from's node and part bits into into and keeps the larger level.
  static void merge(NodeUpdateFlags& into, const NodeUpdateFlags& from);
};

// Process-wide state of the scene export; beginSceneExport fills the first group, the
// session the second. The values outlive endSceneExport until the next begin.
namespace SceneExportState {
extern int exportProxies;
extern int exportParticles;
extern int motionBlur;
extern int stripPaths;
extern int forProduction;
extern int useProductionSettings;
// 1 exactly when neither forProduction nor useProductionSettings is set.
extern int interactiveSession;
extern INode* sceneRoot;
// The sun light met during the translation.
extern INode* sunNode;
// Installed by the texture export around a nested texture export.
extern TUtils::TeskPlugin* uvwgenOverride;

// Set by the session.
extern JxExportRenderer* currentRenderer;
extern const ViewParams* renderView;
extern int gpuEngine;
extern int displacementOn;
}  // namespace SceneExportState

INode* getSunNode();
void setSunNode(INode* node);
