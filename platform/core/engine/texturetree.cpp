// Texture trees: read from texture plugins, evaluated at surface points.
#include "platform/core/engine/texturetree.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "platform/core/bitmapbuffer.h"
#include "platform/core/engine/texturemeans.h"
#include "platform/core/teskplugin.h"

namespace TUtils {

namespace {

// Deeper trees (or a tree that refers to itself) show their mean below this depth.
constexpr int kMaxDepth = 16;

Color scale(const Color& a, const Color& m) { return Color(a.r * m.r, a.g * m.g, a.b * m.b); }
Color lerp(const Color& a, const Color& b, float t) {
  return Color(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t);
}
// A plain average of the channels, without luminance weights.
float grey(const Color& c) { return (c.r + c.g + c.b) / 3.0f; }

// One axis of a generator's coordinates: wrapped into [0, 1), mirrored, or as it is.
float wrapAxis(float t, int mode) {
  // NaN or infinity becomes 0, which keeps the later conversions to pixel indices defined.
  if (!std::isfinite(t)) return 0.0f;
  // Negative values wrap upwards too: -0.25 gives 0.75.
  if (mode == 1) return t - std::floor(t);
  if (mode == 2) {
    // Mirroring repeats every 2 units: 1.25 folds back to 0.75, and -0.25 becomes 1.75 and then
    // 0.25.
    const float m = t - 2.0f * std::floor(t * 0.5f);
    return m > 1.0f ? 2.0f - m : m;
  }
  return t;
}

// Only an int parameter is accepted; one of another type gives fallback, just as a missing one
// does.
int intParam(TeskPlugin* p, const char* name, int fallback) {
  TeskPluginParameter* q = p->getParam(name);
  return q && q->getType(0, 0.0) == kParamInt ? q->getInt(0, 0.0) : fallback;
}

}  // namespace

// Builds the node list depth first. Nodes refer to each other by index, because each node added
// may move the vector's storage and leave a held reference or pointer dangling.
struct TextureTreeReader {
  std::vector<TextureTree::Node>& nodes;
  std::vector<const PluginBase*>* deps;
  // Set once a node whose colour depends on the surface coordinates is complete; read drops the
  // tree when it stays false.
  bool varies = false;

  int constant(const Color& c) {
    nodes.emplace_back();
    nodes.back().color = c;
    return int(nodes.size()) - 1;
  }

  // Element index of q: a plugin's tree, a colour or a number as a constant, else fallback.
  int element(TeskPluginParameter* q, int index, const Color& fallback, int depth) {
    switch (q->getType(index, 0.0)) {
      case kParamColor: return constant(q->getColor(index, 0.0));
      case kParamAColor: {
        const AColor c = q->getAColor(index, 0.0);
        return constant(Color(c.r, c.g, c.b));
      }
      case kParamFloat: {
        const float f = q->getFloat(index, 0.0);
        return constant(Color(f, f, f));
      }
      case kParamInt: {
        const float f = float(q->getInt(index, 0.0));
        return constant(Color(f, f, f));
      }
      case kParamPlugin: {
        PluginBase* tex = q->getObject(index, 0.0, nullptr);
        // The depth grows with each plugin entered, so a tree that refers to itself comes to an
        // end in node.
        return tex ? node(tex, depth + 1) : constant(fallback);
      }
      default: return constant(fallback);
    }
  }

  int child(TeskPlugin* p, const char* name, const Color& fallback, int depth) {
    TeskPluginParameter* q = p->getParam(name);
    return q ? element(q, 0, fallback, depth) : constant(fallback);
  }

  // A parameter's mean colour, for the settings a tree keeps constant.
  Color meanOf(TeskPlugin* p, const char* name, const Color& fallback) {
    TeskPluginParameter* q = p->getParam(name);
    if (!q) return fallback;
    const int at = element(q, 0, fallback, kMaxDepth);  // a plugin here is read as its mean
    const Color c = nodes[size_t(at)].color;
    // element added exactly one node: a constant, or a plugin at kMaxDepth + 1, for which node
    // returns before it reads any children.
    nodes.resize(size_t(at));
    return c;
  }

  // The channel generator behind p's "uvwgen"; false for another kind of generator.
  bool generator(TeskPlugin* p, TextureTree::Generator* out) {
    TeskPluginParameter* q = p->getParam("uvwgen");
    TeskPlugin* gen = q && q->getType(0, 0.0) == kParamPlugin ? asTeskPlugin(q->getObject(0, 0.0, nullptr)) : nullptr;
    const char* type = gen ? pluginTypeName(gen) : nullptr;
    if (!type || std::strcmp(type, "UVWGenChannel") != 0) return false;
    if (deps) deps->push_back(gen);
    // A missing channel number means channel 1, and a missing wrap mode means 1, the repeat of
    // wrapAxis.
    out->channel = intParam(gen, "uvw_channel", 1);
    if (TeskPluginParameter* t = gen->getParam("uvw_transform"); t && t->getType(0, 0.0) == kParamTransform) {
      const PreciseTransform pt = t->getTransform(0, 0.0);
      out->transform = Transform(pt.m, Vector(float(pt.offs.x), float(pt.offs.y), float(pt.offs.z)));
    }
    out->wrapU = intParam(gen, "wrap_u", 1);
    out->wrapV = intParam(gen, "wrap_v", 1);
    return true;
  }

  // Copies the image into floats, so that evaluation needs no plugin. n is changed only once all
  // pixels are read.
  bool readBitmap(TeskPlugin* p, TextureTree::Node& n) {
    TeskPluginParameter* q = p->getParam("bitmap");
    PluginBase* buffer = q && q->getType(0, 0.0) == kParamPlugin ? q->getObject(0, 0.0, nullptr) : nullptr;
    auto* pixels = buffer
                       ? static_cast<BitmapBufferInterface*>(buffer->newInterface(BitmapBufferInterface::kInterfaceID))
                       : nullptr;
    if (!pixels || pixels->load() != 0) return false;
    const int w = pixels->getWidth(), h = pixels->getHeight();
    // The product is taken in 64 bits, since 65536 by 65536 would overflow an int before the
    // comparison.
    if (w <= 0 || h <= 0 || int64_t(w) * h > TextureTree::kMaxPixels) return false;
    // Four floats per pixel, row after row; evalNode computes its offset from this layout.
    auto rgba = std::make_shared<std::vector<float>>(size_t(w) * size_t(h) * 4);
    float* out = rgba->data();
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++, out += 4) {
        const AColor c = pixels->getPixel(x, y);
        out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = c.a;
      }
    n.pixels = std::move(rgba);
    n.width = w;
    n.height = h;
    return true;
  }

  // Fills node at from plugin p of type; the node stays a constant (its mean) for a type the
  // engine does not evaluate.
  void fill(int at, TeskPlugin* p, const char* type, int depth) {
    auto is = [&](const char* t) { return std::strcmp(type, t) == 0; };
    using Kind = TextureTree::Kind;
    TextureTree::Generator gen;
    if (is("TexBitmap")) {
      // Works on a copy, so a generator or bitmap that cannot be read leaves the node as it was.
      TextureTree::Node n = nodes[size_t(at)];
      if (!generator(p, &gen) || !readBitmap(p, n)) return;
      n.kind = Kind::kBitmap;
      n.generator = gen;
      nodes[size_t(at)] = std::move(n);
      varies = true;
    } else if (is("TexChecker")) {
      if (!generator(p, &gen)) return;
      // Children are read before set touches the node, because reading them grows the list. A
      // child of -1 means none.
      const int a = child(p, "black_color", Color(0, 0, 0), depth);
      const int b = child(p, "white_color", Color(1, 1, 1), depth);
      set(at, Kind::kChecker, gen, {a, b, -1});
      varies = true;
    } else if (is("TexGradient")) {
      if (!generator(p, &gen)) return;
      const int a = child(p, "color1", Color(0, 0, 0), depth);
      const int b = child(p, "color2", Color(0.5f, 0.5f, 0.5f), depth);
      const int c = child(p, "color3", Color(1, 1, 1), depth);
      // The middle is one number for the whole texture: a map in this slot counts by its mean.
      const float middle = std::clamp(grey(meanOf(p, "middle", Color(0.5f, 0.5f, 0.5f))), 0.0f, 1.0f);
      set(at, Kind::kGradient, gen, {a, b, c});
      nodes[size_t(at)].middle = middle;
      varies = true;
    } else if (is("TexGradRamp")) {
      readRamp(at, p, depth);
    } else if (is("TexMix")) {
      // A mix needs no coordinates of its own and does not set varies; only its children can make
      // the tree vary.
      const int a = child(p, "color1", Color(0, 0, 0), depth);
      const int b = child(p, "color2", Color(1, 1, 1), depth);
      const int c = child(p, "mix_map", Color(0, 0, 0), depth);
      set(at, Kind::kMix, gen, {a, b, c});
    } else if (is("TexCombineColor")) {
      // The mean of the base colour serves as the fallback for a texture slot that holds no
      // texture.
      const Color base = meanOf(p, "color", Color(0.5f, 0.5f, 0.5f));
      const int a = child(p, "color", Color(0.5f, 0.5f, 0.5f), depth);
      // Without the parameter the child is -1, and evalNode then shows the base alone, whatever
      // the amount.
      const int b = p->getParam("texture") ? child(p, "texture", base, depth) : -1;
      const float amount = std::clamp(grey(meanOf(p, "texture_multiplier", Color(0, 0, 0))), 0.0f, 1.0f);
      const float result = grey(meanOf(p, "result_multiplier", Color(1, 1, 1)));
      set(at, Kind::kCombine, gen, {a, b, -1});
      nodes[size_t(at)].amount = amount;
      nodes[size_t(at)].outMult = Color(result, result, result);
    } else if (is("TexOutput") || is("TexAColor") || is("TexAColorOp")) {
      // These types share one node kind that passes a single input through; they differ here in
      // that input's name, and only TexOutput reads multipliers and an offset.
      const char* inner = is("TexOutput") ? "texmap" : is("TexAColor") ? "texture" : "color_a";
      const int a = child(p, inner, Color(0.5f, 0.5f, 0.5f), depth);
      set(at, Kind::kOutput, gen, {a, -1, -1});
      if (is("TexOutput")) {
        // Read before the node is written: reading may grow the node list.
        const Color mult = meanOf(p, "color_mult", Color(1, 1, 1));
        const Color offset = meanOf(p, "color_offset", Color(0, 0, 0));
        const Color outMult = meanOf(p, "output_mult", Color(1, 1, 1));
        TextureTree::Node& n = nodes[size_t(at)];
        n.mult = mult;
        n.offset = offset;
        n.outMult = outMult;
      }
    } else if (is("TexLut") || is("TexICC") || is("TexOCIO")) {
      // The colour transform is not modelled: the base texture shows through.
      const int a = child(p, "basemap", Color(0.5f, 0.5f, 0.5f), depth);
      set(at, Kind::kOutput, gen, {a, -1, -1});
    }
  }

  void set(int at, TextureTree::Kind kind, const TextureTree::Generator& gen, std::initializer_list<int> children) {
    // This reference holds because nothing is added to the list before set returns.
    TextureTree::Node& n = nodes[size_t(at)];
    n.kind = kind;
    n.generator = gen;
    int i = 0;
    for (int c : children) n.child[i++] = c;
  }

  // The ramp's keys in position order; positions that are not numbers are left out.
  void readRamp(int at, TeskPlugin* p, int depth) {
    TextureTree::Generator gen;
    TeskPluginParameter* colors = p->getParam("colors");
    TeskPluginParameter* positions = p->getParam("positions");
    if (!colors || !positions || !generator(p, &gen)) return;
    // Entries beyond the shorter of the two lists have no partner and are ignored.
    const int n = std::min(colors->getCount(0.0), positions->getCount(0.0));
    // Each key pairs a position with a node index, so sorting moves the pairs and not the nodes.
    std::vector<std::pair<float, int>> keys;
    for (int i = 0; i < n; i++) {
      const float x = positions->getFloat(i, 0.0);
      if (!std::isfinite(x)) continue;
      keys.push_back({std::clamp(x, 0.0f, 1.0f), element(colors, i, Color(0, 0, 0), depth)});
    }
    if (keys.empty()) return;
    // The stable sort keeps the listed order of keys at the same position, which decides the
    // colour on each side of a hard step.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    set(at, TextureTree::Kind::kRamp, gen, {-1, -1, -1});
    // All colours have been read by now, so the list no longer grows while this reference is in
    // use.
    TextureTree::Node& node = nodes[size_t(at)];
    for (const auto& [x, k] : keys) {
      node.positions.push_back(x);
      node.keys.push_back(k);
    }
    varies = true;
  }

  int node(PluginBase* base, int depth) {
    // The node takes its slot before its children do, which puts the root at index 0, where eval
    // starts.
    const int at = int(nodes.size());
    nodes.emplace_back();
    Color mean(0.5f, 0.5f, 0.5f);
    // The mean is stored first as the colour to fall back on; if none can be found, the mid grey
    // set above stays.
    textureMeanColor(base, &mean, nullptr, nullptr);
    nodes[size_t(at)].color = mean;
    TeskPlugin* p = asTeskPlugin(base);
    const char* type = p ? pluginTypeName(p) : nullptr;
    // Below kMaxDepth the node keeps its mean and gets no children, which ends the recursion.
    if (!type || depth > kMaxDepth) return at;
    fill(at, p, type, depth);
    // The output wrapper's multiplier written into the texture itself.
    const TextureTree::Kind kind = nodes[size_t(at)].kind;
    // Output nodes are left out, as fill has already given a TexOutput this multiplier.
    if (kind != TextureTree::Kind::kConstant && kind != TextureTree::Kind::kOutput && p->getParam("color_mult")) {
      const Color mult = meanOf(p, "color_mult", Color(1, 1, 1));
      nodes[size_t(at)].mult = mult;
    }
    return at;
  }
};

std::shared_ptr<const TextureTree> TextureTree::read(PluginBase* tex, std::vector<const PluginBase*>* deps) {
  if (!tex) return nullptr;
  auto tree = std::make_shared<TextureTree>();
  // The reader holds a reference to the tree's own list, so the nodes are written in place.
  TextureTreeReader reader{tree->nodes_, deps};
  reader.node(tex, 0);
  // A tree that is the same at every point is dropped, as one colour can stand for it.
  if (!reader.varies) return nullptr;
  return tree;
}

Color TextureTree::eval(const TextureCoords& at) const { return nodes_.empty() ? Color() : evalNode(0, at, 0); }

// False when the surface point lacks the generator's channel; evalNode then shows the node's
// stored colour.
bool TextureTree::coords(const Node& n, const TextureCoords& at, Vector* out) const {
  Vector p;
  if (!at.uvw(n.generator.channel, &p)) return false;
  // The transform comes before the wrap, so scaling tiles the texture: u = 0.75 scaled by 2 is
  // 1.5, which wraps to 0.5.
  p = n.generator.transform.transformPoint(p);
  out->x = wrapAxis(p.x, n.generator.wrapU);
  out->y = wrapAxis(p.y, n.generator.wrapV);
  out->z = p.z;
  return true;
}

Color TextureTree::evalNode(int index, const TextureCoords& at, int depth) const {
  // The limit is one above the reader's, because a node at depth kMaxDepth still has children,
  // which are evaluated at kMaxDepth + 1. An index out of range gives mid grey.
  if (index < 0 || size_t(index) >= nodes_.size() || depth > kMaxDepth + 1) return Color(0.5f, 0.5f, 0.5f);
  const Node& n = nodes_[size_t(index)];
  auto sub = [&](int i) { return evalNode(i, at, depth + 1); };
  Vector p;
  Color c;
  switch (n.kind) {
    case Kind::kConstant: return n.color;
    case Kind::kBitmap: {
      if (!coords(n, at, &p)) return n.color;
      // Texture space has v up; the pixels' first row is the image's top.
      const float u = p.x - std::floor(p.x), v = p.y - std::floor(p.y);
      // The clamp is needed since a tiny negative coordinate less its floor can round to exactly
      // 1, which would give a column past the last.
      const int x = std::clamp(int(u * float(n.width)), 0, n.width - 1);
      // With 4 rows, v = 0.9 gives row 0, while v = 0 gives 4 and is clamped to row 3.
      const int y = std::clamp(int((1.0f - v) * float(n.height)), 0, n.height - 1);
      // The nearest pixel is taken without filtering, and its alpha is not used.
      const float* px = n.pixels->data() + (size_t(y) * size_t(n.width) + size_t(x)) * 4;
      c = Color(px[0], px[1], px[2]);
      break;
    }
    case Kind::kChecker: {
      if (!coords(n, at, &p)) return n.color;
      // Each tile has 2 by 2 squares: (0.25, 0.25) and (0.75, 0.75) take the first child, (0.75,
      // 0.25) the second.
      const bool left = p.x - std::floor(p.x) < 0.5f, low = p.y - std::floor(p.y) < 0.5f;
      c = sub(left == low ? n.child[0] : n.child[1]);
      break;
    }
    case Kind::kGradient: {
      if (!coords(n, at, &p)) return n.color;
      // color1 at the top (v = 1), color2 at the middle, color3 at the bottom.
      const float t = std::clamp(1.0f - p.y, 0.0f, 1.0f), m = n.middle;
      // With m = 0.5, v = 0.75 gives t = 0.25, halfway from color1 to color2. With m = 1, t = 1
      // goes to the second branch, whose test avoids a division by zero and gives color2.
      if (t < m)
        c = lerp(sub(n.child[0]), sub(n.child[1]), m > 0.0f ? t / m : 1.0f);
      else
        c = lerp(sub(n.child[1]), sub(n.child[2]), m < 1.0f ? (t - m) / (1.0f - m) : 0.0f);
      break;
    }
    case Kind::kRamp: {
      if (!coords(n, at, &p)) return n.color;
      const float t = std::clamp(p.x, 0.0f, 1.0f);
      // k is the first key beyond t, so t lies between keys k - 1 and k. Keys at 0.2 and 0.6 with
      // t = 0.4 give k = 1 and an even blend.
      const size_t k = size_t(std::upper_bound(n.positions.begin(), n.positions.end(), t) - n.positions.begin());
      if (k == 0)
        c = sub(n.keys.front());
      else if (k == n.positions.size())
        c = sub(n.keys.back());
      else {
        const float x0 = n.positions[k - 1], x1 = n.positions[k];
        c = lerp(sub(n.keys[k - 1]), sub(n.keys[k]), x1 > x0 ? (t - x0) / (x1 - x0) : 0.0f);
      }
      break;
    }
    // The third child is evaluated at the same point, so the amount can vary over the surface; its
    // grey value is clamped because a colour may lie outside 0 to 1.
    case Kind::kMix: c = lerp(sub(n.child[0]), sub(n.child[1]), std::clamp(grey(sub(n.child[2])), 0.0f, 1.0f)); break;
    case Kind::kCombine: {
      const Color base = sub(n.child[0]);
      c = scale(n.child[1] >= 0 ? lerp(base, sub(n.child[1]), n.amount) : base, n.outMult);
      return c;
    }
    // The offset is added after the first multiplier and scaled by the second: 0.5 with mult 2,
    // offset 0.1 and outMult 0.5 gives 0.55.
    case Kind::kOutput: return scale(scale(sub(n.child[0]), n.mult) + n.offset, n.outMult);
  }
  return scale(c, n.mult);
}

}  // namespace TUtils
