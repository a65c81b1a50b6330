// The frame buffer's option query: which of its display options (by number) are on. The
// session asks it for the input gamma of the ActiveShade bitmap (option 6: the frame buffer
// shows sRGB, so 8-bit input is taken as gamma 2.2).
#pragma once

#include <bitset>

#include "plugins/contract/paraminterfaces.h"

namespace TUtils {

class TFBOptionQuery : public PluginInterface {
 public:
  TK_INTERFACE_IDENTITY(2009101510u, "EXT_TFB_OPTIONS")
  // Whether option id is on; false for numbers the frame buffer does not know.
  virtual bool getOption(int id) = 0;
};

// The headless frame buffer's options: all off until set.
class TFBOptions : public TFBOptionQuery {
 public:
  static constexpr int kOptionCount = 32;
  static constexpr int kSRGBDisplay = 6;
  PluginBase* getPlugin() override { return nullptr; }
  void release() override {}
  bool getOption(int id) override { return id >= 0 && id < kOptionCount && on_[static_cast<size_t>(id)]; }
  void setOption(int id, bool on) {
    if (id >= 0 && id < kOptionCount) on_[static_cast<size_t>(id)] = on;
  }

 private:
  std::bitset<kOptionCount> on_;
};

}  // namespace TUtils
