// Hair of the Ornatrix and HairFarm plug-ins: the storages that hold one hair object's strands
// at one time (re-read only for another time), the readers that fill them through the
// plug-ins' interfaces, and the node tests that route a node to the hair exporters.
#pragma once

#include "platform/maxsdk/geom.h"
#include "platform/maxsdk/mtl.h"
#include "plugins/hairstorage.h"

class INode;
class Modifier;
class Object;
class IHairSettings;

// Limits on what a plug-in reports: counts outside them are clamped with a warning, so that a
// broken plug-in cannot make the readers allocate or index without bound.
constexpr int kMaxHairStrands = 1 << 22;
constexpr int kMaxStrandVertices = 1 << 16;
constexpr int kMaxHairVertices = 1 << 25;
constexpr int kMaxHairChannels = 99;

// Ornatrix hair of a node.
class OrnaHairStorage : public HairDataCommonStorage {
 public:
  explicit OrnaHairStorage(INode* node) : HairDataCommonStorage(node) {}
  void update(TimeValue t) override;
};

// One hair set of a node's HairFarm object.
class HairFarmHairStorage : public HairDataCommonStorage {
 public:
  HairFarmHairStorage(INode* node, int set) : HairDataCommonStorage(node), hairSet(set) {}
  void update(TimeValue t) override;
  int hairSet;
};

// Reads a plug-in's hair into a storage's data.
class HairModAccess {
 public:
  virtual ~HairModAccess() = default;
  virtual void forward() {}
  virtual void getHairData(INode* node, Object* object, HairStorageData& data, TimeValue t, const Matrix3& tm) = 0;
  int hairSet = 0;
  Matrix3 transform;
};
class OrnaModAccess : public HairModAccess {
 public:
  void getHairData(INode* node, Object* object, HairStorageData& data, TimeValue t, const Matrix3& tm) override;
};
class HairFarmModAccess : public HairModAccess {
 public:
  void getHairData(INode* node, Object* object, HairStorageData& data, TimeValue t, const Matrix3& tm) override;
};

// The shade context through which Ornatrix width maps are evaluated at one strand point.
class OxShadeContext : public ShadeContext {
 public:
  explicit OxShadeContext(TimeValue t) : time(t) {}
  TimeValue CurTime() override { return time; }
  Point3 UVW(int = 0) override { return scaledUvw; }
  Point3 UVWRaw(int = 0) override { return uvw; }
  void setUvw(const Point3& p) {
    uvw = p;
    scaledUvw = p * 100.0f;
  }
  TimeValue time;
  Point3 uvw, scaledUvw;
};

// The node's stack holds the plug-in's modifier.
int hasOrnatrixModifier(INode* node);
int hasHairFarmModifier(INode* node);
// The first enabled modifier of class id on obj's stack (top first, through derived objects).
Modifier* findModifierByClassID(Object* obj, const Class_ID* id);
// The node's hair-settings modifier's interface, or null.
IHairSettings* findHairSettings(INode* node);
// The HairFarm hair sets of obj (their materials) in out; returns their count (0 without the
// plug-in's interface).
int getSubObjectList(Object* obj, Tab<Mtl*>* out);
