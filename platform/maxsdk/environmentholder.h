// The scene's environment holder: the host object that stands for the environment settings
// (background colour, environment map, global lighting). It depends on the root node, as the
// host's own holder does, so that a renderer finds it among the root's dependents, and it
// tells its dependents of every change of those settings.
#pragma once

#include "platform/maxsdk/reference.h"

class INode;

#define ENVIRONMENT_HOLDER_CLASS_ID Class_ID(0x2222, 0)

class SceneEnvironmentHolder : public ReferenceTarget {
 public:
  Class_ID ClassID() override { return ENVIRONMENT_HOLDER_CLASS_ID; }
  SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int i) override;
  void SetReference(int i, RefTargetHandle target) override;
  // The root's own changes are not the environment's.
  RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage) override { return REF_STOP; }
  // The host keeps its holder when no one else refers to it.
  RefResult AutoDelete() override { return REF_SUCCEED; }

 private:
  RefTargetHandle root_ = nullptr;
};

namespace MaxHost {
// The scene's environment holder, made on first use for the current root node.
SceneEnvironmentHolder* environmentHolder();
// Tells the holder's dependents that the environment changed (nothing before it is made).
void environmentChanged();
// Drops the holder (the scene is reset).
void resetEnvironmentHolder();
}  // namespace MaxHost
