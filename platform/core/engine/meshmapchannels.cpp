// Texture coordinates of the engine's meshes.
#include "platform/core/engine/meshmapchannels.h"

#include "plugins/contract/paraminterfaces.h"

namespace TUtils {

namespace {

// Items of a channel in the map-channel list: its number, its vertices, its faces.
constexpr int kItemVertices = 1;
constexpr int kItemFaces = 2;

}  // namespace

std::vector<EngineMapChannel> readMapChannels(TeskPluginParameter* q, const std::vector<uint32_t>& kept) {
  std::vector<EngineMapChannel> out;
  if (!q || q->getType(0, 0.0) != kParamList) return out;
  const int n = q->getCount(0.0);
  for (int i = 0; i < n; i++) {
    q->pushListIndex(i);
    EngineMapChannel c;
    c.index = q->getInt(0, 0.0);
    q->pushListIndex(kItemVertices);
    PtrArray<Vector> verts = q->getVectorList(0.0);
    q->popListIndex();
    q->pushListIndex(kItemFaces);
    PtrArray<int> faces = q->getIntList(0.0);
    q->popListIndex();
    // Both levels of the cursor are left before the size check, so skipping a channel with no
    // vertices or no faces cannot leave q inside the list.
    q->popListIndex();
    if (verts.count() <= 0 || faces.count() <= 0) continue;
    c.verts.assign(verts.data(), verts.data() + verts.count());
    const int nv = verts.count();
    // Three indices make a face, and an incomplete last one is dropped: 7 indices give 2 faces.
    const size_t nf = size_t(faces.count()) / 3;
    // Sized by the drawn triangles, with -1 as the start value, so a triangle skipped below keeps
    // its place and reads as not covered.
    c.corners.resize(kept.size() * 3, -1);
    for (size_t t = 0; t < kept.size(); t++) {
      if (kept[t] >= nf) continue;
      const int* f = faces.data() + size_t(kept[t]) * 3;
      // All three indices are checked before one is stored, so a triangle has either three valid
      // corners or three of -1. mapChannelAt relies on this when it tests the first corner alone.
      if (f[0] < 0 || f[1] < 0 || f[2] < 0 || f[0] >= nv || f[1] >= nv || f[2] >= nv) continue;
      for (int k = 0; k < 3; k++) c.corners[t * 3 + size_t(k)] = f[k];
    }
    out.push_back(std::move(c));
  }
  return out;
}

bool mapChannelAt(const EngineMapChannel& channel, uint32_t tri, float u, float v, Vector* out) {
  const size_t at = size_t(tri) * 3;
  if (at + 2 >= channel.corners.size() || channel.corners[at] < 0) return false;
  // u weighs the second corner and v the third, so (0, 0) gives a and (1, 0) gives b.
  const Vector& a = channel.verts[size_t(channel.corners[at])];
  const Vector& b = channel.verts[size_t(channel.corners[at + 1])];
  const Vector& c = channel.verts[size_t(channel.corners[at + 2])];
  *out = a * (1.0f - u - v) + b * u + c * v;
  return true;
}

}  // namespace TUtils
