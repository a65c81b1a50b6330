// The renderer family's shader classes: the OSL and GLSL texture maps and the OSL, GLSL and
// MDL materials, with the interfaces a translator asks them for. Each keeps its settings in
// block 0 (described as data); the shader's own parameters are the parameters of block 1,
// which a scene file or a test declares, and which the tweak accessor enumerates as typed
// host values in their declaration order. The UV generator is reference 1 (reference 2 for
// the MDL material).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/maxsdk/fpinterface.h"
#include "platform/maxsdk/hostmtl.h"

namespace TUtils {
class TeskPlugin;
}

#define TK_OSL_TEX_CLASS_ID Class_ID(0x0a8f5db2, 0x12b03f34)
#define TK_GLSL_TEX_CLASS_ID Class_ID(0x255b6d8c, 0x327d6190)
#define TK_OSL_MTL_CLASS_ID Class_ID(0x11087cdc, 0x4b78480c)
#define TK_GLSL_MTL_CLASS_ID Class_ID(0x3eaa4843, 0x75570b30)
#define TK_MDL_MTL_CLASS_ID Class_ID(0x32db443c, 0x05bd633c)

// ---- Interfaces ----

#define TWEAK_ACCESSOR_INTERFACE_ID Interface_ID(0x5478019a, 0x126a6cc5)
// By number (GetInterface(ULONG)).
constexpr ULONG kShaderIncludePathInterface = 0x00c7da50;
constexpr ULONG kMdlDataInterface = 0x0170765f;
constexpr ULONG kMtlDisplacementHolderInterface = 0x0141c540;

// One shader parameter as the enumeration hands it over.
struct TweakParameter {
  FPValue value;
  const char* name = nullptr;  // 8-bit text
};

// Enumerates the shader's parameters.
class TweakAccessorInterface : public BaseInterface {
 public:
  class EnumerateCallback {
   public:
    virtual ~EnumerateCallback() = default;
    // Called once per parameter; false stops the enumeration.
    virtual bool onParameter(const TweakParameter& parameter) = 0;
  };
  Interface_ID GetID() override { return TWEAK_ACCESSOR_INTERFACE_ID; }
  virtual void enumerateParameters(EnumerateCallback& callback) = 0;
};

// The OSL classes' shader include path.
class ShaderIncludePathInterface {
 public:
  virtual ~ShaderIncludePathInterface() = default;
  // which 0: the include path, as 8-bit text (never null).
  virtual const char* getPath(int which) = 0;
};

// The MDL material's data record, passed on unread to the core's material.
constexpr int kMdlRecordSize = 16;
class MdlDataInterface {
 public:
  virtual ~MdlDataInterface() = default;
  virtual void fillRecord(unsigned char* record) = 0;
};

// Holds the displacement plugin the geometry export made for a node of this material.
class MtlDisplacementHolder {
 public:
  virtual ~MtlDisplacementHolder() = default;
  virtual TUtils::TeskPlugin* displacedMesh() = 0;
  virtual void setDisplacedMesh(TUtils::TeskPlugin* plugin) = 0;
};

// ---- Parameter ids of block 0 ----

namespace OslTex {
enum : ParamID { shader_file = 0, output_color = 9, output_alpha = 10, include_path = 100 };
}
namespace GlslShader {  // the GLSL map and material alike
enum : ParamID {
  shader_file = 0,
  max_ray_depth = 6,
  clamp_result = 8,
  clamp_value = 9,
  inline_shader = 11,
  use_inline_shader = 12
};
}
namespace OslMtl {
enum : ParamID { shader_file = 0, max_ray_depth = 4, output_closure = 11, include_path = 100 };
}
namespace MdlMtl {
// mdl_data: four ints, the record's 16 bytes in little-endian order.
enum : ParamID { file = 0, module = 1, material = 3, max_ray_depth = 4, mdl_data = 100 };
}  // namespace MdlMtl

// The block id of the shader's parameters.
constexpr BlockID kShaderParamsBlock = 1;

// The shader parameters of obj's block 1 as the enumeration gives them, each into cb until it
// answers false. Texture values refer to the map; the rest are copies.
void EnumerateShaderBlock(Animatable* obj, TweakAccessorInterface::EnumerateCallback& cb);

// ---- Classes ----

class ShaderTexmap : public HostTexmap {
 public:
  // cid: one of the two map classes.
  explicit ShaderTexmap(Class_ID cid);
  ~ShaderTexmap() override;
  BaseInterface* GetInterface(Interface_ID id) override;
  void* GetInterface(ULONG id) override;

 protected:
  HostObject<Texmap>* NewInstance() override { return new ShaderTexmap(ClassID()); }

 private:
  class Faces;
  std::unique_ptr<Faces> faces_;
};

class ShaderMtl : public HostMtl {
 public:
  // cid: one of the three material classes.
  explicit ShaderMtl(Class_ID cid);
  ~ShaderMtl() override;
  BaseInterface* GetInterface(Interface_ID id) override;
  void* GetInterface(ULONG id) override;

 protected:
  HostObject<Mtl>* NewInstance() override { return new ShaderMtl(ClassID()); }

 private:
  class Faces;
  std::unique_ptr<Faces> faces_;
};

// A map or material of a shader class, or null for another class.
ShaderTexmap* NewShaderTexmap(Class_ID cid);
ShaderMtl* NewShaderMtl(Class_ID cid);
