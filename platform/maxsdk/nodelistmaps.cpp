// The dirt and distance maps: block 0 from a parameter list per class, the dirt map's lists.
#include "platform/maxsdk/nodelistmaps.h"

#include "platform/maxsdk/describedrows.h"
#include "platform/maxsdk/paramblock2.h"

namespace {

using described::b;
using described::c;
using described::f;
using described::i;
using described::m;
using described::nodes;
using described::point;

// Builds the dirt map's rows once, on the first call, and returns the same table from then on. The
// constructor reads it twice, for block 0 and for the sub-map slots, so a row added here reaches
// both. Slots are numbered by the order of the m rows: radius_map is slot 0, black_map 1,
// white_map 2 and glossiness_map 3.
const std::vector<DescribedParam>& dirtParams() {
  namespace D = DirtMap;
  // Each row carries its own ID, so the IDs may have gaps and need not follow the row order. The
  // IDs and names must agree with what scene files and edits use; moving an m row renumbers the
  // sub-map slots.
  static const std::vector<DescribedParam> params = {
      f(D::radius, u"radius", 10),
      f(D::distribution, u"distribution"),
      i(D::subdivs, u"subdivs", 8),
      b(D::ignore_for_gi, u"ignore_for_gi", 1),
      b(D::consider_same_object_only, u"consider_same_object_only"),
      f(D::falloff, u"falloff"),
      m(D::radius_map, u"radius_map"),
      b(D::radius_map_on, u"radius_map_on", 1),
      b(D::invert_normal, u"invert_normal"),
      c(D::black_color, u"occluded_color", 0, 0, 0),
      c(D::white_color, u"unoccluded_color", 1, 1, 1),
      m(D::black_map, u"occluded_color_map"),
      b(D::black_map_on, u"occluded_color_map_on", 1),
      f(D::black_map_amount, u"occluded_color_map_amount", 100),
      m(D::white_map, u"unoccluded_color_map"),
      b(D::white_map_on, u"unoccluded_color_map_on", 1),
      f(D::white_map_amount, u"unoccluded_color_map_amount", 100),
      f(D::radius_map_amount, u"radius_map_amount", 100),
      point(D::bias, u"bias"),
      b(D::work_with_transparency, u"work_with_transparency"),
      i(D::mode, u"mode"),
      b(D::environment_occlusion, u"environment_occlusion"),
      b(D::affect_reflection_elements, u"affect_reflection_elements"),
      f(D::glossiness, u"glossiness", 1),
      m(D::glossiness_map, u"glossiness_map"),
      b(D::glossiness_map_on, u"glossiness_map_on", 1),
      f(D::glossiness_map_amount, u"glossiness_map_amount", 100),
      b(D::double_sided, u"double_sided"),
      b(D::subdivs_as_samples, u"subdivs_as_samples"),
      nodes(D::exclude_nodes, u"exclude_list"),
      b(D::exclude_include, u"exclude_list_include"),
      nodes(D::result_nodes, u"result_affect_list"),
      b(D::result_include, u"result_affect_list_include"),
  };
  return params;
}

// Works as dirtParams does, for the distance map. Its m rows give the slots far_map 0, near_map 1,
// inside_map 2, distance_map 3 and outside_map 4. The objects table is read from the block alone;
// no host exclude list is kept for it.
const std::vector<DescribedParam>& distanceParams() {
  namespace D = DistanceMap;
  static const std::vector<DescribedParam> params = {
      c(D::far_color, u"far_color", 1, 1, 1),
      m(D::far_map, u"far_map"),
      b(D::far_map_on, u"far_map_on", 1),
      f(D::far_map_amount, u"far_map_amount", 100),
      f(D::distance, u"distance", 10),
      c(D::near_color, u"near_color", 0, 0, 0),
      m(D::near_map, u"near_map"),
      b(D::near_map_on, u"near_map_on", 1),
      f(D::near_map_amount, u"near_map_amount", 100),
      c(D::inside_color, u"inside_color", 0, 0, 0),
      m(D::inside_map, u"inside_map"),
      b(D::inside_map_on, u"inside_map_on", 1),
      f(D::inside_map_amount, u"inside_map_amount", 100),
      nodes(D::objects, u"objects"),
      m(D::distance_map, u"distance_map"),
      b(D::distance_map_on, u"distance_map_on", 1),
      f(D::distance_map_amount, u"distance_map_amount", 100),
      b(D::inside_solid, u"inside_solid"),
      b(D::outside_solid, u"outside_solid"),
      c(D::outside_color, u"outside_color", 1, 1, 1),
      m(D::outside_map, u"outside_map"),
      b(D::outside_map_on, u"outside_map_on", 1),
      f(D::outside_map_amount, u"outside_map_amount", 100),
      b(D::inside_separate, u"inside_separate"),
      b(D::outside_separate, u"outside_separate"),
  };
  return params;
}

}  // namespace

// Treats each class other than the dirt class as the distance map, so the class has to be checked
// beforehand, as NewNodeListMap does. The lists_ member already exists when this body runs, so a
// notification during the setup finds it constructed.
NodeListMap::NodeListMap(Class_ID cid) : HostTexmap(cid) {
  const bool dirt = cid == TK_DIRT_CLASS_ID;
  SetClassName(dirt ? u"Dirt" : u"Distance Texture");
  const std::vector<DescribedParam>& params = dirt ? dirtParams() : distanceParams();
  // This is the first block added and so becomes block 0, the one Block() returns and the slots
  // below refer to.
  AddParamBlock(DescribedBlockDesc(params));
  std::vector<SubSlot> slots;
  // Only texmap rows become slots, in table order. The slot refers to the parameter by its ID in
  // block 0, so the block stays the one place where the sub-map is held.
  for (const DescribedParam& p : params)
    if (p.type == TYPE_TEXMAP) slots.push_back(SubSlot::Param(0, p.id, 0, p.name));
  SetSubTexmapSlots(std::move(slots));
}

// The interface handed out is a member of this map, so it is valid only as long as the map lives
// and must not be deleted by the caller. A distance map asked for the dirt interface falls through
// to the base class.
BaseInterface* NodeListMap::GetInterface(Interface_ID id) {
  if (id == TK_DIRT_EXCLUDE_INTERFACE_ID && ClassID() == TK_DIRT_CLASS_ID) return &lists_;
  return HostTexmap::GetInterface(id);
}

RefResult NodeListMap::NotifyRefChanged(const Interval& changeInt, RefTargetHandle target, PartID& partID,
                                        RefMessage message) {
  // The test for a null target matters while there is no block yet: null would otherwise compare
  // equal to Block(). Changes from sub-maps or other targets leave the lists as they are.
  if (ClassID() == TK_DIRT_CLASS_ID && target && target == Block())
    for (int i = 0; i < 2; i++) lists_.Sync(i);
  // Comes last because the base class passes the message on; a dependent that reads the lists in
  // answer must find them already synced.
  return HostTexmap::NotifyRefChanged(changeInt, target, partID, message);
}

// Returns null for an index other than 0 or 1. The list is filled again from the block on each
// call, and the pointer leads into this map's own storage, so a later call or block change
// rewrites what the caller sees.
ExclList* NodeListMap::Lists::GetExcludeList(int i) {
  if (i < 0 || i > 1) return nullptr;
  Sync(i);
  return &lists_[i];
}

// Copies one way, from the block to the list; entries changed only in the list are overwritten by
// the next Sync. Without a block the list becomes empty and its include flag is cleared. The index
// is not checked here: callers pass 0 or 1.
void NodeListMap::Lists::Sync(int i) {
  IParamBlock2* pb = owner_->Block();
  ExclList& list = lists_[i];
  const ParamID nodesId = i == 0 ? DirtMap::exclude_nodes : DirtMap::result_nodes;
  const ParamID includeId = i == 0 ? DirtMap::exclude_include : DirtMap::result_include;
  // Entry for entry: the entry of a deleted node reads as null in the block and in the list.
  const int n = pb ? pb->Count(nodesId) : 0;
  // Sized before the entries are set, so each index k exists and leftovers of a longer table go.
  // With three entries of which the second node was deleted, the list has size 3 and null at index
  // 1, and the third node keeps index 2.
  list.SetSize(n);
  for (int k = 0; k < n; ++k) list.SetNode(k, pb->GetINode(nodesId, 0, k));
  // Set on each sync, also to false, so that switching the block back to exclude clears an earlier
  // include flag.
  list.SetFlag(NT_INCLUDE, pb && pb->GetInt(includeId) != 0);
}

// The class check stands here because the constructor would set up an unknown class as a distance
// map. The caller gets a newly allocated map.
NodeListMap* NewNodeListMap(Class_ID cid) {
  return cid == TK_DIRT_CLASS_ID || cid == TK_DISTANCE_TEX_CLASS_ID ? new NodeListMap(cid) : nullptr;
}
