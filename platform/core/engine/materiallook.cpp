// The looks of multi-, two-sided, layered and light materials.
#include "platform/core/engine/materiallook.h"

#include <algorithm>
#include <cstring>

#include "platform/core/teskplugin.h"

namespace TUtils {

namespace {

// Walks a material's plugin graph and reduces it to constant looks: albedo, emission and one
// highlight per side. readMaterialLooks peels the wrappers to see whether a multi-material lies
// beneath, then lets a Reader resolve each entry; sided splits front from back, surface follows
// links down to a BRDF, and texture and color average what drives them. The Reader's composite
// flag decides the outcome: if nothing sets it, the result is null. Recursion carries a depth held
// to this limit, so a graph that loops back on itself still ends.
constexpr int kMaxDepth = 16;

bool isType(TeskPlugin* p, const char* type) {
  const char* t = p ? pluginTypeName(p) : nullptr;
  return t && std::strcmp(t, type) == 0;
}

TeskPluginParameter* param(TeskPlugin* p, const char* name) { return p ? p->getParam(name) : nullptr; }

PluginBase* objectOf(TeskPluginParameter* q, int index = 0) {
  if (!q || q->getType(0, 0.0) != kParamPlugin) return nullptr;
  const int n = q->getCount(0.0);
  // A negative count marks a single value, for which the index is not checked; in a list, an index
  // past the end gives null.
  if (n >= 0 && index >= n) return nullptr;
  return q->getObject(index, 0.0, nullptr);
}

// A parameter that is not a list has a negative count and is treated as having no entries.
int listCount(TeskPluginParameter* q) { return q ? std::max(0, q->getCount(0.0)) : 0; }

Color mean(float v) { return Color(v, v, v); }
Color clamp01(const Color& c) {
  return Color(std::clamp(c.r, 0.0f, 1.0f), std::clamp(c.g, 0.0f, 1.0f), std::clamp(c.b, 0.0f, 1.0f));
}

struct Reader {
  std::vector<const PluginBase*>& deps;
  PlainLookFn plain;
  bool composite = false;  // a type a plain chain cannot show was met

  // The constant colour of a colour parameter or of the texture it names; def without one.
  Color color(TeskPluginParameter* q, const Color& def, int depth) {
    if (!q) return def;
    switch (q->getType(0, 0.0)) {
      case kParamColor: return q->getColor(0, 0.0);
      case kParamAColor: return q->getAColor(0, 0.0).color();
      case kParamFloat: return mean(q->getFloat(0, 0.0));
      case kParamInt: return mean(static_cast<float>(q->getInt(0, 0.0)));
      // Depth rises here, once per texture followed. The texture cases below pass their own depth
      // on unchanged.
      case kParamPlugin: return texture(objectOf(q), def, depth + 1);
      default: return def;
    }
  }
  // Numbers are not followed through textures: a parameter driven by a plugin gives def.
  float number(TeskPluginParameter* q, float def) {
    if (!q) return def;
    switch (q->getType(0, 0.0)) {
      case kParamFloat: return q->getFloat(0, 0.0);
      case kParamInt: return static_cast<float>(q->getInt(0, 0.0));
      default: return def;
    }
  }

  // The mean colour of the textures that weigh layers and colour lights.
  Color texture(PluginBase* base, const Color& def, int depth) {
    TeskPlugin* p = asTeskPlugin(base);
    // A missing texture, or a chain deeper than the limit, falls back to the caller's default and
    // is not recorded in deps.
    if (!p || depth > kMaxDepth) return def;
    deps.push_back(p);
    if (isType(p, "TexAColor")) return color(param(p, "texture"), def, depth);
    if (isType(p, "TexInvert")) {
      const Color c = color(param(p, "texture"), Color(0.0f, 0.0f, 0.0f), depth);
      return Color(1.0f - c.r, 1.0f - c.g, 1.0f - c.b);
    }
    if (isType(p, "TexCombineColor")) {
      const Color c = color(param(p, "color"), def, depth);
      const float rm = number(param(p, "result_multiplier"), 1.0f);
      TeskPluginParameter* tex = param(p, "texture");
      // Without a texture plugin the colour is used at full strength; mixing would let
      // texture_multiplier act on a constant held in the same parameter.
      if (!objectOf(tex)) return c * rm;
      const float m = number(param(p, "texture_multiplier"), 1.0f);
      // With colour 0.2, texture 0.8, texture multiplier 0.25 and result multiplier 2: (0.2 * 0.75
      // + 0.8 * 0.25) * 2 = 0.7.
      return (c * (1.0f - m) + color(tex, c, depth) * m) * rm;
    }
    if (isType(p, "TexCombineColorLightMtl")) {
      const Color c = color(param(p, "color"), Color(1.0f, 1.0f, 1.0f), depth);
      return c * color(param(p, "texture"), Color(1.0f, 1.0f, 1.0f), depth) *
             number(param(p, "result_multiplier"), 1.0f);
    }
    if (isType(p, "TexAColorOp")) {
      const Color a = color(param(p, "color_a"), def, depth) * number(param(p, "mult_a"), 1.0f);
      const Color b = color(param(p, "color_b"), def, depth) * number(param(p, "mult_b"), 1.0f);
      // Mode 2 multiplies the two colours; in other modes a alone is shown. Both are read first,
      // so b's textures are in deps either way.
      return number(param(p, "mode"), 0.0f) == 2.0f ? a * b : a;
    }
    // Other textures answer through the plain reader's colour of a "color" chain.
    return plain(p, deps).albedo;
  }

  // The one look of a surface; a two-sided material shows its front here.
  SurfaceLook surface(PluginBase* base, int depth) {
    TeskPlugin* p = asTeskPlugin(base);
    if (!p || depth > kMaxDepth) return SurfaceLook();
    const char* link = nullptr;
    if (isType(p, "MtlSingleBRDF")) link = "brdf";
    if (isType(p, "MtlWrapper")) link = "base_material";
    if (isType(p, "MtlMaterialID") || isType(p, "MtlOverride") || isType(p, "MtlRenderStats")) link = "base_mtl";
    if (isType(p, "BRDFBump")) link = "base_brdf";
    if (isType(p, "Mtl2Sided")) link = "front";
    if (link) {
      deps.push_back(p);
      return surface(objectOf(param(p, link)), depth + 1);
    }
    if (isType(p, "MtlMulti")) {
      deps.push_back(p);
      // One surface can show one look here, so a multi-material nested below the top level is
      // represented by its first entry.
      composite = true;
      return surface(objectOf(param(p, "mtls_list")), depth + 1);
    }
    if (isType(p, "BRDFLight")) return light(p, depth);
    if (isType(p, "BRDFLayered")) return layered(p, depth);
    // Mirrors and glass reflect and refract what the engine does not trace, so they add no
    // diffuse colour; a Blinn layer is a highlight of its colour.
    if (isType(p, "BRDFMirror") || isType(p, "BRDFGlass") || isType(p, "BRDFGlassGlossy") || isType(p, "BRDFBlinn")) {
      // composite stays as it was, so a lone mirror or glass does not make readMaterialLooks
      // return this black look. It counts when the surface is part of a composite material.
      deps.push_back(p);
      SurfaceLook s;
      s.albedo = Color(0.0f, 0.0f, 0.0f);
      if (isType(p, "BRDFBlinn"))
        s.specular = SpecularLobe(color(param(p, "color"), Color(0.0f, 0.0f, 0.0f), depth),
                                  number(param(p, "reflectionGlossiness"), 1.0f), false, 1.6f);
      return s;
    }
    return plain(p, deps);
  }

  SurfaceLook light(TeskPlugin* p, int depth) {
    deps.push_back(p);
    composite = true;
    SurfaceLook s;
    s.albedo = Color(0.0f, 0.0f, 0.0f);
    s.emission = color(param(p, "color"), Color(1.0f, 1.0f, 1.0f), depth);
    const Color clear = color(param(p, "transparency"), Color(0.0f, 0.0f, 0.0f), depth);
    // Transparency dims the emission: emission 2 with transparency 0.25 leaves 1.5. Clamping keeps
    // the factor within 0 to 1, so values above 1 cannot turn the light negative.
    s.emission = s.emission * (Color(1.0f, 1.0f, 1.0f) - clamp01(clear));
    return s;
  }

  // Layers from the top: each takes its weight of what the layers above left.
  SurfaceLook layered(TeskPlugin* p, int depth) {
    deps.push_back(p);
    composite = true;
    TeskPluginParameter* layers = param(p, "brdfs");
    TeskPluginParameter* weights = param(p, "weights");
    const bool additive = number(param(p, "additive_mode"), 0.0f) != 0.0f;
    SurfaceLook out;
    out.albedo = Color(0.0f, 0.0f, 0.0f);
    Color left(1.0f, 1.0f, 1.0f);
    const int n = listCount(layers);
    for (int i = 0; i < n; i++) {
      PluginBase* layer = objectOf(layers, i);
      // An empty slot is skipped but still counts in i, so later layers keep their own weights.
      if (!layer) continue;
      Color w(1.0f, 1.0f, 1.0f);
      // The weight texture comes first, then the layer's own transparency, inverted. With neither,
      // w stays 1 and the layer takes all that is left, hiding those below unless the mode is
      // additive.
      if (PluginBase* weight = i < listCount(weights) ? objectOf(weights, i) : nullptr)
        w = clamp01(texture(weight, w, depth + 1));
      else if (TeskPluginParameter* clear = param(asTeskPlugin(layer), "transparency"))
        w = Color(1.0f, 1.0f, 1.0f) - clamp01(color(clear, Color(0.0f, 0.0f, 0.0f), depth + 1));
      const SurfaceLook s = surface(layer, depth + 1);
      // With weights 0.25 and 1 from the top, the shares are 0.25 and 0.75. In additive mode they
      // are 0.25 and 1, so the sum may exceed 1.
      const Color share = additive ? w : left * w;
      out.albedo = out.albedo + s.albedo * share;
      out.emission = out.emission + s.emission * share;
      // A look has room for one highlight, so the topmost layer that has one supplies it, not
      // scaled by its share.
      if (!out.specular.on() && s.specular.on()) out.specular = s.specular;
      if (!additive) left = left * (Color(1.0f, 1.0f, 1.0f) - w);
    }
    return out;
  }

  SidedLook sided(PluginBase* base, int depth) {
    TeskPlugin* p = asTeskPlugin(base);
    const char* link = nullptr;
    if (isType(p, "MtlSingleBRDF")) link = "brdf";
    if (isType(p, "MtlWrapper")) link = "base_material";
    if (isType(p, "MtlMaterialID") || isType(p, "MtlOverride") || isType(p, "MtlRenderStats")) link = "base_mtl";
    // Wrappers are followed here as well as in surface, because a two-sided material beneath them
    // must still be split into its sides.
    if (link && depth <= kMaxDepth) {
      deps.push_back(p);
      return sided(objectOf(param(p, link)), depth + 1);
    }
    if (isType(p, "Mtl2Sided") && depth <= kMaxDepth) {
      deps.push_back(p);
      composite = true;
      SidedLook s;
      s.front = surface(objectOf(param(p, "front")), depth + 1);
      PluginBase* back = objectOf(param(p, "back"));
      // Without a back material the front look serves both sides.
      s.back = back ? surface(back, depth + 1) : s.front;
      return s;
    }
    const SurfaceLook s = surface(base, depth);
    return SidedLook{s, s};
  }
};

}  // namespace

// Tests the type itself, not what it links to. These are the types that set composite in the
// Reader, so a type added there belongs here too.
bool showsComposite(const char* type) {
  if (!type) return false;
  for (const char* t : {"MtlMulti", "Mtl2Sided", "BRDFLayered", "BRDFLight"})
    if (std::strcmp(type, t) == 0) return true;
  return false;
}

const SidedLook& MaterialLooks::forFace(int id) const {
  if (byId.empty() || id < 0) return base;
  // ids and byId run in parallel, and where an id is listed twice the first entry wins.
  for (size_t i = 0; i < ids.size(); i++)
    if (ids[i] == id) return byId[i];
  if (wrapIds) {
    const int top = *std::max_element(ids.begin(), ids.end());
    // A highest id of -1 would make the divisor 0, so negative ids do not wrap.
    if (top >= 0) {
      // With ids 0, 1 and 2, face id 7 wraps to 7 % 3 = 1. With ids 0 and 4, face id 6 wraps to 1,
      // which is not listed, so the base look is used.
      const int wrapped = id % (top + 1);
      for (size_t i = 0; i < ids.size(); i++)
        if (ids[i] == wrapped) return byId[i];
    }
  }
  return base;
}

std::shared_ptr<const MaterialLooks> readMaterialLooks(PluginBase* material, std::vector<const PluginBase*>& deps,
                                                       PlainLookFn plain) {
  if (!material || !plain) return nullptr;
  Reader r{deps, plain};
  auto looks = std::make_shared<MaterialLooks>();
  // A multi-material under the wrappers of a node's material picks the look per face.
  TeskPlugin* p = asTeskPlugin(material);
  for (int depth = 0; p && depth <= kMaxDepth; depth++) {
    const char* link = isType(p, "MtlWrapper") ? "base_material"
                       : isType(p, "MtlMaterialID") || isType(p, "MtlOverride") || isType(p, "MtlRenderStats")
                           ? "base_mtl"
                           : nullptr;
    if (!link) break;
    p = asTeskPlugin(objectOf(param(p, link)));
  }
  if (isType(p, "MtlMulti")) {
    deps.push_back(p);
    r.composite = true;
    TeskPluginParameter* mtls = param(p, "mtls_list");
    TeskPluginParameter* ids = param(p, "ids_list");
    const int n = listCount(mtls);
    for (int i = 0; i < n; i++) {
      // An entry without a listed id takes its position in the list as its id.
      looks->ids.push_back(ids && i < listCount(ids) ? ids->getInt(i, 0.0) : i);
      looks->byId.push_back(r.sided(objectOf(mtls, i), 1));
    }
    looks->wrapIds = r.number(param(p, "wrap_id"), 0.0f) != 0.0f;
    // Faces whose id matches no entry get the look of the first one.
    if (!looks->byId.empty()) looks->base = looks->byId.front();
  } else {
    // Starts again from the unpeeled material, so that sided follows the wrappers itself and
    // records them in deps.
    looks->base = r.sided(material, 0);
  }
  // Null tells the caller that the plain look is enough. deps may have grown even so.
  if (!r.composite) return nullptr;
  return looks;
}

}  // namespace TUtils
