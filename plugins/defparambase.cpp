// Names, conversions and texture views of constant-value parameters.
#include "plugins/defparambase.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace TUtils {

namespace {
// The factor scales the sum of three channels; white (1, 1, 1) comes back as 1 after rounding to
// float.
constexpr float kOneThird = 0.33333334f;
}

// NaN is tested first because it fails both range comparisons and would reach the cast, which is
// undefined for it and for values outside the int range. 3000000000.0 gives INT_MAX, -2.7 gives
// -2.
int truncateToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT_MAX;
  if (v <= -2147483648.0) return INT_MIN;
  return static_cast<int>(v);
}

// name starts null because copyName stores nothing for a null text. A borrowed pointer must
// outlive the parameter.
DefParamBase::DefParamBase(const char* text, int copy) : ownsName(copy), name(nullptr) {
  if (copy)
    copyName(text);
  else
    name = text;
}

DefParamBase::DefParamBase(const DefParamBase& other)
    : TeskPluginParameter(other),
      JxTexInterface(other),
      TextureInterface(other),
      TextureFloatInterface(other),
      TextureIntInterface(other),
      TextureTransformInterface(other),
      TextureVectorInterface(other),
      ownsName(other.ownsName),
      name(nullptr) {
  // An owned name needs its own buffer, or both destructors would delete the same one.
  if (ownsName)
    copyName(other.name);
  else
    name = other.name;
}

DefParamBase::~DefParamBase() {
  if (ownsName) delete[] name;
  name = nullptr;
}

void DefParamBase::copyName(const char* text) {
  if (!text) return;
  // The count includes the terminating zero, so "abc" takes 4 bytes; new[] matches the
  // destructor's delete[].
  size_t n = std::strlen(text) + 1;
  char* copy = new char[n];
  std::memcpy(copy, text, n);
  name = copy;
}

// The casts select different base subobjects, so a caller that casts the result back to the
// interface it asked for needs the pointer made through that base.
PluginInterface* DefParamBase::newInterface(uint64_t id) {
  switch (id) {
    case JxTexInterface::kInterfaceID: return static_cast<JxTexInterface*>(this);
    case TextureInterface::kInterfaceID: return static_cast<TextureInterface*>(this);
    case TextureFloatInterface::kInterfaceID: return static_cast<TextureFloatInterface*>(this);
    case TextureIntInterface::kInterfaceID: return static_cast<TextureIntInterface*>(this);
    case TextureTransformInterface::kInterfaceID: return static_cast<TextureTransformInterface*>(this);
    case TextureVectorInterface::kInterfaceID: return static_cast<TextureVectorInterface*>(this);
    default: return PluginBase::newInterface(id);
  }
}

// kParamFloat is left out of the switch: a parameter reporting it has to override getFloat or
// reads 0, and the conversions cannot loop back here. Colours give the mean of their channels
// without alpha, so (0.2, 0.4, 0.9) becomes 0.5. Types not listed, int among them, give 0.
float DefParamBase::getFloat(int index, double time) {
  switch (getType(index, time)) {
    case kParamDouble: return static_cast<float>(getDouble(index, time));
    case kParamColor: {
      Color c = getColor(index, time);
      return (c.r + c.g + c.b) * kOneThird;
    }
    case kParamAColor: {
      AColor c = getAColor(index, time);
      return (c.r + c.g + c.b) * kOneThird;
    }
    default: return 0.0f;
  }
}

Color DefParamBase::getColor(int index, double time) {
  switch (getType(index, time)) {
    case kParamFloat: {
      float f = getFloat(index, time);
      return Color(f, f, f);
    }
    case kParamDouble: {
      float f = static_cast<float>(getDouble(index, time));
      return Color(f, f, f);
    }
    case kParamAColor: return getAColor(index, time).color();
    default: return Color();
  }
}

// Values without an alpha become opaque: a float 0.5 gives (0.5, 0.5, 0.5, 1).
AColor DefParamBase::getAColor(int index, double time) {
  switch (getType(index, time)) {
    case kParamFloat: {
      float f = getFloat(index, time);
      return AColor(f, f, f, 1.0f);
    }
    case kParamDouble: {
      float f = static_cast<float>(getDouble(index, time));
      return AColor(f, f, f, 1.0f);
    }
    case kParamColor: return AColor(getColor(index, time), 1.0f);
    default: return AColor();
  }
}

PluginBase* DefParamBase::getObject(int, double, const char** outputName) {
  if (outputName) *outputName = nullptr;
  return this;
}

int DefParamBase::writeShaderCode(int, int, const char* section, ShaderSource* source, const ShadeContext* sc) {
  if (!section || !source) return 0;
  if (std::strcmp(section, "ParamList") == 0) return 0;
  if (std::strcmp(section, "MaterialDescriptor") != 0) return 0;
  const double t = sc ? sc->time : 0.0;
  AColor c(0.0f, 0.0f, 0.0f, 0.0f);
  // The type is asked at time 0 but the value is read at t, so the switch relies on a type that
  // does not vary with time.
  switch (getType(0, 0.0)) {
    case kParamAColor: c = getAColor(0, t); break;
    case kParamColor: c = AColor(getColor(0, t), 1.0f); break;
    case kParamDouble: {
      // Scalars fill alpha as well, unlike in getAColor: 0.25 is written as 0.250000 four times.
      float f = static_cast<float>(getDouble(0, t));
      c = AColor(f, f, f, f);
      break;
    }
    case kParamFloat: {
      float f = getFloat(0, t);
      c = AColor(f, f, f, f);
      break;
    }
    // Other types still write a line, with the four zeros c starts from, and return 1.
    default: break;
  }
  source->printf("color %f %f %f %f\n", double(c.r), double(c.g), double(c.b), double(c.a));
  return 1;
}

AColor DefParamBase::colorAt(const ShadeContext*) { return getAColor(0, 0.0); }

// A constant has no spread, so one read serves as both bounds.
void DefParamBase::colorBounds(AColor& min, AColor& max) { min = max = getAColor(0, 0.0); }

float DefParamBase::floatAt(const ShadeContext*) { return getFloat(0, 0.0); }

void DefParamBase::floatBounds(float& min, float& max) { min = max = getFloat(0, 0.0); }

int DefParamBase::intAt(const ShadeContext*) { return getInt(0, 0.0); }

Transform DefParamBase::transformAt(const ShadeContext*) {
  // The matrix is passed on as it is, while the double offset narrows to float: 16777217 becomes
  // 16777216.
  PreciseTransform p = getTransform(0, 0.0);
  return Transform(p.m, Vector(float(p.offs.x), float(p.offs.y), float(p.offs.z)));
}

Vector DefParamBase::vectorAt(const ShadeContext*) { return getVector(0, 0.0); }

void DefParamBase::vectorBounds(Vector& min, Vector& max) { min = max = getVector(0, 0.0); }

Vector DefParamBase::auxVectorAt(const ShadeContext*) { return Vector(); }

}  // namespace TUtils
