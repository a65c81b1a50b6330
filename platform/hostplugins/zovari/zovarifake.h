// A stand-in of the Zovari fluid-simulation plug-in: its simulator, particle-shader and
// particle-loader objects, whose every value is a parameter of one block that scene
// descriptions fill by name. The parameter reader answers wide names and 8-bit paths alike
// from that block. What the objects report is kept within their data: a table answers only
// the elements it holds, and a grid size is made sane before the object's mesh is built;
// what had to be mended is logged once per object as a warning of the host log.
#pragma once

#include <set>
#include <string>

#include "platform/hostplugins/zovari/zovariapi.h"
#include "platform/maxsdk/classdesc.h"
#include "platform/maxsdk/object.h"

// Class ids of the fake's objects.
#define ZOVARI_SIM_CLASS_ID Class_ID(0x5e2a7c31, 0x1b94d062)
#define ZOVARI_FOAM_CLASS_ID Class_ID(0x5e2a7c32, 0x1b94d062)
#define ZOVARI_PRTLOADER_CLASS_ID Class_ID(0x5e2a7c33, 0x1b94d062)

// Limits of what the objects report.
constexpr int kZovariMaxGridCells = 4096;  // per axis
constexpr float kZovariMaxCellSize = 1.0e4f;

// The block every fake object has (block id 0): the names the exporters read, the grid of the
// simulator ("grid_size" cells per axis, "cell_size"), its cache file ("cachepath"), the load
// flag and content offset it reports, and for every table parameter T an int "T#count", the
// count the object claims for T (-1: the table's own).
ParamBlockDesc2* ZovariBlockDesc();

// The parameter reader over an object's block.
class ZovariBlockReader : public ZovariParamReader {
 public:
  explicit ZovariBlockReader(ReferenceTarget* owner) : owner_(owner) {}
  int readInt(const MCHAR* name, double time, int element) override;
  float readFloat(const MCHAR* name, double time, int element) override;
  Color readColor(const MCHAR* name, double time, int element) override;
  Texmap* readTexmap(const MCHAR* name, double time, int element) override;
  INode* readNode(const MCHAR* name, double time, int element) override;
  int readCount(const MCHAR* name) override;
  int readInt(const char* path, double time, int element) override;
  float readFloat(const char* path, double time, int element) override;
  Color readColor(const char* path, double time, int element) override;
  ZovString readString(const char* path, double time, int element) override;
  INode* readNode(const char* path, double time, int element) override;
  int readCount(const char* path) override;

  // The warnings given so far (each once per object), and a new one.
  const std::set<std::string>& warnings() const { return warned_; }
  void warnOnce(const std::string& text);

 private:
  // The block and id of a name, false when the block has none. tab receives the table index
  // to read: element for a table (false when the table does not hold it), 0 otherwise.
  bool find(const MCHAR* name, int element, ParamID& id, int& tab);

  ReferenceTarget* owner_;
  std::set<std::string> warned_;
};

// A simulator: a geometry object whose mesh is its grid's box, answering ZovariSimInterface.
class ZovariSimObject : public HostGeomObject, public ZovariSimInterface {
 public:
  ZovariSimObject();
  void* GetInterface(ULONG id) override;
  using HostGeomObject::GetInterface;
  ZovariBlockReader& reader() { return reader_; }

  ZovariParamReader* getParamReader() override { return &reader_; }
  void getCachePath(MSTR& path, int mode) override;
  int getLoadFlag() override;
  // The frame of ticks plus "content_offset"; 0 unless loadFlag.
  int getContentTime(double ticks, bool loadFlag) override;

  // The grid as the object reports it: cells per axis within 0..kZovariMaxGridCells, a cell
  // size within 0..kZovariMaxCellSize (a warning when the block held something else).
  void grid(TimeValue t, int cells[3], float* cellSize);

 protected:
  HostObject<GeomObject>* NewInstance() override { return new ZovariSimObject(); }

 private:
  ZovariBlockReader reader_{this};
};

// Particle shaders and loaders: helper objects answering their interface.
class ZovariHelperObject : public HostObject<HelperObject>,
                           public ZovariFoamInterface,
                           public ZovariPrtLoaderInterface {
 public:
  explicit ZovariHelperObject(bool loader);
  void* GetInterface(ULONG id) override;
  using HostObject<HelperObject>::GetInterface;
  // Both faces hand out the one reader.
  ZovariParamReader* getParamReader() override { return &reader_; }
  ZovariBlockReader& reader() { return reader_; }

 protected:
  HostObject<HelperObject>* NewInstance() override { return new ZovariHelperObject(loader_); }

 private:
  bool loader_;
  ZovariBlockReader reader_{this};
};

// Registers the three classes in the host's class directory ("ZovariFD Simulator",
// "ZovariFD Particle Shader", "ZovariFD Particle Loader"), as loading the plug-in does.
// Repeated calls do nothing.
void RegisterZovariFakeClasses();
