// What the renderer core reads from a parameter: the parameter interface with its default
// answers, the type codes, the texture views a constant parameter offers, the settable and
// cloneable interfaces, and the marker interfaces. The declaration order of the virtual
// operations is part of the interface (the core calls through it).
#pragma once

#include <cstdint>

#include "foundation/debugprint.h"
#include "foundation/table.h"
#include "plugins/contract/pluginbase.h"
#include "plugins/contract/valuetypes.h"

namespace TUtils {

// The value type a parameter reports. A list of single values reports the type of its
// elements; getCount tells lists (element count) from single values (-1).
enum TeskParameterType {
  kParamInt = 0,
  kParamFloat = 1,
  kParamDouble = 2,
  kParamBool = 3,
  kParamVector = 4,
  kParamColor = 5,
  kParamAColor = 6,
  kParamMatrix = 7,
  kParamTransform = 8,
  kParamString = 9,
  kParamPlugin = 10,
  kParamList = 12,  // a list of lists at its top level
  kParamNone = 10000,
};

// Where and when the core evaluates a texture; constant parameters only read its time.
struct ShadeContext {
  double time = 0.0;
};

// The shader text the core's GPU engines write, appended to printf-style.
class ShaderSource {
 public:
  virtual void printf(const char* format, ...) TK_PRINTF_FORMAT(2, 3) = 0;

 protected:
  ~ShaderSource() = default;
};

// A named value read by (index, time) getters. index selects a list element (single values
// ignore index and time); times are frames.
class TeskPluginParameter : public PluginBase {
 public:
  virtual const char* getName() = 0;
  // -1 for a single value.
  virtual int getCount(double time) {
    (void)time;
    return -1;
  }
  // The list-index cursor: descends into a list element and back.
  virtual int pushListIndex(int index) {
    (void)index;
    return 0;
  }
  virtual int popListIndex() { return 0; }
  virtual int getInt(int index, double time) {
    (void)index, (void)time;
    return 0;
  }
  virtual float getFloat(int index, double time) {
    (void)index, (void)time;
    return 0.0f;
  }
  virtual double getDouble(int index, double time) {
    (void)index, (void)time;
    return 0.0;
  }
  virtual bool getBool(int index, double time) {
    (void)index, (void)time;
    return false;
  }
  virtual Vector getVector(int index, double time) {
    (void)index, (void)time;
    return Vector();
  }
  virtual Color getColor(int index, double time) {
    (void)index, (void)time;
    return Color();
  }
  virtual AColor getAColor(int index, double time) {
    (void)index, (void)time;
    return AColor();
  }
  virtual Matrix getMatrix(int index, double time) {
    (void)index, (void)time;
    return Matrix();
  }
  virtual PreciseTransform getTransform(int index, double time) {
    (void)index, (void)time;
    return PreciseTransform();
  }
  virtual const char* getString(int index, double time) {
    (void)index, (void)time;
    return nullptr;
  }
  // A plugin reference; outputName (when not null) receives the name of the plugin output
  // meant, null for the default output.
  virtual PluginBase* getObject(int index, double time, const char** outputName) {
    (void)index, (void)time, (void)outputName;
    return nullptr;
  }
  // Whole lists. A view into the parameter's own storage has a null counter and must not
  // outlive the parameter.
  virtual PtrArray<int> getIntList(double time) {
    (void)time;
    return PtrArray<int>();
  }
  virtual PtrArray<float> getFloatList(double time) {
    (void)time;
    return PtrArray<float>();
  }
  virtual PtrArray<Vector> getVectorList(double time) {
    (void)time;
    return PtrArray<Vector>();
  }
  virtual PtrArray<Color> getColorList(double time) {
    (void)time;
    return PtrArray<Color>();
  }
  virtual TeskParameterType getType(int index, double time) {
    (void)index, (void)time;
    return kParamNone;
  }
  // Kept for the core; no parameter uses it.
  virtual void reservedParamOp() {}
};

// The interface parts below are base sub-objects of the parameter that offers them: the
// enclosing class answers getPlugin with itself, and destroying a part destroys the whole
// parameter. Each part answers its own id and name.
#define TK_INTERFACE_IDENTITY(id, name)                       \
  static constexpr uint64_t kInterfaceID = id;                \
  static constexpr const char* kInterfaceName = name;         \
  uint64_t getInterfaceID() override { return kInterfaceID; } \
  const char* getInterfaceName() override { return kInterfaceName; }

// The core's GPU texture hook.
class JxTexInterface : public PluginInterface {
 public:
  TK_INTERFACE_IDENTITY(0x77cfffa6u, "EXT_JXTEX")
  virtual int jxTexQuery() = 0;
  virtual void jxTexPrepare() = 0;
  // Appends the texture's part of the shader section to source; non-zero when it wrote.
  // The two leading words are the core's and unused by constant parameters.
  virtual int writeShaderCode(int word0, int word1, const char* section, ShaderSource* source,
                              const ShadeContext* sc) = 0;
};

class TextureInterface : public PluginInterface {
 public:
  TK_INTERFACE_IDENTITY(0x77780002u, "EXT_TEXTURE")
  virtual AColor colorAt(const ShadeContext* sc) = 0;
  virtual void colorBounds(AColor& min, AColor& max) = 0;
  virtual Vector auxVectorAt(const ShadeContext* sc) = 0;
};

class TextureFloatInterface : public PluginInterface {
 public:
  TK_INTERFACE_IDENTITY(0x7782f8e5u, "EXT_TEXTURE_FLOAT")
  virtual float floatAt(const ShadeContext* sc) = 0;
  virtual void floatBounds(float& min, float& max) = 0;
  virtual Vector auxVectorAt(const ShadeContext* sc) = 0;
};

class TextureIntInterface : public PluginInterface {
 public:
  TK_INTERFACE_IDENTITY(0x7782f8eau, "EXT_TEXTURE_INT")
  virtual int intAt(const ShadeContext* sc) = 0;
};

class TextureTransformInterface : public PluginInterface {
 public:
  TK_INTERFACE_IDENTITY(0x7782f8e9u, "EXT_TEXTURE_TRANSFORM")
  virtual Transform transformAt(const ShadeContext* sc) = 0;
};

class TextureVectorInterface : public PluginInterface {
 public:
  TK_INTERFACE_IDENTITY(0x7782f8e6u, "EXT_TEXTURE_VECTOR")
  virtual Vector vectorAt(const ShadeContext* sc) = 0;
  virtual void vectorBounds(Vector& min, Vector& max) = 0;
  virtual Vector auxVectorAt(const ShadeContext* sc) = 0;
};

class TextureMatrixInterface : public PluginInterface {
 public:
  TK_INTERFACE_IDENTITY(0x7782f8e7u, "EXT_TEXTURE_MATRIX")
  virtual Matrix matrixAt(const ShadeContext* sc) = 0;
};

// New values for a parameter: value first, then the list index and the time (single values
// ignore both). Every setter does nothing unless the parameter holds that value type.
class TeskSettableParamInterface : public PluginInterface {
 public:
  TK_INTERFACE_IDENTITY(0xbabaded3u, "EXT_SETTABLE_PARAM")
  virtual void setInt(int value, int index, double time) { (void)value, (void)index, (void)time; }
  virtual void setFloat(float value, int index, double time) { (void)value, (void)index, (void)time; }
  virtual void setDouble(double value, int index, double time) { (void)value, (void)index, (void)time; }
  virtual void setBool(int value, int index, double time) { (void)value, (void)index, (void)time; }
  virtual void setColor(const Color& value, int index, double time) { (void)value, (void)index, (void)time; }
  virtual void setAColor(const AColor& value, int index, double time) { (void)value, (void)index, (void)time; }
  virtual void setString(const char* value, int index, double time) { (void)value, (void)index, (void)time; }
  virtual void setObjectWithOutput(PluginBase* plugin, const char* outputName, int index, double time) {
    (void)plugin, (void)outputName, (void)index, (void)time;
  }
  virtual void setObject(PluginBase* plugin, int index, double time) { (void)plugin, (void)index, (void)time; }
  virtual void setVector(const Vector& value, int index, double time) { (void)value, (void)index, (void)time; }
  virtual void setMatrix(const Matrix& value, int index, double time) { (void)value, (void)index, (void)time; }
  virtual void setTransform(const Transform& value, int index, double time) { (void)value, (void)index, (void)time; }
  // Kept for the core; no parameter implements them.
  virtual void reservedSetter0() {}
  virtual void reservedSetter1() {}
  virtual void reservedSetter2() {}
  virtual void reservedSetter3() {}
  // List length: count elements, or storage for count with no element.
  virtual void setCount(int count, double time) { (void)count, (void)time; }
  virtual void reserve(int count, double time) { (void)count, (void)time; }
};

// A copy that belongs to the caller and is not registered anywhere.
class TeskCloneableParamInterface : public PluginInterface {
 public:
  TK_INTERFACE_IDENTITY(2011041500u, "EXT_CLONEABLE_PARAM")
  virtual TeskPluginParameter* clone() = 0;
};

// Markers: one static object attached with flag 0 to every plugin it marks; it belongs to
// no plugin and is never released.
class UniquePluginInterface : public PluginInterface {
 public:
  TK_INTERFACE_IDENTITY(0x2011042200ull, "EXT_UNIQUE_PLUGIN")
  PluginBase* getPlugin() override { return nullptr; }
};

class CannotContainObjectsParamInterface : public PluginInterface {
 public:
  TK_INTERFACE_IDENTITY(2015041401u, "EXT_CANNOT_CONTAIN_OBJECTS_PARAM")
  PluginBase* getPlugin() override { return nullptr; }
};

// The interface of class I that object offers, or null.
template <class I>
I* queryInterface(PluginBase* object) {
  return object ? static_cast<I*>(object->newInterface(I::kInterfaceID)) : nullptr;
}

}  // namespace TUtils
