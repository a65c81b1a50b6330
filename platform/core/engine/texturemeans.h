// One colour per texture, its mean over the texture's area: what the engine shows of a texture
// where it does not evaluate it at the surface point (see texturetree.h). Bitmaps answer the mean of their image; constant colours, checkers,
// gradients, gradient ramps, mixes, composites, colour combiners and the output wrapper's
// multipliers (in a "TexOutput" or written into the texture) are averaged from their
// parameters; the colour-pipeline textures (LUT, ICC, OCIO) show their base texture. Any other texture type shows as mid grey and is named once in the log.
#pragma once

#include <string>
#include <vector>

#include "foundation/vector.h"

class PluginBase;

namespace TUtils {

class TeskPlugin;

// What the mean of a texture type reads of its plugin: a parameter as a colour (a float as
// grey, a texture by its own mean); fallback when the plugin has no such parameter or it refers
// to no texture.
class TextureMeanSource {
 public:
  virtual Color param(TeskPlugin* p, const char* name, const Color& fallback) = 0;

 protected:
  ~TextureMeanSource() = default;
};

// The mean colour of tex into out (false when tex is null). Every plugin the colour depends on
// is added to deps (when given); the type of each texture shown as grey is added to unshown
// (when given), once.
bool textureMeanColor(PluginBase* tex, Color* out, std::vector<const PluginBase*>* deps,
                      std::vector<std::string>* unshown);

// The log line for a texture type the engine shows as mid grey.
std::string unshownTextureNote(const std::string& type);

}  // namespace TUtils
