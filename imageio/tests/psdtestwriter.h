// A small writer of Photoshop documents for the PSD tests: RGB (or other modes) with layers
// given as planes, layer masks, groups, blend keys, clipping, fill opacity, alpha names and a
// raw merged image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imageio/psdfile.h"
#include "imageio/tests/imagetesttools.h"

namespace psdtest {

using imagetest::Bytes;
using imagetest::ByteWriter;

struct Rect {
  int32_t top = 0, left = 0, bottom = 0, right = 0;
  int area() const { return (bottom - top) * (right - left); }
};

struct Channel {
  int16_t id;
  Bytes data;  // raw bytes over the channel's rectangle
};

struct Layer {
  Rect rect;
  std::string name;
  const char* key = "norm";
  uint8_t opacity = 255;
  uint8_t clipping = 0;
  bool visible = true;
  int section = 0;  // the "lsct" type: 0 none, 1 open group, 3 group end
  int fill = -1;    // "iOpa", or -1 for none
  std::vector<Channel> channels;
  bool hasMask = false;
  Rect maskRect;
  uint8_t maskDefault = 0;
  uint8_t maskFlags = 0;  // 2 disabled, 4 invert
  bool packBits = false;  // channels run-length encoded by rows (else raw)
};

// A channel's bytes in the file after its compression word: raw, or the row byte counts and
// the PackBits rows.
inline Bytes channelBytes(const Layer& l, const Channel& c, int rowBytes) {
  if (!l.packBits || rowBytes <= 0) return c.data;
  const int rows = int(c.data.size()) / rowBytes;
  ByteWriter counts, packed;
  for (int y = 0; y < rows; ++y) {
    const std::vector<uint8_t> row = encodePackBits(c.data.data() + size_t(y) * rowBytes, size_t(rowBytes));
    counts.be16(unsigned(row.size()));
    packed.raw(Bytes(row.begin(), row.end()));
  }
  return counts.raw(packed.bytes).bytes;
}

// A layer of one colour over rect: channels -1, 0, 1, 2.
inline Layer solid(const Rect& r, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha, const std::string& name) {
  Layer l;
  l.rect = r;
  l.name = name;
  const size_t n = size_t(r.area());
  l.channels = {{-1, Bytes(n, alpha)}, {0, Bytes(n, red)}, {1, Bytes(n, green)}, {2, Bytes(n, blue)}};
  return l;
}

// The two records of a group around its children (bottom first): the end marker below and
// the group's own record above.
inline void group(std::vector<Layer>& layers, const std::string& name, const std::vector<Layer>& children,
                  const char* key = "norm", uint8_t opacity = 255) {
  Layer end;
  end.name = "</Layer group>";
  end.section = 3;
  layers.push_back(end);
  layers.insert(layers.end(), children.begin(), children.end());
  Layer start;
  start.name = name;
  start.section = 1;
  start.key = key;
  start.opacity = opacity;
  layers.push_back(start);
}

struct Document {
  int width = 4, height = 4, mode = 3, depth = 8;
  int channels = 3;           // of the merged image
  std::vector<Bytes> merged;  // raw planes; zeros when absent
  std::vector<Layer> layers;
  std::vector<std::string> alphaNames;
  Bytes palette;       // 768 bytes for indexed documents
  Bytes resources;     // image resource blocks written before the alpha names
  int layerCount = 0;  // 0: the number of layers; else written as given (negative counts)
};

inline void pascal(ByteWriter& w, const std::string& s, int multiple) {
  w.u8(unsigned(s.size())).str(s.c_str());
  size_t total = s.size() + 1;
  while (total % multiple) {
    w.u8(0);
    ++total;
  }
}

// A layer channel as stored; mask channels are over the mask's rectangle.
inline Bytes stored(const Layer& l, const Channel& c) {
  const Rect& r = c.id == -2 ? l.maskRect : l.rect;
  return channelBytes(l, c, r.right - r.left);
}

inline Bytes layerRecords(const Document& d) {
  ByteWriter w;
  w.be16(uint16_t(d.layerCount ? d.layerCount : int(d.layers.size())));
  for (const Layer& l : d.layers) {
    w.be32(uint32_t(l.rect.top)).be32(uint32_t(l.rect.left)).be32(uint32_t(l.rect.bottom)).be32(uint32_t(l.rect.right));
    w.be16(unsigned(l.channels.size()));
    for (const Channel& c : l.channels) w.be16(uint16_t(c.id)).be32(uint32_t(stored(l, c).size() + 2));
    w.str("8BIM").raw(Bytes(l.key, l.key + 4)).u8(l.opacity).u8(l.clipping).u8(l.visible ? 0 : 2).u8(0);
    ByteWriter extra;
    if (l.hasMask)
      extra.be32(20)
          .be32(uint32_t(l.maskRect.top))
          .be32(uint32_t(l.maskRect.left))
          .be32(uint32_t(l.maskRect.bottom))
          .be32(uint32_t(l.maskRect.right))
          .u8(l.maskDefault)
          .u8(l.maskFlags)
          .u8(0)
          .u8(0);
    else
      extra.be32(0);
    extra.be32(0);  // blending ranges
    pascal(extra, l.name, 4);
    ByteWriter luni;
    luni.be32(uint32_t(l.name.size()));
    for (char c : l.name) luni.be16(uint8_t(c));
    if (luni.bytes.size() % 2) luni.u8(0);
    extra.str("8BIMluni").be32(uint32_t(luni.bytes.size())).raw(luni.bytes);
    if (l.section) extra.str("8BIMlsct").be32(4).be32(uint32_t(l.section));
    if (l.fill >= 0) extra.str("8BIMiOpa").be32(4).u8(unsigned(l.fill)).zeros(3);
    w.be32(uint32_t(extra.bytes.size())).raw(extra.bytes);
  }
  for (const Layer& l : d.layers)
    for (const Channel& c : l.channels) w.be16(l.packBits ? 1 : 0).raw(stored(l, c));
  return w.bytes;
}

inline Bytes document(const Document& d) {
  ByteWriter w;
  w.str("8BPS").be16(1).zeros(6).be16(unsigned(d.channels)).be32(uint32_t(d.height)).be32(uint32_t(d.width));
  w.be16(unsigned(d.depth)).be16(unsigned(d.mode));
  w.be32(uint32_t(d.palette.size())).raw(d.palette);
  // Image resources: the alpha names (1045).
  ByteWriter res;
  res.raw(d.resources);
  if (!d.alphaNames.empty()) {
    ByteWriter names;
    for (const std::string& n : d.alphaNames) {
      names.be32(uint32_t(n.size() + 1));
      for (char c : n) names.be16(uint8_t(c));
      names.be16(0);
    }
    res.str("8BIM").be16(1045).be16(0).be32(uint32_t(names.bytes.size())).raw(names.bytes);
    if (names.bytes.size() % 2) res.u8(0);
  }
  w.be32(uint32_t(res.bytes.size())).raw(res.bytes);
  // Layer and mask information.
  ByteWriter info;
  if (!d.layers.empty()) {
    Bytes records = layerRecords(d);
    while (records.size() % 4) records.push_back(0);
    info.be32(uint32_t(records.size())).raw(records);
  } else {
    info.be32(0);
  }
  info.be32(0);  // global mask info
  w.be32(uint32_t(info.bytes.size())).raw(info.bytes);
  // The merged image, raw.
  w.be16(0);
  const size_t plane = size_t(d.width) * size_t(d.height) * size_t(d.depth / 8);
  for (int c = 0; c < d.channels; ++c) w.raw(size_t(c) < d.merged.size() ? d.merged[size_t(c)] : Bytes(plane, 0));
  return w.bytes;
}

}  // namespace psdtest
