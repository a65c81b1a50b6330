// The shader classes: block 0 from a table per class, block 1 enumerated as the shader's
// parameters, and the interfaces each class answers.
#include "platform/maxsdk/shaderclasses.h"

#include <string>
#include <vector>

#include "platform/maxsdk/describedmaps.h"
#include "platform/maxsdk/describedrows.h"

namespace {

using described::text;
// A number of the given type with its default.
DescribedParam number(ParamID id, const MCHAR* name, ParamType2 type, float def = 0) {
  return described::param(id, name, type, def);
}

const std::vector<DescribedParam>& oslTexParams() {
  // Built on the first call and shared by reference afterwards, so every object of the class reads
  // the same table.
  static const std::vector<DescribedParam> p = {
      text(OslTex::shader_file, u"shader_file"), text(OslTex::output_color, u"output_color"),
      text(OslTex::output_alpha, u"output_alpha"), text(OslTex::include_path, u"include_path")};
  return p;
}
const std::vector<DescribedParam>& glslParams() {
  namespace G = GlslShader;
  // The GLSL map and the GLSL material both use this table, so a change here alters block 0 of
  // both classes.
  static const std::vector<DescribedParam> p = {text(G::shader_file, u"shader_file"),
                                                number(G::max_ray_depth, u"max_ray_depth", TYPE_INT, 5),
                                                number(G::clamp_result, u"clamp_result", TYPE_INT),
                                                number(G::clamp_value, u"clamp_value", TYPE_FLOAT, 1),
                                                text(G::inline_shader, u"inline_shader"),
                                                number(G::use_inline_shader, u"use_inline_shader", TYPE_INT)};
  return p;
}
const std::vector<DescribedParam>& oslMtlParams() {
  static const std::vector<DescribedParam> p = {
      text(OslMtl::shader_file, u"shader_file"), number(OslMtl::max_ray_depth, u"max_ray_depth", TYPE_INT, 5),
      text(OslMtl::output_closure, u"output_closure"), text(OslMtl::include_path, u"include_path")};
  return p;
}
const std::vector<DescribedParam>& mdlParams() {
  // mdl_data carries the 16-byte record as four ints, which MdlData::fillRecord unpacks again. Its
  // size has to stay in step with kMdlRecordSize, since 16 / 4 = 4 ints.
  static const std::vector<DescribedParam> p = {
      text(MdlMtl::file, u"mdl_file"), text(MdlMtl::module, u"mdl_module"), text(MdlMtl::material, u"mdl_material"),
      number(MdlMtl::max_ray_depth, u"max_ray_depth", TYPE_INT, 5),
      DescribedParam{MdlMtl::mdl_data, u"mdl_data", TYPE_INT_TAB, {0, 0, 0, 0}, 4}};
  return p;
}

// The block-0 table and the name of each class.
struct ShaderClass {
  Class_ID cid;
  const MCHAR* name;
  // A function rather than a vector, so a table is built only when an object of its class first
  // asks for it and does not depend on the order of static initialization.
  const std::vector<DescribedParam>& (*params)();
  // Reference number for the default UV generator; a negative value means the class gets none, as
  // with the two GLSL classes.
  int uvGenRef;
};
const ShaderClass kClasses[] = {
    {TK_OSL_TEX_CLASS_ID, u"OSL Map", oslTexParams, 1},      {TK_GLSL_TEX_CLASS_ID, u"GLSL Map", glslParams, -1},
    {TK_OSL_MTL_CLASS_ID, u"OSL Material", oslMtlParams, 1}, {TK_GLSL_MTL_CLASS_ID, u"GLSL Material", glslParams, -1},
    {TK_MDL_MTL_CLASS_ID, u"MDL Material", mdlParams, 2},
};
// Linear search over the five rows. Null means the id is not a shader class, and the constructors
// then add neither block nor UV generator.
const ShaderClass* findClass(Class_ID cid) {
  for (const ShaderClass& c : kClasses)
    if (c.cid == cid) return &c;
  return nullptr;
}

// Names a new object of cls and builds its block 0 (reference 0).
template <class Object>
void buildObject(Object* obj, const ShaderClass& cls) {
  obj->SetClassName(cls.name);
  // The block takes reference 0, so the constructors call this before they place a UV generator at
  // reference 1 or 2.
  obj->AddParamBlock(DescribedBlockDesc(cls.params()), 0);
}

// The typed host value of one parameter of a block; false for a type the enumeration skips.
bool loadValue(IParamBlock2* pb, const ParamDef& def, FPValue& v) {
  const ParamID id = def.ID;
  switch (static_cast<int>(def.type)) {
    case TYPE_FLOAT:
    case TYPE_ANGLE:
    case TYPE_WORLD:
    case TYPE_PCNT_FRAC: v.LoadFloat(pb->GetFloat(id, 0)); return true;
    case TYPE_INT:
    case TYPE_INDEX:
    case TYPE_RADIOBTN_INDEX: v.LoadInt(pb->GetInt(id, 0)); return true;
    // Any nonzero int becomes true, so a stored 2 and a stored 1 reach the callback alike.
    case TYPE_BOOL: v.LoadBool(pb->GetInt(id, 0) != 0); return true;
    case TYPE_STRING:
    case TYPE_FILENAME: {
      const MCHAR* s = pb->GetStr(id, 0);
      // A string parameter that was never set may read as null; the callback gets empty text
      // instead.
      v.LoadString(s ? s : u"");
      return true;
    }
    case TYPE_TEXMAP: v.LoadObject(TYPE_TEXMAP, pb->GetTexmap(id, 0)); return true;
    case TYPE_RGBA: v.LoadColor(pb->GetColor(id, 0)); return true;
    case TYPE_POINT3: v.LoadPoint3(pb->GetPoint3(id, 0)); return true;
    case TYPE_POINT4: v.LoadPoint4(pb->GetPoint4(id, 0)); return true;
    case TYPE_FRGBA: v.LoadAColor(pb->GetAColor(id, 0)); return true;
    case TYPE_POINT2: v.LoadPoint2(pb->GetPoint2(id, 0)); return true;
    case TYPE_INT_TAB:
    case TYPE_BOOL_TAB: {
      Tab<int> tab;
      const int n = pb->Count(id);
      // Sizing the table first is required, because Tab's operator[] throws for an index at or
      // beyond the count.
      tab.SetCount(n);
      for (int i = 0; i < n; ++i) tab[i] = pb->GetInt(id, 0, i);
      // Int and bool tables share the copy loop; only this flag tells the receiver which of the
      // two it holds.
      v.LoadIntTab(tab, def.type == TYPE_BOOL_TAB);
      return true;
    }
    // Tells EnumerateShaderBlock to pass over this parameter and go on with the next one.
    default: return false;
  }
}

class TweakAccessor : public TweakAccessorInterface {
 public:
  explicit TweakAccessor(Animatable* owner) : owner_(owner) {}
  void enumerateParameters(EnumerateCallback& cb) override { EnumerateShaderBlock(owner_, cb); }

 private:
  Animatable* owner_;
};

class IncludePath : public ShaderIncludePathInterface {
 public:
  explicit IncludePath(Animatable* owner) : owner_(owner) {}
  const char* getPath(int which) override {
    IParamBlock2* pb = owner_->GetParamBlockByID(0);
    // Both OSL classes declare include_path as id 100, so the OslTex constant also reads the
    // material's block. If one id changes, this lookup must tell the classes apart. Any index but
    // 0, a missing block or a null string gives empty text.
    const MCHAR* s = which == 0 && pb ? pb->GetStr(OslTex::include_path, 0) : nullptr;
    // The member keeps the converted text alive after the return. The pointer handed out holds
    // until the next getPath call on this object or the object's end.
    text_ = s ? MSTR(s).ToUTF8() : std::string();
    return text_.c_str();
  }

 private:
  Animatable* owner_;
  std::string text_;
};

class MdlData : public MdlDataInterface {
 public:
  explicit MdlData(Animatable* owner) : owner_(owner) {}
  // Writes exactly kMdlRecordSize bytes, so the caller must supply a buffer of at least 16. Words
  // the block does not hold are written as zero, which leaves no byte of the record unset.
  void fillRecord(unsigned char* record) override {
    IParamBlock2* pb = owner_->GetParamBlockByID(0);
    for (int i = 0; i < kMdlRecordSize / 4; ++i) {
      const uint32_t word = pb && i < pb->Count(MdlMtl::mdl_data) ? uint32_t(pb->GetInt(MdlMtl::mdl_data, 0, i)) : 0;
      // Lowest byte first, whatever the machine's byte order: the word 0x04030201 fills the bytes
      // 01 02 03 04. The word is unsigned so that the shift of a negative int brings in no sign
      // bits.
      for (int b = 0; b < 4; ++b) record[i * 4 + b] = static_cast<unsigned char>(word >> (8 * b));
    }
  }

 private:
  Animatable* owner_;
};

class DisplacementHolder : public MtlDisplacementHolder {
 public:
  TUtils::TeskPlugin* displacedMesh() override { return plugin_; }
  // Only the pointer is stored. The holder neither deletes the old plugin nor the new one, so
  // their lifetime is the caller's concern.
  void setDisplacedMesh(TUtils::TeskPlugin* plugin) override { plugin_ = plugin; }

 private:
  TUtils::TeskPlugin* plugin_ = nullptr;
};

bool isOsl(Class_ID cid) { return cid == TK_OSL_TEX_CLASS_ID || cid == TK_OSL_MTL_CLASS_ID; }

}  // namespace

void EnumerateShaderBlock(Animatable* obj, TweakAccessorInterface::EnumerateCallback& cb) {
  // A null object or one without block 1 ends the enumeration before the callback is called.
  IParamBlock2* pb = obj ? obj->GetParamBlockByID(kShaderParamsBlock) : nullptr;
  if (!pb) return;
  ParamBlockDesc2* desc = pb->GetDesc();
  for (int i = 0; i < desc->Count(); ++i) {
    const ParamDef& def = desc->GetParamDef(i);
    TweakParameter p;
    // An unsupported type is skipped without a call, so the callback may see fewer parameters than
    // the block declares.
    if (!loadValue(pb, def, p.value)) continue;
    const std::string name = def.int_name.ToUTF8();
    // The name points into a string local to this pass of the loop. A callback that needs it after
    // onParameter returns must copy it.
    p.name = name.c_str();
    if (!cb.onParameter(p)) return;
  }
}

// The interfaces of one object; the tweak accessor only while the object has a block 1.
class ShaderFaces {
 public:
  ShaderFaces(Animatable* owner, Class_ID cid)
      : cid_(cid), tweaks_(owner), includePath_(owner), mdlData_(owner), owner_(owner) {}

  BaseInterface* byId(Interface_ID id) {
    // The block is looked up on each request, so the answer changes once block 1 is added to the
    // object.
    if (id == TWEAK_ACCESSOR_INTERFACE_ID && owner_->GetParamBlockByID(kShaderParamsBlock)) return &tweaks_;
    return nullptr;
  }
  void* byNumber(ULONG id) {
    if (id == kShaderIncludePathInterface && isOsl(cid_))
      return static_cast<ShaderIncludePathInterface*>(&includePath_);
    if (id == kMdlDataInterface && cid_ == TK_MDL_MTL_CLASS_ID) return static_cast<MdlDataInterface*>(&mdlData_);
    if (id == kMtlDisplacementHolderInterface && cid_ == TK_MDL_MTL_CLASS_ID)
      return static_cast<MtlDisplacementHolder*>(&holder_);
    return nullptr;
  }

 private:
  Class_ID cid_;
  TweakAccessor tweaks_;
  IncludePath includePath_;
  MdlData mdlData_;
  DisplacementHolder holder_;
  // Not owned: the faces are a member of this very object and die with it.
  Animatable* owner_;
};

class ShaderTexmap::Faces : public ShaderFaces {
 public:
  using ShaderFaces::ShaderFaces;
};
class ShaderMtl::Faces : public ShaderFaces {
 public:
  using ShaderFaces::ShaderFaces;
};

// The faces exist before the body runs, because GetInterface dereferences them without a check. At
// this point they only store the owner pointer.
ShaderTexmap::ShaderTexmap(Class_ID cid) : HostTexmap(cid), faces_(std::make_unique<Faces>(this, cid)) {
  if (const ShaderClass* cls = findClass(cid)) {
    buildObject(this, *cls);
    if (cls->uvGenRef >= 0) SetUVGen(GetNewDefaultUVGen(), cls->uvGenRef);
  }
}
// Defined here, where Faces is complete; the header only declares it, and unique_ptr needs the
// full type to delete it.
ShaderTexmap::~ShaderTexmap() = default;

BaseInterface* ShaderTexmap::GetInterface(Interface_ID id) {
  // The shader interfaces are tried first, and whatever they do not answer goes to the host base
  // class.
  if (BaseInterface* face = faces_->byId(id)) return face;
  return HostTexmap::GetInterface(id);
}
void* ShaderTexmap::GetInterface(ULONG id) {
  if (void* face = faces_->byNumber(id)) return face;
  return HostTexmap::GetInterface(id);
}

ShaderMtl::ShaderMtl(Class_ID cid) : HostMtl(cid), faces_(std::make_unique<Faces>(this, cid)) {
  if (const ShaderClass* cls = findClass(cid)) {
    buildObject(this, *cls);
    // The generator is set as a plain reference: number 1 for the OSL material, 2 for the MDL
    // material. The GLSL material's -1 skips the step.
    if (cls->uvGenRef >= 0) ReplaceReference(cls->uvGenRef, GetNewDefaultUVGen());
  }
}
ShaderMtl::~ShaderMtl() = default;

BaseInterface* ShaderMtl::GetInterface(Interface_ID id) {
  if (BaseInterface* face = faces_->byId(id)) return face;
  return HostMtl::GetInterface(id);
}
void* ShaderMtl::GetInterface(ULONG id) {
  if (void* face = faces_->byNumber(id)) return face;
  return HostMtl::GetInterface(id);
}

ShaderTexmap* NewShaderTexmap(Class_ID cid) {
  // Restricts the ids to the two maps. A material id would also be found in kClasses and would
  // otherwise build a texture map with a material's block.
  return cid == TK_OSL_TEX_CLASS_ID || cid == TK_GLSL_TEX_CLASS_ID ? new ShaderTexmap(cid) : nullptr;
}
ShaderMtl* NewShaderMtl(Class_ID cid) {
  return cid == TK_OSL_MTL_CLASS_ID || cid == TK_GLSL_MTL_CLASS_ID || cid == TK_MDL_MTL_CLASS_ID ? new ShaderMtl(cid)
                                                                                                 : nullptr;
}
