// Two more outside scatter plug-ins as the renderer meets them. MultiScatter publishes the
// instances of all its objects through four functions of its plug-in file "MultiScatter.dlo";
// CarbonScatter through an old-style interface of one data object in the scene, which
// describes every scatter object by index. Both fakes are data-driven and trace their calls
// into ScatterPluginTrace().
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/maxsdk/scatterplugins.h"

// ---- MultiScatter ----

inline const Class_ID MULTISCATTER_CLASS_ID(0x22c14099, 0x358a09fe);
constexpr int kMultiScatterItemSize = 104;

// The functions of "MultiScatter.dlo".
using CalculateScatterProxyFn = void (*)(int time);
using GetScatterProxyCountFn = int (*)();
using GetScatterProxyFn = const void* (*)();
using FreeScatterProxyFn = void (*)();

// A MultiScatter object: its items, in world space. The plug-in's calculation gathers the
// items of every MultiScatter object alive, in the order they were made.
class MultiScatterObject : public HostObject<GeomObject> {
 public:
  MultiScatterObject();
  ~MultiScatterObject() override;
  std::vector<ScatterItem> items;
};

// Puts "MultiScatter.dlo" into the host's plug-in list, once for the process; its functions
// are the fake's.
void InstallMultiScatter();
// Calculations made and not freed yet.
int MultiScatterOpenCalculations();

// ---- CarbonScatter ----

inline const Class_ID CARBONSCATTER_CLASS_ID(0x32ae400d, 0x1fa3acc);
inline const Class_ID CARBONSCATTER_DATA_CLASS_ID(0x43185bb4, 0x4df56926);
constexpr ULONG CARBONSCATTER_INTERFACE_ID = 0x78c95dfau;

class CarbonScatterInterface {
 public:
  virtual ~CarbonScatterInterface() = default;
  virtual void prepare(TimeValue* time, int zero) = 0;
  virtual void endUse() = 0;
  virtual int count() = 0;
  virtual void path(WStr* out, int* index) = 0;
  virtual int animOffset(int* index) = 0;
  virtual int animType(int* index) = 0;
  virtual Mtl* material(int* index) = 0;
  virtual INode* node(int* index) = 0;
  virtual int instanceCount(int* index) = 0;
  virtual void instanceTM(int* index, int* instance, Matrix3* out) = 0;
  virtual uint64_t proxyKey(int* index, int* zero) = 0;
};

// One scatter object as the data object describes it.
struct CarbonScatterRecord {
  INode* node = nullptr;
  std::u16string path;
  int animOffset = 0;
  int animType = 0;
  Mtl* mtl = nullptr;
  uint64_t proxyKey = 0;
  std::vector<Matrix3> instances;
};

// The scene's CarbonScatter data object.
class CarbonScatterData : public HostObject<GeomObject>, public CarbonScatterInterface {
 public:
  CarbonScatterData();
  std::vector<CarbonScatterRecord> records;
  int open = 0;  // prepare calls not ended

  void prepare(TimeValue* time, int zero) override;
  void endUse() override;
  int count() override;
  void path(WStr* out, int* index) override;
  int animOffset(int* index) override;
  int animType(int* index) override;
  Mtl* material(int* index) override;
  INode* node(int* index) override;
  int instanceCount(int* index) override;
  void instanceTM(int* index, int* instance, Matrix3* out) override;
  uint64_t proxyKey(int* index, int* zero) override;

 private:
  const CarbonScatterRecord* at(const int* index) const;
};

// A CarbonScatter scatter object (its data lives in the data object).
class CarbonScatterObject : public HostObject<GeomObject> {
 public:
  CarbonScatterObject() : HostObject<GeomObject>(GEOMOBJECT_CLASS_ID, CARBONSCATTER_CLASS_ID, u"CarbonScatter") {}
};
