// Node exclusion by list, layer or object id.
#include "platform/prodrender/excludehelper.h"

#include <map>
#include <string>
#include <vector>

#include "foundation/uintrangeset.h"
#include "platform/maxsdk/node.h"

struct NodeExcludeHelper::State {
  struct Item {
    int kind;
    ParamID param;
    ExclList* list;
  };
  // The position in this list is the value of the type parameter, so the order of the add calls
  // matters.
  std::vector<Item> items;
  std::map<ULONG, int> cache;  // by node handle: handles are never reused, pointers may be
};

namespace {

// A missing name matches nothing, not even another missing name.
bool sameLayer(const MCHAR* a, const MCHAR* b) { return a && b && MSTR(a).icompare(MSTR(b)) == 0; }

}  // namespace

NodeExcludeHelper::NodeExcludeHelper() : state_(new State) {}

NodeExcludeHelper::~NodeExcludeHelper() { delete state_; }

void NodeExcludeHelper::init(IParamBlock2* block, ParamID typeParam, ParamID onParam) {
  block_ = block;
  typeParam_ = typeParam;
  onParam_ = onParam;
  state_->items.clear();
  state_->cache.clear();
}

void NodeExcludeHelper::addExcludeList(ExclList* list) {
  // The pointer is kept, not a copy, so the list has to outlive its use here. Later edits to it
  // show only after clearCache.
  state_->items.push_back({kItemNodeList, ParamID(-1), list});
  state_->cache.clear();
}

void NodeExcludeHelper::addExcludeItem(int itemKind, ParamID param) {
  state_->items.push_back({itemKind, param, nullptr});
  state_->cache.clear();
}

int NodeExcludeHelper::numItems() const { return int(state_->items.size()); }

int NodeExcludeHelper::numCached() const { return int(state_->cache.size()); }

void NodeExcludeHelper::clearCache() { state_->cache.clear(); }

// The cached answer is returned before any parameter is read. An answer of 0 stored while the
// exclusion was off therefore stays after it is switched on, until clearCache. Calls with no node
// or no block are not cached.
int NodeExcludeHelper::isExcluded(INode* node) {
  if (!node || !block_) return 0;
  auto it = state_->cache.find(node->GetHandle());
  if (it != state_->cache.end()) return it->second;
  int answer = compute(node);
  state_->cache[node->GetHandle()] = answer;
  return answer;
}

int NodeExcludeHelper::compute(INode* node) {
  if (onParam_ >= 0 && !block_->GetInt(onParam_)) return 0;
  // Without a type parameter the first item is used. A value outside the list excludes nothing.
  const int type = typeParam_ >= 0 ? block_->GetInt(typeParam_) : 0;
  if (type < 0 || type >= int(state_->items.size())) return 0;
  const State::Item& item = state_->items[size_t(type)];
  switch (item.kind) {
    case kItemNodeList: {
      if (!item.list) return 0;
      const bool listed = item.list->FindNode(node) >= 0;
      // An include list turns the test round: a node missing from it is the excluded one.
      return item.list->GetInclude() ? !listed : listed;
    }
    case kItemLayers: {
      const MCHAR* layer = node->GetLayerName();
      for (int i = 0, n = block_->Count(item.param); i < n; ++i)
        if (sameLayer(block_->GetStr(item.param, 0, i), layer)) return 1;
      return 0;
    }
    case kItemObjectIDs: {
      const MCHAR* text = block_->GetStr(item.param);
      if (!text) return 0;
      UIntRangeSet ids;
      std::string utf8 = MSTR(text).ToUTF8();
      // Text that yields no ids excludes nothing. With "1,4-6", a node with id 5 is excluded and
      // one with id 3 is not.
      if (ids.parse(utf8.c_str(), 0, 65535) <= 0) return 0;
      return ids.contains(unsigned(node->GetGBufID())) ? 1 : 0;
    }
    default: return 0;
  }
}
