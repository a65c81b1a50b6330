// Stand-in materials and maps: generic ones whose sub-maps and sub-materials are slots (a reference
// or a block parameter), and the thin classes the plug-in calls by name (standard material and its
// shader, standard UV and XYZ generators, the output object).
#pragma once

#include <vector>

#include "platform/maxsdk/hostobject.h"
#include "platform/maxsdk/mtl.h"

#define STD_MTL_CLASS_ID Class_ID(0x2, 0)
#define STD2_MTL_CLASS_ID Class_ID(0x3, 0)
#define STD_UVGEN_CLASS_ID Class_ID(0x100, 0)
#define STD_XYZGEN_CLASS_ID Class_ID(0x200, 0)
#define STD_TEXOUT_CLASS_ID Class_ID(0x300, 0)
#define STD_SHADER_CLASS_ID Class_ID(0x38, 0)  // Blinn

// Where a sub-map or sub-material lives: a reference slot, or a parameter (block id, id, tab).
struct SubSlot {
  int ref = -1;
  BlockID block = -1;
  ParamID param = -1;
  int tab = 0;
  MSTR name;
  static SubSlot Ref(int r, const MCHAR* n = u"") {
    SubSlot s;
    s.ref = r;
    s.name = MSTR(n);
    return s;
  }
  static SubSlot Param(BlockID b, ParamID p, int tab = 0, const MCHAR* n = u"") {
    SubSlot s;
    s.block = b;
    s.param = p;
    s.tab = tab;
    s.name = MSTR(n);
    return s;
  }
};

template <class Base>
class HostMtlBase : public HostObject<Base> {
 public:
  using HostObject<Base>::HostObject;

  int NumSubTexmaps() override { return int(texSlots.size()); }
  Texmap* GetSubTexmap(int i) override { return static_cast<Texmap*>(SlotGet(texSlots, i)); }
  void SetSubTexmap(int i, Texmap* m) override { SlotSet(texSlots, i, m); }
  MSTR GetSubTexmapSlotName(int i) override {
    return i >= 0 && i < NumSubTexmaps() ? texSlots[size_t(i)].name : MSTR();
  }
  Interval Validity(TimeValue t) override {
    Interval v = FOREVER;
    BlocksValidity(this, t, v);
    return v;
  }
  void SetSubTexmapSlots(std::vector<SubSlot> slots) { texSlots = std::move(slots); }

 protected:
  ReferenceTarget* SlotGet(const std::vector<SubSlot>& slots, int i) {
    if (i < 0 || size_t(i) >= slots.size()) return nullptr;
    const SubSlot& s = slots[size_t(i)];
    if (s.ref >= 0) return this->GetReference(s.ref);
    IParamBlock2* pb = this->GetParamBlockByID(s.block);
    return pb ? pb->GetReferenceTarget(s.param, 0, s.tab) : nullptr;
  }
  void SlotSet(const std::vector<SubSlot>& slots, int i, ReferenceTarget* m) {
    if (i < 0 || size_t(i) >= slots.size()) return;
    const SubSlot& s = slots[size_t(i)];
    if (s.ref >= 0) {
      this->ReplaceReference(s.ref, m);
      this->NotifyDependents(FOREVER, PART_TEXMAP, REFMSG_CHANGE);
    } else if (IParamBlock2* pb = this->GetParamBlockByID(s.block)) {
      pb->SetValue(s.param, 0, m, s.tab);
    }
  }
  void CopyStateTo(HostObject<Base>* c) override {
    auto* m = static_cast<HostMtlBase*>(c);
    m->texSlots = texSlots;
    m->SetName(this->GetName());
  }
  HostObject<Base>* NewInstance() override {
    MSTR n;
    this->GetClassName(n);
    return new HostMtlBase(this->SuperClassID(), this->ClassID(), n.data());
  }

  std::vector<SubSlot> texSlots;
};

// A generic map: sub-maps by slot, an optional UV or XYZ generator in a reference slot.
class HostTexmap : public HostMtlBase<Texmap> {
 public:
  explicit HostTexmap(Class_ID cid, const MCHAR* className = u"")
      : HostMtlBase<Texmap>(TEXMAP_CLASS_ID, cid, className) {}
  UVGen* GetTheUVGen() override { return uvRef >= 0 ? static_cast<UVGen*>(GetReference(uvRef)) : nullptr; }
  XYZGen* GetTheXYZGen() override { return xyzRef >= 0 ? static_cast<XYZGen*>(GetReference(xyzRef)) : nullptr; }
  void GetUVTransform(Matrix3& m) override;
  // Puts gen into reference slot ref and answers it as the map's generator.
  void SetUVGen(UVGen* gen, int ref);
  void SetXYZGen(XYZGen* gen, int ref);

 protected:
  HostObject<Texmap>* NewInstance() override;
  void CopyStateTo(HostObject<Texmap>* c) override;

 private:
  int uvRef = -1, xyzRef = -1;
};

// A generic material: sub-maps and sub-materials by slot.
class HostMtl : public HostMtlBase<Mtl> {
 public:
  explicit HostMtl(Class_ID cid, const MCHAR* className = u"") : HostMtlBase<Mtl>(MATERIAL_CLASS_ID, cid, className) {}
  int NumSubMtls() override { return int(mtlSlots.size()); }
  Mtl* GetSubMtl(int i) override { return static_cast<Mtl*>(SlotGet(mtlSlots, i)); }
  void SetSubMtl(int i, Mtl* m) override { SlotSet(mtlSlots, i, m); }
  MSTR GetSubMtlSlotName(int i) override { return i >= 0 && i < NumSubMtls() ? mtlSlots[size_t(i)].name : MSTR(); }
  void SetSubMtlSlots(std::vector<SubSlot> slots) { mtlSlots = std::move(slots); }
  Color GetDiffuse(int mtlNum = 0, BOOL backFace = FALSE) override;
  void SetDiffuse(const Color& c) { diffuse = c; }

 protected:
  HostObject<Mtl>* NewInstance() override;
  void CopyStateTo(HostObject<Mtl>* c) override;

 private:
  std::vector<SubSlot> mtlSlots;
  Color diffuse{0.5f, 0.5f, 0.5f};
};

// Shading component of the standard material (its sub-anim 1).
class Shader : public HostObject<ReferenceTarget> {
 public:
  enum { amb = 0, diff = 1, spec = 2, gloss = 3, spec_level = 4, soften = 5 };  // block 0 ids
  Shader();
  Color GetDiffuseClr(TimeValue t = 0);
  Color GetAmbientClr(TimeValue t = 0);
  Color GetSpecularClr(TimeValue t = 0);
  float GetGlossiness(TimeValue t = 0);
  float GetSpecularLevel(TimeValue t = 0);
  void SetDiffuseClr(const Color& c, TimeValue t = 0);

 protected:
  HostObject<ReferenceTarget>* NewInstance() override { return new Shader(); }
};

// Map slots of the standard material (table index of the maps block).
enum {
  ID_AM = 0,
  ID_DI = 1,
  ID_SP = 2,
  ID_SH = 3,
  ID_SS = 4,
  ID_SI = 5,
  ID_OP = 6,
  ID_FI = 7,
  ID_BU = 8,
  ID_RL = 9,
  ID_RR = 10,
  ID_DP = 11,
  STD_NUM_MAPS = 12
};

// The standard material. References: 0 shader block, 1 shader, 2 extended block (id 1: opacity
// ParamID 1), 3 sampling block, 4 maps block (id 3: ParamIDs 0 on, 1 map, 2 amount, tab = slot).
// Blocks by index 0..3 are slots 0, 2, 3, 4, so GetParamBlock(3) is the maps block.
class StdMat : public HostMtlBase<Mtl> {
 public:
  enum { shader_block_id = 0, extended_block_id = 1, sampling_block_id = 2, maps_block_id = 3 };
  enum { opacity = 1, filter_color = 2 };            // extended block ids
  enum { map_on = 0, map_map = 1, map_amount = 2 };  // maps block ids
  explicit StdMat(Class_ID cid = STD2_MTL_CLASS_ID);
  Shader* GetShader() { return static_cast<Shader*>(GetReference(1)); }
  Color GetDiffuse(int mtlNum = 0, BOOL backFace = FALSE) override;
  float GetXParency(int mtlNum = 0, BOOL backFace = FALSE) override;
  void SetDiffuse(const Color& c, TimeValue t = 0);
  float GetOpacity(TimeValue t);
  void SetOpacity(float v, TimeValue t = 0);
  BOOL MapEnabled(int slot);
  void EnableMap(int slot, BOOL on);
  float GetTexmapAmt(int slot, TimeValue t);
  void SetTexmapAmt(int slot, float amount, TimeValue t = 0);

 protected:
  HostObject<Mtl>* NewInstance() override { return new StdMat(ClassID()); }
};
StdMat* NewDefaultStdMat();

// The standard UV generator: block 0 holds its settings (ids below).
class StdUVGen : public HostObject<UVGen> {
 public:
  enum {
    u_offset = 0,
    v_offset,
    u_tiling,
    v_tiling,
    u_angle,
    v_angle,
    w_angle,
    blur,
    blur_offset,
    noise_amt,
    noise_size,
    noise_level,
    phase,
    tiling,
    map_channel,
    uvw_source,
    slot_type,
    coord_mapping,
    flags,
    axis
  };
  // Flags of GetFlag.
  enum { U_WRAP = 1, V_WRAP = 2, U_MIRROR = 4, V_MIRROR = 8, UV_NOISE = 16, UV_NOISE_ANI = 32 };
  StdUVGen();
  BOOL IsStdUVGen() override { return TRUE; }
  int GetSlotType() override { return Block()->GetInt(slot_type); }
  void SetSlotType(int t) { Block()->SetValue(slot_type, 0, t); }
  int GetUVWSource() override { return Block()->GetInt(uvw_source); }
  void SetUVWSource(int s) { Block()->SetValue(uvw_source, 0, s); }
  int GetMapChannel() override { return Block()->GetInt(map_channel); }
  void SetMapChannel(int c) { Block()->SetValue(map_channel, 0, c); }
  int GetTextureTiling() override { return Block()->GetInt(tiling); }
  void SetTextureTiling(int bits) { Block()->SetValue(tiling, 0, bits); }
  int GetCoordMapping(int /*which*/) { return Block()->GetInt(coord_mapping); }
  void SetCoordMapping(int m) { Block()->SetValue(coord_mapping, 0, m); }
  int GetAxis() override { return Block()->GetInt(axis); }
  BOOL GetFlag(ULONG f) { return (ULONG(Block()->GetInt(flags)) & f) != 0; }
  void SetFlag(ULONG f, int on);
  float GetUOffs(TimeValue t) { return Block()->GetFloat(u_offset, t); }
  float GetVOffs(TimeValue t) { return Block()->GetFloat(v_offset, t); }
  float GetUScl(TimeValue t) { return Block()->GetFloat(u_tiling, t); }
  float GetVScl(TimeValue t) { return Block()->GetFloat(v_tiling, t); }
  float GetUAng(TimeValue t) { return Block()->GetFloat(u_angle, t); }
  float GetVAng(TimeValue t) { return Block()->GetFloat(v_angle, t); }
  float GetWAng(TimeValue t) { return Block()->GetFloat(w_angle, t); }
  float GetBlur(TimeValue t) { return Block()->GetFloat(blur, t); }
  float GetBlurOffs(TimeValue t) { return Block()->GetFloat(blur_offset, t); }
  float GetNoiseAmt(TimeValue t) { return Block()->GetFloat(noise_amt, t); }
  float GetNoiseSize(TimeValue t) { return Block()->GetFloat(noise_size, t); }
  int GetNoiseLev(TimeValue t) { return Block()->GetInt(noise_level, t); }
  float GetNoisePhs(TimeValue t) { return Block()->GetFloat(phase, t); }
  // UV transform: translate by -0.5, rotate by the W angle, scale by the tiling, translate back
  // and by the offsets.
  void GetUVTransform(Matrix3& uvtrans) override;
  void Update(TimeValue t, Interval& valid) override;
  Interval Validity(TimeValue t) override;
  IParamBlock2* Block() { return GetParamBlock(0); }

 protected:
  HostObject<UVGen>* NewInstance() override { return new StdUVGen(); }

 private:
  TimeValue updateTime_ = 0;  // the UV transform is the one at the last Update, as in the host
};
UVGen* GetNewDefaultUVGen();

// The standard XYZ generator: block 0, per axis offset (ids 0-2), tiling (3-5) and angle (6-8).
class StdXYZGen : public HostObject<XYZGen> {
 public:
  enum {
    offset_x = 0,
    offset_y,
    offset_z,
    tiling_x,
    tiling_y,
    tiling_z,
    angle_x,
    angle_y,
    angle_z,
    coords,
    map_channel,
    blur,
    blur_offset
  };
  StdXYZGen();
  BOOL IsStdXYZGen() override { return TRUE; }
  int GetCoordSystem() override { return Block()->GetInt(coords); }
  void SetCoordSystem(int s) { Block()->SetValue(coords, 0, s); }
  int GetMapChannel() override { return Block()->GetInt(map_channel); }
  float GetOffs(int axis, TimeValue t) { return Block()->GetFloat(ParamID(offset_x + axis), t); }
  float GetScl(int axis, TimeValue t) { return Block()->GetFloat(ParamID(tiling_x + axis), t); }
  float GetAng(int axis, TimeValue t) { return Block()->GetFloat(ParamID(angle_x + axis), t); }
  float GetBlur(TimeValue t) { return Block()->GetFloat(blur, t); }
  Interval Validity(TimeValue t) override;
  IParamBlock2* Block() { return GetParamBlock(0); }

 protected:
  HostObject<XYZGen>* NewInstance() override { return new StdXYZGen(); }
};
XYZGen* GetNewDefaultXYZGen();

// The standard output object: block 0 and curve controls in references 1 (RGB) and 2 (mono).
class StdTexoutGen : public HostObject<TextureOutput> {
 public:
  enum { output_amount = 0, bump_amount, rgb_level, rgb_offset, flags };
  StdTexoutGen();
  int GetInvert() override { return GetFlag(TEXOUT_INVERT); }
  BOOL GetFlag(ULONG f) override { return (ULONG(Block()->GetInt(flags)) & f) != 0; }
  void SetFlag(ULONG f, int on);
  float GetOutputLevel(TimeValue t) override { return Block()->GetFloat(output_amount, t); }
  float GetOutAmt(TimeValue t) { return Block()->GetFloat(output_amount, t); }
  float GetBumpAmt(TimeValue t) { return Block()->GetFloat(bump_amount, t); }
  float GetRGBAmt(TimeValue t) { return Block()->GetFloat(rgb_level, t); }
  float GetRGBOff(TimeValue t) { return Block()->GetFloat(rgb_offset, t); }
  void Update(TimeValue t, Interval& valid) override;
  Interval Validity(TimeValue t) override;
  IParamBlock2* Block() { return GetParamBlock(0); }

 protected:
  HostObject<TextureOutput>* NewInstance() override { return new StdTexoutGen(); }
};
TextureOutput* GetNewDefaultTextureOutput();
