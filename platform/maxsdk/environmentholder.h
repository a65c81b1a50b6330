// The scene's environment holder: the host object that stands for the environment settings
// (background colour, environment map, global lighting). The scene's object of class
// (0x2222, 0) depends on the root node, as the host's own does, so that a renderer finds it
// among the root's dependents; the holder proper is its reference of class (0xEE448B23, 0),
// which tells its dependents of every change of those settings (and the (0x2222, 0) object
// passes them on to its own).
#pragma once

#include "platform/maxsdk/reference.h"

class INode;

#define ENVIRONMENT_HOLDER_CLASS_ID Class_ID(0x2222, 0)
#define ENVIRONMENT_SETTINGS_CLASS_ID Class_ID(0xEE448B23, 0)

// The environment settings: they change as the host's environment calls change them.
class SceneEnvironmentSettings : public ReferenceTarget {
 public:
  Class_ID ClassID() override { return ENVIRONMENT_SETTINGS_CLASS_ID; }
  SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
  RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage) override { return REF_SUCCEED; }
  // Kept by the object that refers to it.
  RefResult AutoDelete() override { return REF_SUCCEED; }
};

class SceneEnvironmentHolder : public ReferenceTarget {
 public:
  Class_ID ClassID() override { return ENVIRONMENT_HOLDER_CLASS_ID; }
  SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
  // The root node (0) and the environment settings (1).
  int NumRefs() override { return 2; }
  RefTargetHandle GetReference(int i) override;
  void SetReference(int i, RefTargetHandle target) override;
  // The root's own changes are not the environment's; the settings' are.
  RefResult NotifyRefChanged(const Interval&, RefTargetHandle target, PartID&, RefMessage) override {
    return target == settings_ && settings_ ? REF_SUCCEED : REF_STOP;
  }
  // The host keeps its holder when no one else refers to it.
  RefResult AutoDelete() override { return REF_SUCCEED; }
  SceneEnvironmentSettings* Settings() { return static_cast<SceneEnvironmentSettings*>(settings_); }

 private:
  RefTargetHandle root_ = nullptr;
  RefTargetHandle settings_ = nullptr;
};

namespace MaxHost {
// The scene's environment holder, made on first use for the current root node.
SceneEnvironmentHolder* environmentHolder();
// Tells the environment settings' dependents that the environment changed (nothing before
// the holder is made).
void environmentChanged();
// Drops the holder (the scene is reset).
void resetEnvironmentHolder();
}  // namespace MaxHost
