// Mean colours of the map pack's, the dirt and the distance textures.
#include "platform/core/engine/mappackmeans.h"

#include <cstring>

namespace TUtils {

namespace {

const Color kGrey(0.5f, 0.5f, 0.5f);

// The colour slots of a pack texture: each the slot's texture, else its colour.
struct Slot {
  const char* color;
  const char* map;
};
const Slot kSlots[] = {{"noise_color1", "noise_map1"}, {"noise_color2", "noise_map2"}, {"noise_color3", "noise_map3"}};

Color slotsMean(TeskPlugin* p, TextureMeanSource& source, int slots) {
  Color sum(0, 0, 0);
  for (int i = 0; i < slots; i++) sum = sum + source.param(p, kSlots[i].map, source.param(p, kSlots[i].color, kGrey));
  return sum * (1.0f / float(slots));
}

}  // namespace

bool mapPackTextureMean(TeskPlugin* p, const char* type, TextureMeanSource& source, Color* out) {
  auto is = [&](const char* t) { return std::strcmp(type, t) == 0; };
  if (is("TexBerconNoise"))
    *out = slotsMean(p, source, 2);
  else if (is("TexBerconWood") || is("TexBerconTile"))
    *out = slotsMean(p, source, 3);
  else if (is("TexBerconDistortion"))
    *out = source.param(p, "map_source", kGrey);
  else if (is("TexDirt"))
    *out = source.param(p, "white_color", Color(1, 1, 1));
  else if (is("TexDistance"))
    *out = source.param(p, "far_tex", Color(1, 1, 1));
  else
    return false;
  return true;
}

}  // namespace TUtils
