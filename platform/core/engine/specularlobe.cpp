// The highlight lobe of the reflection colour.
#include "platform/core/engine/specularlobe.h"

#include <algorithm>
#include <cmath>

namespace TUtils {

namespace {

constexpr float kMaxExponent = 20000.0f;

}  // namespace

SpecularLobe::SpecularLobe(const Color& reflect, float glossiness, bool fresnel, float ior)
    : reflect_(Color(std::max(reflect.r, 0.0f), std::max(reflect.g, 0.0f), std::max(reflect.b, 0.0f))),
      fresnel_(fresnel) {
  const float strength = std::max(reflect_.r, std::max(reflect_.g, reflect_.b));
  if (!(strength > 0.0f)) return;
  on_ = true;
  // Glossiness to a Blinn-Phong exponent through the roughness: alpha = (1 - g)^2 and
  // exponent = 2 / alpha^2 - 2, the usual match of a Beckmann lobe.
  const float roughness = 1.0f - std::clamp(glossiness, 0.0f, 1.0f);
  const float alpha = roughness * roughness;
  exponent_ = alpha > 0.0f ? std::clamp(2.0f / (alpha * alpha) - 2.0f, 1.0f, kMaxExponent) : kMaxExponent;
  if (fresnel_) {
    const float n = ior > 1e-3f ? ior : 1.6f;
    const float r = (n - 1.0f) / (n + 1.0f);
    f0_ = r * r;
  }
  diffuseWeight_ = std::clamp(1.0f - strength * (fresnel_ ? f0_ : 1.0f), 0.0f, 1.0f);
}

Color SpecularLobe::eval(const Vector& n, const Vector& toLight, const Vector& toViewer) const {
  if (!on_) return Color();
  const float cosLight = dot(n, toLight);
  if (cosLight <= 0.0f || dot(n, toViewer) <= 0.0f) return Color();
  const Vector h = normalized(toLight + toViewer);
  const float cosHalf = dot(n, h);
  if (cosHalf <= 0.0f) return Color();
  // (e + 8) / (8 pi) normalises the lobe; the engine's light carries the pi already.
  float value = (exponent_ + 8.0f) / 8.0f * std::pow(cosHalf, exponent_) * cosLight;
  if (fresnel_) {
    const float c = std::clamp(1.0f - dot(h, toViewer), 0.0f, 1.0f);
    const float c2 = c * c;
    value *= f0_ + (1.0f - f0_) * c2 * c2 * c;
  }
  return reflect_ * value;
}

}  // namespace TUtils
