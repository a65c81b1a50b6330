// A simple highlight for a material's reflection colour: a normalised Blinn-Phong lobe whose
// width follows the highlight glossiness, weighted by the reflection colour and, when the
// material asks for it, by Schlick's Fresnel term. Reflections of other objects are not
// traced; the diffuse part keeps what the lobe does not take.
#pragma once

#include "foundation/vector.h"

namespace TUtils {

class SpecularLobe {
 public:
  SpecularLobe() = default;
  // glossiness 1 is a mirror (a point light's highlight is then a point and shows nowhere),
  // lower values widen the highlight; ior is the Fresnel index of refraction.
  SpecularLobe(const Color& reflect, float glossiness, bool fresnel, float ior);
  bool on() const { return on_; }
  float exponent() const { return exponent_; }

  // The light reflected towards the viewer from a light of colour 1 in direction toLight (the
  // cosine at the surface included, in the engine's units where a white diffuse surface
  // returns the cosine), with n the shading normal; all directions of unit length.
  Color eval(const Vector& n, const Vector& toLight, const Vector& toViewer) const;
  // The share of light left for the diffuse part.
  float diffuseWeight() const { return diffuseWeight_; }

 private:
  bool on_ = false;
  Color reflect_;
  float exponent_ = 0.0f;
  bool fresnel_ = false;
  float f0_ = 1.0f;
  float diffuseWeight_ = 1.0f;
};

}  // namespace TUtils
