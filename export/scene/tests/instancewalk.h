// An independent reader of an instance list, written as the renderer core walks it: the
// count at the top, the frame through element 0, then every instance's list by the types
// its elements report.
#pragma once

#include <string>
#include <vector>

#include "plugins/contract/paraminterfaces.h"

namespace instancewalk {

struct WalkedInstance {
  int id = -1;
  TUtils::PreciseTransform transform, velocity;
  int flags = -1;  // -1 when the list has no flags element
  std::string text;
  bool hasText = false;
  PluginBase* node = nullptr;
  int elements = 0;
};

struct WalkedList {
  float frame = 0;
  std::vector<WalkedInstance> instances;
  bool sound = true;  // every element reported a type this reader knows, in the expected order
};

inline WalkedList walk(TUtils::TeskPluginParameter* p) {
  using namespace TUtils;
  WalkedList out;
  const int n = p->getCount(0.0);
  if (n < 1 || p->getType(0, 0.0) != kParamFloat) {
    out.sound = false;
    return out;
  }
  p->pushListIndex(0);
  out.frame = p->getFloat(0, 0.0);
  p->popListIndex();
  for (int k = 1; k < n; k++) {
    if (p->getType(k, 0.0) != kParamList) out.sound = false;
    p->pushListIndex(k);
    WalkedInstance w;
    w.elements = p->getCount(0.0);
    int transforms = 0;
    for (int e = 0; e < w.elements; e++) {
      switch (p->getType(e, 0.0)) {
        case kParamInt:
          if (e == 0)
            w.id = p->getInt(e, 0.0);
          else
            w.flags = p->getInt(e, 0.0);
          break;
        case kParamTransform: (transforms++ == 0 ? w.transform : w.velocity) = p->getTransform(e, 0.0); break;
        case kParamString:
          if (const char* s = p->getString(e, 0.0)) w.text = s;
          w.hasText = true;
          break;
        case kParamPlugin: w.node = p->getObject(e, 0.0, nullptr); break;
        default: out.sound = false;
      }
    }
    if (transforms != 2) out.sound = false;
    p->popListIndex();
    out.instances.push_back(w);
  }
  return out;
}

}  // namespace instancewalk
