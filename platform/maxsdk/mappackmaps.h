// The outside procedural map pack as the host sees it: five map classes (noise, wood, tile,
// gradient, distortion), each keeping its settings in parameter blocks fetched by block id:
// the main block, the coordinates block, and for some members a curve block (a switch and a
// curve control) and a map-amount block (map slots with their switches). One table row per
// class gives its blocks and parameters; every map parameter is also a sub-map slot, the main
// block's output parameter holds a new standard output object and the curve block a new
// curve control with one curve.
#pragma once

#include <vector>

#include "platform/maxsdk/classids.h"
#include "platform/maxsdk/describedmaps.h"

// One block of a class: its id and parameters.
struct MapPackBlock {
  BlockID id;
  std::vector<DescribedParam> params;
};

// One class of the pack.
struct MapPackClass {
  Class_ID cid;
  const MCHAR* className;
  std::vector<MapPackBlock> blocks;
  BlockID mainBlock;
  ParamID outputParam = -1;  // of the main block: a reference to a new standard output object
  BlockID curveBlock = -1;   // its parameter 1 holds a new curve control
};

// Block ids of the members that have them.
constexpr BlockID kMapPackCurveBlock = 2;
constexpr BlockID kMapPackAmountBlock = 3;

// The rows, in no particular order.
const std::vector<MapPackClass>& MapPackClasses();
// The row of cid, or null.
const MapPackClass* FindMapPackClass(Class_ID cid);

class ICurveCtl;
class TextureOutput;

// A map of a pack class with its blocks at the row's defaults.
class MapPackMap : public HostTexmap {
 public:
  // cid must have a row.
  explicit MapPackMap(Class_ID cid);
  const MapPackClass& Row() const { return *row_; }
  IParamBlock2* MainBlock() { return GetParamBlockByID(row_->mainBlock); }
  // The curve control of the curve block, or null.
  ICurveCtl* CurveControl();
  // The standard output object, or null.
  TextureOutput* Output();

 protected:
  HostObject<Texmap>* NewInstance() override { return new MapPackMap(ClassID()); }

 private:
  const MapPackClass* row_;
};

// A new map of a pack class, or null when cid has no row.
MapPackMap* NewMapPackMap(Class_ID cid);
