// Environment images from the background texture's plugins.
#include "platform/core/engine/environmentmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/core/bitmapbuffer.h"
#include "platform/core/engine/texturemeans.h"
#include "platform/core/teskplugin.h"

namespace TUtils {

namespace {

constexpr float kPi = 3.14159265358979f;
// Wider images are sampled down to this width (and the height in proportion) when copied.
constexpr int kMaxCopiedWidth = 4096;

PluginBase* objectOf(TeskPlugin* p, const char* name) {
  TeskPluginParameter* q = p ? p->getParam(name) : nullptr;
  return q ? q->getObject(0, 0.0, nullptr) : nullptr;
}

// Types other than float and int give the fallback, bool included.
float floatOf(TeskPlugin* p, const char* name, float fallback) {
  TeskPluginParameter* q = p ? p->getParam(name) : nullptr;
  if (!q) return fallback;
  switch (q->getType(0, 0.0)) {
    case kParamFloat: return q->getFloat(0, 0.0);
    case kParamInt: return static_cast<float>(q->getInt(0, 0.0));
    default: return fallback;
  }
}

Color colorOf(TeskPlugin* p, const char* name, const Color& fallback) {
  TeskPluginParameter* q = p ? p->getParam(name) : nullptr;
  if (!q) return fallback;
  switch (q->getType(0, 0.0)) {
    case kParamColor: return q->getColor(0, 0.0);
    case kParamAColor: return q->getAColor(0, 0.0).color();
    case kParamFloat: return Color(q->getFloat(0, 0.0));
    default: return fallback;
  }
}

bool isType(TeskPlugin* p, const char* type) {
  const char* t = p ? pluginTypeName(p) : nullptr;
  return t && std::strcmp(t, type) == 0;
}

bool isSphericalMapping(const char* type) {
  return type && (std::strcmp(type, "spherical_tesk") == 0 || std::strcmp(type, "max_spherical") == 0);
}

}  // namespace

// Looks up the nearest pixel of a latitude-longitude image whose pole is the Z axis: direction (1,
// 0, 0) in map space gives u = v = 0.5, the middle of the image, and +Z gives v = 0, the first
// row.
Color EnvironmentImage::along(const Vector& dir) const {
  if (width < 1 || height < 1) return Color();
  const Vector d = normalized(toMap * dir);
  float u = 0.5f + std::atan2(d.y, d.x) / (2.0f * kPi);
  // Rounding can leave a normalized z just past 1, where acos would give NaN.
  float v = std::acos(std::clamp(d.z, -1.0f, 1.0f)) / kPi;
  if (flipU) u = 1.0f - u;
  if (flipV) v = 1.0f - v;
  // u = 1 would give x = width, one past the row, so it is clamped to the last column; the same
  // goes for v and the rows.
  const int x = std::clamp(static_cast<int>(u * static_cast<float>(width)), 0, width - 1);
  const int y = std::clamp(static_cast<int>(v * static_cast<float>(height)), 0, height - 1);
  return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
}

// True with image set means a bitmap was read; true with image null means constant holds the
// texture's mean colour; false means neither could be had. notes may be null, and then the remarks
// are dropped.
bool readEnvironmentTexture(PluginBase* tex, std::shared_ptr<const EnvironmentImage>* image, Color* constant,
                            std::vector<std::string>* notes) {
  // Reset first, so that no earlier image survives a constant colour or a failure.
  image->reset();
  // The wrappers an HDRI map puts over its bitmap: their multipliers scale the image.
  Color scale(1.0f, 1.0f, 1.0f);
  float exponent = 1.0f;
  TeskPlugin* p = asTeskPlugin(tex);
  for (int depth = 0; p && depth < 4; depth++) {
    if (isType(p, "TexOutput")) {
      // Multipliers of nested wrappers multiply together: 2 over 3 scales the image by 6.
      scale = scale * colorOf(p, "color_mult", Color(1.0f));
      p = asTeskPlugin(objectOf(p, "texmap"));
    } else if (isType(p, "TexMaxGamma")) {
      scale = scale * floatOf(p, "multiplier", 1.0f);
      // Colour space 1 takes the input to the power 1 / gamma.
      const float gamma = floatOf(p, "gamma", 1.0f);
      // Gamma 2 gives the exponent 0.5, which takes a pixel of 0.25 to 0.5. A gamma of 0 or less
      // is ignored, which also avoids dividing by zero.
      if (floatOf(p, "color_space", 0.0f) == 1.0f && gamma > 0.0f) exponent = 1.0f / gamma;
      p = asTeskPlugin(objectOf(p, "input"));
    } else {
      break;
    }
  }
  // p is null when a wrapper had nothing under it; isType answers false for null, so that case
  // goes on to the mean colour below.
  TeskPlugin* gen = isType(p, "TexBitmap") ? asTeskPlugin(objectOf(p, "uvwgen")) : nullptr;
  if (gen && isType(gen, "UVWGenEnvironment")) {
    TeskPluginParameter* mapping = gen->getParam("mapping_type");
    const char* type = mapping ? mapping->getString(0, 0.0) : nullptr;
    if (!isSphericalMapping(type) && notes)
      notes->push_back(std::string("Environment mapping \"") + (type ? type : "") + "\" is shown as spherical.");
    PluginBase* buffer = objectOf(p, "bitmap");
    // The interface is released on both ways out, through i, the pointer newInterface gave, and
    // not through the cast one.
    PluginInterface* i = buffer ? buffer->newInterface(BitmapBufferInterface::kInterfaceID) : nullptr;
    auto* pixels = static_cast<BitmapBufferInterface*>(i);
    // The pixels are loaded before the sizes are asked for, and a zero size must stop here because
    // w is a divisor below.
    if (pixels && pixels->load() == 0 && pixels->getWidth() > 0 && pixels->getHeight() > 0) {
      auto out = std::make_shared<EnvironmentImage>();
      const int w = pixels->getWidth(), h = pixels->getHeight();
      out->width = std::min(w, kMaxCopiedWidth);
      // An 8192 by 4096 image becomes 4096 by 2048. The product is taken in long long so that it
      // can't overflow an int, and a very wide, low image keeps at least one row.
      out->height = std::max(1, static_cast<int>(static_cast<long long>(h) * out->width / w));
      out->pixels.resize(static_cast<size_t>(out->width) * static_cast<size_t>(out->height));
      for (int y = 0; y < out->height; y++)
        for (int x = 0; x < out->width; x++) {
          // Takes the nearest source pixel without averaging: column 100 of a 4096 wide copy reads
          // column 200 of an 8192 wide source. As x is below out->width, the source column stays
          // below w.
          const Color c = pixels
                              ->getPixel(static_cast<int>(static_cast<long long>(x) * w / out->width),
                                         static_cast<int>(static_cast<long long>(y) * h / out->height))
                              .color();
          // Negative channels are raised from 0, since pow of a negative base with a fractional
          // exponent is NaN. The multipliers are applied after the power, so they scale the result
          // linearly.
          const Color raised =
              exponent == 1.0f ? c
                               : Color(std::pow(std::max(c.r, 0.0f), exponent), std::pow(std::max(c.g, 0.0f), exponent),
                                       std::pow(std::max(c.b, 0.0f), exponent));
          out->pixels[static_cast<size_t>(y) * static_cast<size_t>(out->width) + static_cast<size_t>(x)] =
              raised * scale;
        }
      if (TeskPluginParameter* m = gen->getParam("uvw_matrix")) {
        // The matrix is inverted because along() goes from a world direction to the map. One that
        // can't be inverted leaves the image's own toMap in place.
        Matrix toMap = m->getMatrix(0, 0.0);
        if (toMap.makeInverse()) out->toMap = toMap;
      }
      if (TeskPluginParameter* t = gen->getParam("uvw_transform")) {
        // Only the signs of the first two diagonal entries are used, as mirrors of u and v; scale
        // and offset have no effect.
        const Matrix flips = t->getTransform(0, 0.0).m;
        out->flipU = flips.f[0].x < 0.0f;
        out->flipV = flips.f[1].y < 0.0f;
      }
      buffer->releaseInterface(i);
      *image = std::move(out);
      return true;
    }
    // A non-null i implies a non-null buffer, so this call needs no check of its own.
    if (i) buffer->releaseInterface(i);
    if (notes) notes->push_back("The environment's image has no pixels; its background colour is shown.");
    return false;
  }
  std::vector<std::string> unshown;
  // Starts again from tex, not from the unwrapped p, so the scale and exponent gathered above play
  // no part in this colour.
  if (!textureMeanColor(tex, constant, nullptr, &unshown)) return false;
  if (notes)
    for (const std::string& type : unshown) notes->push_back(unshownTextureNote(type));
  return true;
}

}  // namespace TUtils
