// Parameters holding one constant value: int, float, double, vector, colour, colour with
// alpha, matrix, transform, string and plugin reference. Each answers the getters of its
// type (and the conversions of DefParamBase), takes new values through the settable
// interface and copies itself through the cloneable one. Setters ignore index and time;
// a setter of a type the class does not hold does nothing.
#pragma once

#include <cstdint>

#include "foundation/charstring.h"
#include "plugins/defparambase.h"

namespace TUtils {

// Settable and cloneable parts after the DefParamBase parts; Self is the concrete class,
// copied by clone.
template <class Self>
class DefSettableParam : public DefParamBase, public TeskSettableParamInterface, public TeskCloneableParamInterface {
 public:
  DefSettableParam(const char* name, int copyName) : DefParamBase(name, copyName) {}
  DefSettableParam(const DefSettableParam&) = default;

  PluginInterface* newInterface(uint64_t id) override {
    if (id == TeskSettableParamInterface::kInterfaceID) return static_cast<TeskSettableParamInterface*>(this);
    if (id == TeskCloneableParamInterface::kInterfaceID) return static_cast<TeskCloneableParamInterface*>(this);
    return DefParamBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  // A new object of the same class that the caller owns.
  TeskPluginParameter* clone() override { return new Self(static_cast<const Self&>(*this)); }
};

class DefIntParam : public DefSettableParam<DefIntParam> {
 public:
  DefIntParam(const char* name, int v, int copyName) : DefSettableParam(name, copyName), value(v) {}

  int getInt(int, double) override { return value; }
  bool getBool(int, double) override { return value != 0; }
  float getFloat(int, double) override { return static_cast<float>(value); }
  double getDouble(int, double) override { return value; }
  TeskParameterType getType(int, double) override { return kParamInt; }

  void setInt(int v, int, double) override { value = v; }
  void setBool(int v, int, double) override { value = v; }
  void setFloat(float v, int, double) override { value = truncateToInt(v); }
  void setDouble(double v, int, double) override { value = truncateToInt(v); }

  int value;
};

class DefFloatParam : public DefSettableParam<DefFloatParam> {
 public:
  DefFloatParam(const char* name, float v, int copyName) : DefSettableParam(name, copyName), value(v) {}

  float getFloat(int, double) override { return value; }
  double getDouble(int, double) override { return value; }
  int getInt(int, double) override { return truncateToInt(value); }
  bool getBool(int, double) override;
  TeskParameterType getType(int, double) override { return kParamFloat; }

  void setFloat(float v, int, double) override { value = v; }
  void setDouble(double v, int, double) override { value = static_cast<float>(v); }
  void setInt(int v, int, double) override { value = static_cast<float>(v); }
  void setBool(int v, int, double) override { value = static_cast<float>(v); }

  float value;
};

class DefDoubleParam : public DefSettableParam<DefDoubleParam> {
 public:
  DefDoubleParam(const char* name, double v, int copyName) : DefSettableParam(name, copyName), value(v) {}

  double getDouble(int, double) override { return value; }
  float getFloat(int, double) override { return static_cast<float>(value); }
  int getInt(int, double) override { return truncateToInt(value); }
  bool getBool(int, double) override;
  TeskParameterType getType(int, double) override { return kParamDouble; }

  void setDouble(double v, int, double) override { value = v; }
  void setFloat(float v, int, double) override { value = v; }
  void setInt(int v, int, double) override { value = v; }
  void setBool(int v, int, double) override { value = v; }

  double value;
};

class DefVectorParam : public DefSettableParam<DefVectorParam> {
 public:
  DefVectorParam(const char* name, const Vector& v, int copyName) : DefSettableParam(name, copyName), value(v) {}

  Vector getVector(int, double) override { return value; }
  TeskParameterType getType(int, double) override { return kParamVector; }
  void setVector(const Vector& v, int, double) override { value = v; }

  Vector value;
};

class DefColorParam : public DefSettableParam<DefColorParam> {
 public:
  DefColorParam(const char* name, const Color& v, int copyName) : DefSettableParam(name, copyName), value(v) {}

  Color getColor(int, double) override { return value; }
  AColor getAColor(int, double) override { return AColor(value, 1.0f); }
  TeskParameterType getType(int, double) override { return kParamColor; }
  // Both keep red, green and blue only.
  void setColor(const Color& v, int, double) override { value = v; }
  void setAColor(const AColor& v, int, double) override { value = v.color(); }

  Color value;
};

class DefAColorParam : public DefSettableParam<DefAColorParam> {
 public:
  DefAColorParam(const char* name, const AColor& v, int copyName) : DefSettableParam(name, copyName), value(v) {}

  AColor getAColor(int, double) override { return value; }
  Color getColor(int, double) override { return value.color(); }
  TeskParameterType getType(int, double) override { return kParamAColor; }
  void setAColor(const AColor& v, int, double) override { value = v; }
  // Opaque: alpha becomes 1.
  void setColor(const Color& v, int, double) override { value = AColor(v, 1.0f); }

  AColor value;
};

// Offers the matrix texture view besides the settable and cloneable parts.
class DefMatrixParam : public DefParamBase,
                       public TeskSettableParamInterface,
                       public TextureMatrixInterface,
                       public TeskCloneableParamInterface {
 public:
  DefMatrixParam(const char* name, const Matrix& v, int copyName) : DefParamBase(name, copyName), value(v) {}
  DefMatrixParam(const DefMatrixParam&) = default;

  PluginInterface* newInterface(uint64_t id) override;
  PluginBase* getPlugin() override { return this; }
  TeskPluginParameter* clone() override { return new DefMatrixParam(*this); }

  Matrix getMatrix(int, double) override { return value; }
  // The matrix with a zero offset.
  PreciseTransform getTransform(int, double) override { return PreciseTransform(value, PreciseVector()); }
  TeskParameterType getType(int, double) override { return kParamMatrix; }
  Matrix matrixAt(const ShadeContext*) override { return value; }

  void setMatrix(const Matrix& v, int, double) override { value = v; }
  // Only the matrix of the transform.
  void setTransform(const Transform& v, int, double) override { value = v.m; }

  Matrix value;
};

class DefTransformParam : public DefSettableParam<DefTransformParam> {
 public:
  DefTransformParam(const char* name, const PreciseTransform& v, int copyName)
      : DefSettableParam(name, copyName), value(v) {}

  PreciseTransform getTransform(int, double) override { return value; }
  Matrix getMatrix(int, double) override { return value.m; }
  TeskParameterType getType(int, double) override { return kParamTransform; }

  // A matrix alone clears the offset.
  void setMatrix(const Matrix& v, int, double) override { value = PreciseTransform(v, PreciseVector()); }
  void setTransform(const Transform& v, int, double) override {
    value = PreciseTransform(v.m, PreciseVector(v.offs.x, v.offs.y, v.offs.z));
  }

  PreciseTransform value;
};

// Owns a copy of its text (null allowed).
class DefStringParam : public DefSettableParam<DefStringParam> {
 public:
  DefStringParam(const char* name, const char* text, int copyName);
  DefStringParam(const DefStringParam& other);
  DefStringParam& operator=(const DefStringParam&) = delete;
  ~DefStringParam() override;

  const char* getString(int, double) override { return text_; }
  TeskParameterType getType(int, double) override { return kParamString; }
  // The parameter's own text may be passed.
  void setString(const char* text, int, double) override;

 private:
  static char* copyText(const char* text);
  char* text_;
};

// A reference to a plugin (not owned) and the name of the output meant (null: the default).
class DefPluginParam : public DefSettableParam<DefPluginParam> {
 public:
  DefPluginParam(const char* name, PluginBase* plugin, const char* outputName, int copyName)
      : DefSettableParam(name, copyName), plugin_(plugin), outputName_(outputName) {}

  PluginBase* getObject(int, double, const char** outputName) override {
    if (outputName) *outputName = outputName_.ptr();
    return plugin_;
  }
  TeskParameterType getType(int, double) override { return kParamPlugin; }

  void setObjectWithOutput(PluginBase* plugin, const char* outputName, int, double) override {
    plugin_ = plugin;
    outputName_ = outputName;
  }
  void setObject(PluginBase* plugin, int index, double time) override {
    setObjectWithOutput(plugin, nullptr, index, time);
  }

 private:
  PluginBase* plugin_;
  CharString outputName_;  // shared with clones
};

}  // namespace TUtils
