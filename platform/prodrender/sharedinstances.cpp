// The tracking service.
#include "platform/prodrender/sharedinstances.h"

#include <cstddef>
#include <utility>
#include <vector>

// Records feature codes with their values in the order they arrive. The service hands out one
// interface object, whose track calls append to the records of the service that owns it; the
// indexed getters read them back until reset empties the list.
struct TkTrackingService::Records {
  std::vector<std::pair<int, int>> entries;
};

class TkTrackingService::Face : public ITkFeatureTracking {
 public:
  explicit Face(TkTrackingService* owner) : owner_(owner) {}
  PluginBase* getPlugin() override { return owner_; }
  // The face lives as long as its service; handing it back frees nothing.
  void release() override {}
  void track(int code) override { owner_->records_->entries.emplace_back(code, -1); }
  void track(int code, int value) override { owner_->records_->entries.emplace_back(code, value); }

 private:
  TkTrackingService* owner_;
};

TkTrackingService::TkTrackingService() : face_(new Face(this)), records_(new Records) {}

TkTrackingService::~TkTrackingService() {
  delete face_;
  delete records_;
}

PluginInterface* TkTrackingService::newInterface(uint64_t id) {
  // Each request gets the same face, which stays owned by the service; other ids go to the base
  // class.
  if (id == ITkFeatureTracking::kInterfaceID) return face_;
  return PluginBase::newInterface(id);
}

int TkTrackingService::numTracked() const { return int(records_->entries.size()); }

int TkTrackingService::trackedCode(int i) const {
  // An index below 0 or from numTracked() on gives -1.
  return i >= 0 && i < numTracked() ? records_->entries[size_t(i)].first : -1;
}

int TkTrackingService::trackedValue(int i) const {
  return i >= 0 && i < numTracked() ? records_->entries[size_t(i)].second : -1;
}

void TkTrackingService::reset() { records_->entries.clear(); }
