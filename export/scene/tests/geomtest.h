// Helpers of the geometry translator tests: a holder for host objects made outside any node,
// a map translator that names each map's plugin after its class name, and dump text without
// node handles.
#pragma once

#include <regex>
#include <string>

#include "export/scene/exportstate.h"
#include "platform/maxsdk/hostobject.h"
#include "platform/maxsdk/mtl.h"
#include "plugins/pluginmanagerutils.h"

namespace exporttest {

// Host objects that a test makes outside any node (maps, materials, objects exported on
// their own): a holder references them, so that each lives as long as something refers to
// it and the last one goes when the holder is released.
class KeepAlive {
 public:
  KeepAlive() : holder(new HostObject<ReferenceTarget>(REF_TARGET_CLASS_ID, Class_ID(0x6b656570, 0x616c6976))) {}
  ~KeepAlive() { release(); }
  KeepAlive(const KeepAlive&) = delete;
  KeepAlive& operator=(const KeepAlive&) = delete;

  template <class T>
  T* operator()(T* target) {
    holder->AddRef(target);
    return target;
  }
  // Drops every reference; targets nothing else refers to are deleted.
  void release() {
    if (holder) holder->DeleteMe();
    holder = nullptr;
  }

 private:
  HostObject<ReferenceTarget>* holder;
};

// A map's plugin: a "TexAColor" named after the map's class name.
inline TUtils::TeskPlugin* namedTexmap(TimeValue, Texmap* map, const NodeUpdateFlags&) {
  MSTR n;
  map->GetClassName(n);
  bool existed = false;
  return PluginManagerUtils::global().newPlugin(TUtils::CharString(n.data()).ptr(), "TexAColor", existed, {});
}

// Dump text with node handles (which depend on how many nodes earlier tests made) shown as
// "<handle>": "@node_12" and "mesh_displaced_12".
inline std::string withoutHandles(const std::string& text) {
  static const std::regex handle("(@node_|mesh_displaced_)[0-9]+");
  return std::regex_replace(text, handle, "$1<handle>");
}

}  // namespace exporttest
