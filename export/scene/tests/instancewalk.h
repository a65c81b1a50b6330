// An independent reader of an instance list, written as the renderer core walks it: the
// count at the top, the frame through element 0, then every instance's list by the types
// its elements report.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/core/pluginmanagerutilsbase.h"
#include "platform/core/scenedump.h"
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

// The list as text, one instance a line: id, transform, velocity, extra values, node.
inline std::string describe(const WalkedList& w, const PluginManagerUtilsBase& scene) {
  std::string out;
  char buf[160];
  std::snprintf(buf, sizeof buf, "  frame %g, %zu instances\n", double(w.frame), w.instances.size());
  out += buf;
  auto tm = [&](const TUtils::PreciseTransform& t) {
    std::string s;
    for (int c = 0; c < 3; c++) {
      std::snprintf(buf, sizeof buf, "(%.6g %.6g %.6g) ", double(t.m.f[c].x), double(t.m.f[c].y), double(t.m.f[c].z));
      s += buf;
    }
    std::snprintf(buf, sizeof buf, "(%.6g %.6g %.6g)", t.offs.x, t.offs.y, t.offs.z);
    return s + buf;
  };
  for (const WalkedInstance& i : w.instances) {
    out += "  [" + std::to_string(i.id) + "] ";
    out += tm(i.transform);
    out += " velocity ";
    out += tm(i.velocity);
    if (i.flags >= 0) out += " flags " + std::to_string(i.flags);
    if (i.hasText) out += " \"" + i.text + "\"";
    TUtils::TeskPlugin* node = TUtils::asTeskPlugin(i.node);
    out += node ? std::string(" node \"") + scene.getSceneName(node) + "\"" : std::string(" no node");
    out += "\n";
  }
  return out;
}

}  // namespace instancewalk
