// Mean colours of texture plugins, read from their parameters.
#include "platform/core/engine/texturemeans.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/core/engine/mappackmeans.h"
#include "platform/core/teskplugin.h"

namespace TUtils {

namespace {

const Color kGrey(0.5f, 0.5f, 0.5f);
// Deeper texture trees (or a tree that refers to itself) show grey below this depth.
constexpr int kMaxDepth = 16;

struct MeanReader {
  std::vector<const PluginBase*>* deps;
  std::vector<std::string>* unshown;

  void noteUnshown(const char* type) {
    if (!unshown) return;
    const std::string name = type ? type : "(no type)";
    if (std::find(unshown->begin(), unshown->end(), name) == unshown->end()) unshown->push_back(name);
  }

  // A colour, a float (as grey), or a texture's mean, from a parameter of p; fallback when p
  // has no such parameter.
  Color param(TeskPlugin* p, const char* name, const Color& fallback, int depth) {
    TeskPluginParameter* q = p->getParam(name);
    return q ? value(q, 0, fallback, depth) : fallback;
  }

  Color value(TeskPluginParameter* q, int index, const Color& fallback, int depth) {
    switch (q->getType(index, 0.0)) {
      case kParamColor: return q->getColor(index, 0.0);
      case kParamAColor: {
        const AColor c = q->getAColor(index, 0.0);
        return Color(c.r, c.g, c.b);
      }
      case kParamFloat: {
        const float f = q->getFloat(index, 0.0);
        return Color(f, f, f);
      }
      case kParamInt: {
        const float f = float(q->getInt(index, 0.0));
        return Color(f, f, f);
      }
      case kParamPlugin: {
        Color c = fallback;
        if (PluginBase* tex = q->getObject(index, 0.0, nullptr)) mean(tex, depth + 1, &c);
        return c;
      }
      default: return fallback;
    }
  }

  float scalar(TeskPlugin* p, const char* name, float fallback, int depth) {
    const Color c = param(p, name, Color(fallback, fallback, fallback), depth);
    return (c.r + c.g + c.b) / 3.0f;
  }

  static Color lerp(const Color& a, const Color& b, float t) {
    return Color(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t);
  }
  static Color scale(const Color& a, const Color& m) { return Color(a.r * m.r, a.g * m.g, a.b * m.b); }

  // The mean of a gradient ramp: the colours piecewise linear between their positions (sorted),
  // constant beyond the first and the last.
  Color rampMean(TeskPlugin* p, int depth) {
    TeskPluginParameter* colors = p->getParam("colors");
    TeskPluginParameter* positions = p->getParam("positions");
    if (!colors || !positions) return kGrey;
    const int n = std::min(colors->getCount(0.0), positions->getCount(0.0));
    std::vector<std::pair<float, Color>> keys;
    for (int i = 0; i < n; i++) {
      const float x = positions->getFloat(i, 0.0);
      if (!std::isfinite(x)) continue;
      keys.push_back({std::clamp(x, 0.0f, 1.0f), value(colors, i, Color(0, 0, 0), depth)});
    }
    if (keys.empty()) return kGrey;
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Color sum = scale(keys.front().second, Color(keys.front().first, keys.front().first, keys.front().first));
    for (size_t i = 1; i < keys.size(); i++) {
      const float w = (keys[i].first - keys[i - 1].first) * 0.5f;
      sum = sum + (keys[i - 1].second + keys[i].second) * w;
    }
    const float tail = 1.0f - keys.back().first;
    return sum + keys.back().second * tail;
  }

  // Layers over black, each blended in by its opacity (the blend modes are not modelled).
  Color layeredMean(TeskPlugin* p, int depth) {
    TeskPluginParameter* textures = p->getParam("textures");
    TeskPluginParameter* opacities = p->getParam("opacities");
    if (!textures) return kGrey;
    Color c(0, 0, 0);
    for (int i = 0; i < textures->getCount(0.0); i++) {
      PluginBase* tex = textures->getObject(i, 0.0, nullptr);
      if (!tex) continue;
      Color layer = kGrey;
      mean(tex, depth + 1, &layer);
      const float opacity = opacities && i < opacities->getCount(0.0) ? opacities->getFloat(i, 0.0) : 1.0f;
      c = lerp(c, layer, std::clamp(opacity, 0.0f, 1.0f));
    }
    return c;
  }

  // The type's own mean, before multipliers written into the texture; false for a type the
  // engine does not model.
  bool typeMean(TeskPlugin* p, const char* type, int depth, Color* out) {
    auto is = [&](const char* t) { return std::strcmp(type, t) == 0; };
    if (is("TexAColor")) {
      *out = param(p, "texture", kGrey, depth);
    } else if (is("TexAColorOp")) {
      *out = param(p, "color_a", kGrey, depth);
    } else if (is("TexChecker")) {
      *out = (param(p, "black_color", Color(0, 0, 0), depth) + param(p, "white_color", Color(1, 1, 1), depth)) * 0.5f;
    } else if (is("TexGradient")) {
      const float m = std::clamp(scalar(p, "middle", 0.5f, depth), 0.0f, 1.0f);
      const Color c1 = param(p, "color1", Color(0, 0, 0), depth), c2 = param(p, "color2", kGrey, depth),
                  c3 = param(p, "color3", Color(1, 1, 1), depth);
      *out = (c1 + c2) * (0.5f * m) + (c2 + c3) * (0.5f * (1.0f - m));
    } else if (is("TexGradRamp") || is("TexBerconGrad")) {
      *out = rampMean(p, depth);
    } else if (is("TexMix")) {
      const float amount = std::clamp(scalar(p, "mix_map", 0.0f, depth), 0.0f, 1.0f);
      *out = lerp(param(p, "color1", Color(0, 0, 0), depth), param(p, "color2", Color(1, 1, 1), depth), amount);
    } else if (is("TexCombineColor")) {
      const float m = std::clamp(scalar(p, "texture_multiplier", 0.0f, depth), 0.0f, 1.0f);
      const Color base = param(p, "color", kGrey, depth);
      const Color c = p->getParam("texture") ? lerp(base, param(p, "texture", base, depth), m) : base;
      *out = c * scalar(p, "result_multiplier", 1.0f, depth);
    } else if (is("TexOutput")) {
      const Color inner = param(p, "texmap", kGrey, depth);
      Color c = scale(inner, param(p, "color_mult", Color(1, 1, 1), depth));
      if (TeskPluginParameter* off = p->getParam("color_offset")) c = c + value(off, 0, Color(0, 0, 0), depth);
      *out = scale(c, param(p, "output_mult", Color(1, 1, 1), depth));
      return true;  // its multipliers are its own
    } else if (is("TexLayeredMax")) {
      *out = layeredMean(p, depth);
    } else if (is("TexLut") || is("TexICC") || is("TexOCIO")) {
      // The colour transform is not modelled: its base texture shows through.
      *out = param(p, "basemap", kGrey, depth);
    } else {
      return otherTypeMean(p, type, depth, out);
    }
    return true;
  }

  // The types whose means live in files of their own.
  bool otherTypeMean(TeskPlugin* p, const char* type, int depth, Color* out) {
    struct Source final : TextureMeanSource {
      Source(MeanReader& r, int d) : reader(r), depth(d) {}
      Color param(TeskPlugin* q, const char* name, const Color& fallback) override {
        return reader.param(q, name, fallback, depth);
      }
      MeanReader& reader;
      int depth;
    } source(*this, depth);
    return mapPackTextureMean(p, type, source, out);
  }

  bool mean(PluginBase* base, int depth, Color* out) {
    if (!base) return false;
    if (deps) deps->push_back(base);
    if (depth > kMaxDepth) {
      *out = kGrey;
      return true;
    }
    // A texture that answers the texture interface (a bitmap over its image) gives its mean.
    if (PluginInterface* i = base->newInterface(TextureInterface::kInterfaceID)) {
      ShadeContext sc;
      const AColor c = static_cast<TextureInterface*>(i)->colorAt(&sc);
      base->releaseInterface(i);
      *out = Color(c.r, c.g, c.b);
      return true;
    }
    TeskPlugin* p = asTeskPlugin(base);
    const char* type = p ? pluginTypeName(p) : nullptr;
    if (!p || !type) {
      *out = kGrey;
      return true;
    }
    // A bitmap whose buffer has no pixels gives nothing: its slot's constant stands.
    if (std::strcmp(type, "TexBitmap") == 0) return false;
    Color c;
    if (!typeMean(p, type, depth, &c)) {
      noteUnshown(type);
      c = kGrey;
    } else if (std::strcmp(type, "TexOutput") != 0 && p->getParam("color_mult")) {
      // The output wrapper written into the texture itself.
      c = scale(c, param(p, "color_mult", Color(1, 1, 1), depth));
    }
    *out = c;
    return true;
  }
};

}  // namespace

bool textureMeanColor(PluginBase* tex, Color* out, std::vector<const PluginBase*>* deps,
                      std::vector<std::string>* unshown) {
  if (!tex || !out) return false;
  MeanReader reader{deps, unshown};
  return reader.mean(tex, 0, out);
}

std::string unshownTextureNote(const std::string& type) {
  return "Textures of type " + type + " are shown as mid grey.";
}

}  // namespace TUtils
