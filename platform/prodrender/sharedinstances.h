// The production plug-in's shared objects: the tracking service that records which renderer
// features a render used (reached through its feature-tracking interface).
#pragma once

#include <cstdint>

#include "plugins/contract/pluginbase.h"
#include "platform/prodrender/tkrenderapi.h"

// The feature-tracking interface of the tracking service.
class TK_PRODRENDER_API ITkFeatureTracking : public PluginInterface {
 public:
  static constexpr uint64_t kInterfaceID = 0x782aa866;
  uint64_t getInterfaceID() override { return kInterfaceID; }
  const char* getInterfaceName() override { return "EXT_FEATURE_TRACKING"; }
  // A feature was used; the second form carries a value with it (a count).
  virtual void track(int code) = 0;
  virtual void track(int code, int value) = 0;
};

class TK_PRODRENDER_API TkTrackingService : public PluginBase {
 public:
  TkTrackingService();
  ~TkTrackingService() override;
  PluginInterface* newInterface(uint64_t id) override;

  // What was tracked, oldest first (the value is -1 for a code alone); reset empties it.
  int numTracked() const;
  int trackedCode(int i) const;
  int trackedValue(int i) const;
  void reset();

 private:
  class Face;
  struct Records;
  Face* face_;
  Records* records_;
};

struct TkRenderSharedInstances {
  TkTrackingService* tracking;  // the first member: the core's tracking extension takes it
};

// The plug-in's shared objects; null outside LibInitialize .. LibShutdown.
TK_PRODRENDER_API TkRenderSharedInstances* getTkRenderSharedInstances();
