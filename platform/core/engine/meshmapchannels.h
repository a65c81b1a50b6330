// A mesh's texture coordinates as the engine keeps them: per map channel its texture vertices
// and three of them per drawn triangle, read from a static mesh's "map_channels" list, and
// the coordinates of a point of a triangle by channel.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/vector.h"

namespace TUtils {

class TeskPluginParameter;

struct EngineMapChannel {
  int index = 0;              // the host's map channel number
  std::vector<Vector> verts;  // texture vertices
  std::vector<int> corners;   // three texture-vertex indices per drawn triangle, -1 where unknown
};

// The channels of q (a static mesh's "map_channels"), their faces taken for the drawn triangles
// (kept: per drawn triangle, the face it came from). Indices past a channel's vertices or faces
// become -1. Leaves q's list cursor where it was.
std::vector<EngineMapChannel> readMapChannels(TeskPluginParameter* q, const std::vector<uint32_t>& kept);

// The coordinates of channel at barycentric (u, v) of drawn triangle tri; false where the
// channel does not cover it.
bool mapChannelAt(const EngineMapChannel& channel, uint32_t tri, float u, float v, Vector* out);

}  // namespace TUtils
