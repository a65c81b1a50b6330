// The renderer family's maps whose settings name scene nodes: the dirt (ambient occlusion)
// map with its two exclude lists, and the distance map with its object list. Both keep their
// settings in block 0; every map parameter is a sub-map slot. The dirt map's lists are kept in
// the block too (node tables and include switches, so scene files and edits set them by name)
// and are handed out as host exclude lists through the dirt interface.
#pragma once

#include "platform/maxsdk/describedmaps.h"
#include "platform/maxsdk/node.h"

#define TK_DIRT_CLASS_ID Class_ID(0x2f567899, 0x090d5ea4)
#define TK_DISTANCE_TEX_CLASS_ID Class_ID(0x0b9e201e, 0x16a87d9b)
#define TK_DIRT_EXCLUDE_INTERFACE_ID Interface_ID(0x09017bc9, 0x723d20ea)

namespace DirtMap {
enum : ParamID {
  radius = 0,
  distribution = 1,
  subdivs = 2,
  ignore_for_gi = 6,
  consider_same_object_only = 7,
  falloff = 8,
  radius_map = 9,
  radius_map_on = 10,
  invert_normal = 11,
  black_color = 12,
  white_color = 13,
  black_map = 14,
  black_map_on = 15,
  black_map_amount = 16,
  white_map = 17,
  white_map_on = 18,
  white_map_amount = 19,
  radius_map_amount = 20,
  bias = 21,
  work_with_transparency = 23,
  mode = 24,
  environment_occlusion = 25,
  affect_reflection_elements = 26,
  glossiness = 27,
  glossiness_map = 28,
  glossiness_map_on = 29,
  glossiness_map_amount = 30,
  double_sided = 31,
  subdivs_as_samples = 32,
  // The exclude lists as the stand-in keeps them.
  exclude_nodes = 100,
  exclude_include = 101,
  result_nodes = 102,
  result_include = 103,
};
}

namespace DistanceMap {
enum : ParamID {
  far_color = 0,
  far_map = 1,
  far_map_on = 2,
  far_map_amount = 3,
  distance = 4,
  near_color = 5,
  near_map = 6,
  near_map_on = 7,
  near_map_amount = 8,
  inside_color = 9,
  inside_map = 10,
  inside_map_on = 11,
  inside_map_amount = 12,
  objects = 13,
  distance_map = 14,
  distance_map_on = 15,
  distance_map_amount = 16,
  inside_solid = 17,
  outside_solid = 18,
  outside_color = 19,
  outside_map = 20,
  outside_map_on = 21,
  outside_map_amount = 22,
  inside_separate = 23,
  outside_separate = 24,
};
}

// The dirt map's exclude lists: 0 feeds the render nodes, 1 the affected result nodes. A
// list's NT_INCLUDE flag makes it an include list.
class IDirtExcludeLists : public BaseInterface {
 public:
  Interface_ID GetID() override { return TK_DIRT_EXCLUDE_INTERFACE_ID; }
  virtual int NumExcludeLists() = 0;
  virtual ExclList* GetExcludeList(int i) = 0;
};

// A map of one of the two classes, block 0 at its defaults.
class NodeListMap : public HostTexmap {
 public:
  // cid must be one of the two classes.
  explicit NodeListMap(Class_ID cid);
  IParamBlock2* Block() { return GetParamBlock(0); }
  // Answers the dirt interface (dirt maps only).
  BaseInterface* GetInterface(Interface_ID id) override;
  using HostTexmap::GetInterface;
  // A change of block 0 updates the dirt map's lists before the map's dependents hear of it.
  RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle target, PartID& partID,
                             RefMessage message) override;

 protected:
  HostObject<Texmap>* NewInstance() override { return new NodeListMap(ClassID()); }

 private:
  class Lists : public IDirtExcludeLists {
   public:
    explicit Lists(NodeListMap* owner) : owner_(owner) {}
    int NumExcludeLists() override { return 2; }
    ExclList* GetExcludeList(int i) override;
    // List i as the block holds it now: its entries in table order (null for a deleted node)
    // and its include flag.
    void Sync(int i);

   private:
    NodeListMap* owner_;
    ExclList lists_[2];
  };
  Lists lists_{this};
};

// A new map of one of the two classes, or null for another class.
NodeListMap* NewNodeListMap(Class_ID cid);
