// The common base of constant-value parameters: a name, the conversions between the value
// types, and the six texture views through which a constant stands wherever the renderer
// core expects a texture.
#pragma once

#include <cstdint>

#include "plugins/contract/paraminterfaces.h"

namespace TUtils {

class DefParamBase : public TeskPluginParameter,
                     public JxTexInterface,
                     public TextureInterface,
                     public TextureFloatInterface,
                     public TextureIntInterface,
                     public TextureTransformInterface,
                     public TextureVectorInterface {
 public:
  // With copyName 0 the name pointer is kept as given (callers pass literals); otherwise the
  // parameter owns a copy.
  DefParamBase(const char* name, int copyName);
  // The name is duplicated only when it is owned.
  DefParamBase(const DefParamBase& other);
  DefParamBase& operator=(const DefParamBase&) = delete;
  ~DefParamBase() override;

  // The six texture views, then the interfaces attached at run time.
  PluginInterface* newInterface(uint64_t id) override;
  PluginBase* getPlugin() override { return this; }

  const char* getName() override { return name; }
  // Converted from the getters of the type the parameter reports.
  float getFloat(int index, double time) override;
  bool getBool(int index, double time) override { return getInt(index, time) != 0; }
  Color getColor(int index, double time) override;
  AColor getAColor(int index, double time) override;
  // The parameter itself, so that a constant can be passed where a texture plugin is
  // expected; outputName receives null (the default output).
  PluginBase* getObject(int index, double time, const char** outputName) override;

  // Texture views of the constant: index 0 at time 0, the context unused.
  int jxTexQuery() override { return 0; }
  void jxTexPrepare() override {}
  // Writes "color r g b a" into the "MaterialDescriptor" section, read at the context's time.
  int writeShaderCode(int word0, int word1, const char* section, ShaderSource* source, const ShadeContext* sc) override;
  AColor colorAt(const ShadeContext* sc) override;
  void colorBounds(AColor& min, AColor& max) override;
  float floatAt(const ShadeContext* sc) override;
  void floatBounds(float& min, float& max) override;
  int intAt(const ShadeContext* sc) override;
  Transform transformAt(const ShadeContext* sc) override;
  Vector vectorAt(const ShadeContext* sc) override;
  void vectorBounds(Vector& min, Vector& max) override;
  Vector auxVectorAt(const ShadeContext* sc) override;

  // Stores a copy of text as the name (null leaves the name null).
  void copyName(const char* text);

 protected:
  int ownsName;
  const char* name;
};

// Float and double to int truncate toward zero; values beyond the int range saturate and
// NaN gives 0.
int truncateToInt(double v);

}  // namespace TUtils
