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

  // ---- nodeFlags ----
  // Re-evaluate the transform and the time-sampled values; plugins may be made anew in
  // place of existing ones (the translators' replace switch).
  static constexpr uint8_t kReplace = 0x01;
  // The node's plugin starts with a hold of its own (newPlugin's keep switch).
  static constexpr uint8_t kKeep = 0x02;
  // Register the finished plugin with the wrapper list (the material and texture exports);
  // the light export clears it for what it exports on the light's behalf.
  static constexpr uint8_t kRegister = 0x04;
  // The displaced mesh is made anew even when only the transform changed.
  static constexpr uint8_t kRedisplace = 0x08;

  // ---- partFlags ----
  static constexpr uint8_t kTransformPart = 0x01;      // the transform changed
  static constexpr uint8_t kMaterialPart = 0x02;       // the material is exported again
  static constexpr uint8_t kWrapperPart = 0x04;        // the object-property material wrappers are rebuilt
  static constexpr uint8_t kSwitchedOffLights = 0x10;  // a light is exported also when it is off
  static constexpr uint8_t kTimeChange = 0x20;         // acted on when the time left the node's recorded validity
  // The parts that make the node translator act at all (with a non-zero level).
  static constexpr uint8_t kNodeParts = kTransformPart | kMaterialPart | kWrapperPart;
  // What a full export re-exports.
  static constexpr uint8_t kFullExportParts = kTransformPart | kMaterialPart;

  // kReplace, kKeep, kRegister, kRedisplace; the high four bits are carried along.
  uint8_t nodeFlags = 0;
  // 0 keeps the geometry, 1 to 3 re-export it.
  uint32_t geometryLevel = 0;
  // The parts above; bit 3 and bits 6 and 7 belong to the texture and material exports.
  uint8_t partFlags = 0;

  int level() const { return static_cast<int>(geometryLevel & kLevelMask); }
  void setLevel(int level) {
    geometryLevel = (geometryLevel & ~kLevelMask) | (static_cast<uint32_t>(level) & kLevelMask);
  }
  // The record of a full export: node bits cleared, level 1, the transform and the material.
  void setFullExport() {
    nodeFlags &= static_cast<uint8_t>(~kNodeMask);
    setLevel(1);
    partFlags = kFullExportParts;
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
