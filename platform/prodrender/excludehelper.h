// Exclusion of nodes from a setting (the override material): an explicit include or
// exclude list of nodes, layer names or object ids, chosen by a parameter of a block and
// switched by another. Answers are cached per node until the cache is cleared.
#pragma once

#include "platform/maxsdk/paramblock2.h"
#include "platform/prodrender/tkrenderapi.h"

class ExclList;

class TK_PRODRENDER_API NodeExcludeHelper {
 public:
  // Kinds of exclusion items.
  enum { kItemNodeList = 1, kItemLayers = 3, kItemObjectIDs = 4 };

  NodeExcludeHelper();
  ~NodeExcludeHelper();
  NodeExcludeHelper(const NodeExcludeHelper&) = delete;
  NodeExcludeHelper& operator=(const NodeExcludeHelper&) = delete;

  // Binds the helper to a block: typeParam (int) selects the item by the order in which items
  // were added (0 the first), onParam (int) switches the exclusion on. Drops earlier items.
  void init(IParamBlock2* block, ParamID typeParam, ParamID onParam);
  // The explicit node list: an exclude list excludes its nodes, an include list (NT_INCLUDE)
  // every other node.
  void addExcludeList(ExclList* list);
  // kItemLayers: a string-table parameter of layer names (compared without case);
  // kItemObjectIDs: a string parameter of object ids ("1,4-6").
  void addExcludeItem(int itemKind, ParamID param);
  // Non-zero when the node is excluded; 0 for a null node, without a block, or switched off.
  int isExcluded(INode* node);
  // Forgets the cached answers (after the lists or the settings changed).
  void clearCache();

  IParamBlock2* getParamBlock() const { return block_; }
  int numItems() const;
  int numCached() const;

 private:
  struct State;
  int compute(INode* node);

  IParamBlock2* block_ = nullptr;
  ParamID typeParam_ = -1;
  ParamID onParam_ = -1;
  State* state_;
};
