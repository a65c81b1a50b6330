// Textures the engine evaluates where a ray meets a surface: a bitmap over its pixels, the
// checker, the gradient and the gradient ramp, each through its channel UVW generator (map
// channel, transform, wrapping), and what combines them (mixes, colour combiners, the output
// wrapper's multipliers). A texture tree is read once under the scene lock and evaluated
// without it. Any other texture, and any texture on a surface without the map channel it
// needs, shows its mean colour.
#pragma once

#include <memory>
#include <vector>

#include "foundation/matrix.h"
#include "foundation/vector.h"

class PluginBase;

namespace TUtils {

// The texture coordinates of a surface point by map channel; false where the surface has none.
class TextureCoords {
 public:
  virtual bool uvw(int channel, Vector* out) const = 0;

 protected:
  ~TextureCoords() = default;
};

class TextureTree {
 public:
  // The tree of tex, or null when no part of it varies over a surface (its mean colour is then
  // all there is to show). Every plugin read is added to deps (when given).
  static std::shared_ptr<const TextureTree> read(PluginBase* tex, std::vector<const PluginBase*>* deps);

  Color eval(const TextureCoords& at) const;

  // The largest bitmap copied into a tree; a larger one shows its mean colour.
  static constexpr int64_t kMaxPixels = int64_t(1) << 22;

  // A channel UVW generator: the channel's coordinates through the transform, wrapped (1),
  // mirrored (2) or left as they are (0) per axis.
  struct Generator {
    int channel = 1;
    Transform transform = Transform::identity();
    int wrapU = 1, wrapV = 1;
  };
  enum class Kind { kConstant, kBitmap, kChecker, kGradient, kRamp, kMix, kCombine, kOutput };
  struct Node {
    Kind kind = Kind::kConstant;
    Color color;  // the constant, and every node's mean (shown without coordinates)
    Generator generator;
    int child[3] = {-1, -1, -1};
    float middle = 0.5f;                         // gradient
    std::vector<float> positions;                // ramp: sorted key positions, children in keys
    std::vector<int> keys;                       // ramp: the node of each key's colour
    std::shared_ptr<std::vector<float>> pixels;  // bitmap: RGBA rows, top row first
    int width = 0, height = 0;
    Color mult{1.0f, 1.0f, 1.0f}, offset, outMult{1.0f, 1.0f, 1.0f};
    float amount = 0.0f;  // combiner: how much of the texture
  };

 private:
  Color evalNode(int index, const TextureCoords& at, int depth) const;
  bool coords(const Node& n, const TextureCoords& at, Vector* out) const;

  std::vector<Node> nodes_;  // the root first
  friend struct TextureTreeReader;
};

}  // namespace TUtils
