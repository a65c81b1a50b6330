// The interfaces of the Zovari fluid-simulation plug-in as its objects hand them out through
// the host's old-style GetInterface(ULONG): simulators, particle shaders and particle loaders,
// and the parameter reader behind each of them. The slot order is the plug-in's; slots this
// program never calls keep their place under reserved names.
#pragma once

#include "foundation/zovstring.h"
#include "platform/maxsdk/geom.h"
#include "platform/maxsdk/strings.h"

class INode;
class Texmap;

// Old-style interface ids (Animatable::GetInterface(ULONG)).
constexpr ULONG kZovariSimInterfaceID = 0x34FA5730u;
constexpr ULONG kZovariFoamInterfaceID = 0x28C3010Au;
constexpr ULONG kZovariPrtLoaderInterfaceID = 0x49E8BF02u;

// The values of one fluid object, by a wide name or by an 8-bit path ("part_systems",
// "ecolor_t.ecolor_tp"). time is in ticks; element indexes array parameters (0 for scalars).
class ZovariParamReader {
 public:
  virtual int readInt(const MCHAR* name, double time, int element) = 0;
  virtual float readFloat(const MCHAR* name, double time, int element) = 0;
  virtual Color readColor(const MCHAR* name, double time, int element) = 0;
  virtual Texmap* readTexmap(const MCHAR* name, double time, int element) = 0;
  virtual INode* readNode(const MCHAR* name, double time, int element) = 0;
  virtual int readCount(const MCHAR* name) = 0;
  virtual void reserved6() {}
  virtual void reserved7() {}
  virtual int readInt(const char* path, double time, int element) = 0;
  virtual float readFloat(const char* path, double time, int element) = 0;
  virtual Color readColor(const char* path, double time, int element) = 0;
  // A new string the caller destroys.
  virtual ZovString readString(const char* path, double time, int element) = 0;
  virtual void reserved12() {}
  virtual INode* readNode(const char* path, double time, int element) = 0;
  virtual int readCount(const char* path) = 0;

 protected:
  ~ZovariParamReader() = default;
};

// A simulator: its parameters, its cache file and what it loads.
class ZovariSimInterface {
 public:
  virtual void reserved0() {}
  virtual ZovariParamReader* getParamReader() = 0;
  // Fills path with the cache file's path; mode is always 1.
  virtual void getCachePath(MSTR& path, int mode) = 0;
  virtual int getLoadFlag() = 0;
  virtual int getContentTime(double ticks, bool loadFlag) = 0;

 protected:
  ~ZovariSimInterface() = default;
};

// Particle shaders and particle loaders: their first operation hands out the reader.
class ZovariFoamInterface {
 public:
  virtual ZovariParamReader* getParamReader() = 0;

 protected:
  ~ZovariFoamInterface() = default;
};

class ZovariPrtLoaderInterface {
 public:
  virtual ZovariParamReader* getParamReader() = 0;

 protected:
  ~ZovariPrtLoaderInterface() = default;
};
