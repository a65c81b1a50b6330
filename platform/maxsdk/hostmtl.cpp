// Stand-in materials and maps.
#include "platform/maxsdk/hostmtl.h"

namespace {
// The descriptor is built by the lambda on the first call and kept in a static, so all Shader
// objects share it. The other descriptor functions below work the same way. The ids come from the
// Shader enum, which the getters use to read the values back.
ParamBlockDesc2* shaderDesc() {
  static ParamBlockDesc2* d = [] {
    ParamBlockDesc2* d = NewHostBlockDesc(0, u"shaderParameters");
    d->AddParam(Shader::amb, u"ambient", TYPE_RGBA, P_ANIMATABLE).Default(Color(0.0f, 0.0f, 0.0f));
    d->AddParam(Shader::diff, u"diffuse", TYPE_RGBA, P_ANIMATABLE).Default(Color(0.5f, 0.5f, 0.5f));
    d->AddParam(Shader::spec, u"specular", TYPE_RGBA, P_ANIMATABLE).Default(Color(0.9f, 0.9f, 0.9f));
    d->AddParam(Shader::gloss, u"glossiness", TYPE_FLOAT, P_ANIMATABLE).Default(0.1f);
    d->AddParam(Shader::spec_level, u"specularLevel", TYPE_FLOAT, P_ANIMATABLE).Default(0.0f);
    d->AddParam(Shader::soften, u"soften", TYPE_FLOAT, P_ANIMATABLE).Default(0.1f);
    return d;
  }();
  return d;
}

// The first call builds all four descriptors, whichever one is asked for. A value of which other
// than 0, 1 or 2 gives the maps block.
ParamBlockDesc2* stdBlockDesc(int which) {
  static ParamBlockDesc2* shader = [] {
    ParamBlockDesc2* d = NewHostBlockDesc(StdMat::shader_block_id, u"shaderBasic");
    d->AddParam(0, u"shaderType", TYPE_INT).Default(1);
    d->AddParam(1, u"wire", TYPE_BOOL).Default(0);
    d->AddParam(2, u"twoSided", TYPE_BOOL).Default(0);
    d->AddParam(3, u"faceMap", TYPE_BOOL).Default(0);
    d->AddParam(4, u"faceted", TYPE_BOOL).Default(0);
    return d;
  }();
  static ParamBlockDesc2* extended = [] {
    ParamBlockDesc2* d = NewHostBlockDesc(StdMat::extended_block_id, u"extendedParameters");
    d->AddParam(0, u"falloffType", TYPE_INT).Default(0);
    d->AddParam(StdMat::opacity, u"opacity", TYPE_FLOAT, P_ANIMATABLE).Default(1.0f).Range(0.0f, 1.0f);
    d->AddParam(StdMat::filter_color, u"filterColor", TYPE_RGBA, P_ANIMATABLE).Default(Color(0.5f, 0.5f, 0.5f));
    d->AddParam(3, u"ior", TYPE_FLOAT, P_ANIMATABLE).Default(1.5f);
    return d;
  }();
  static ParamBlockDesc2* sampling = [] {
    ParamBlockDesc2* d = NewHostBlockDesc(StdMat::sampling_block_id, u"sampling");
    d->AddParam(0, u"samplerEnable", TYPE_BOOL).Default(0);
    return d;
  }();
  static ParamBlockDesc2* maps = [] {
    ParamBlockDesc2* d = NewHostBlockDesc(StdMat::maps_block_id, u"maps");
    // The three tables have one entry per map slot, so the same slot number indexes the switch,
    // the map and the amount. A new material has its maps switched off, with amounts of 1.
    d->AddParam(StdMat::map_on, u"mapEnables", TYPE_BOOL_TAB).Default(0).TabSize(STD_NUM_MAPS);
    d->AddParam(StdMat::map_map, u"maps", TYPE_TEXMAP_TAB).TabSize(STD_NUM_MAPS);
    d->AddParam(StdMat::map_amount, u"mapAmounts", TYPE_FLOAT_TAB, P_ANIMATABLE).Default(1.0f).TabSize(STD_NUM_MAPS);
    return d;
  }();
  switch (which) {
    case 0: return shader;
    case 1: return extended;
    case 2: return sampling;
    default: return maps;
  }
}

ParamBlockDesc2* uvgenDesc() {
  static ParamBlockDesc2* d = [] {
    ParamBlockDesc2* d = NewHostBlockDesc(0, u"coordinates");
    d->AddParam(StdUVGen::u_offset, u"U_Offset", TYPE_FLOAT, P_ANIMATABLE).Default(0.0f);
    d->AddParam(StdUVGen::v_offset, u"V_Offset", TYPE_FLOAT, P_ANIMATABLE).Default(0.0f);
    d->AddParam(StdUVGen::u_tiling, u"U_Tiling", TYPE_FLOAT, P_ANIMATABLE).Default(1.0f);
    d->AddParam(StdUVGen::v_tiling, u"V_Tiling", TYPE_FLOAT, P_ANIMATABLE).Default(1.0f);
    d->AddParam(StdUVGen::u_angle, u"U_Angle", TYPE_ANGLE, P_ANIMATABLE).Default(0.0f);
    d->AddParam(StdUVGen::v_angle, u"V_Angle", TYPE_ANGLE, P_ANIMATABLE).Default(0.0f);
    d->AddParam(StdUVGen::w_angle, u"W_Angle", TYPE_ANGLE, P_ANIMATABLE).Default(0.0f);
    d->AddParam(StdUVGen::blur, u"Blur", TYPE_FLOAT, P_ANIMATABLE).Default(1.0f);
    d->AddParam(StdUVGen::blur_offset, u"Blur_Offset", TYPE_FLOAT, P_ANIMATABLE).Default(0.0f);
    d->AddParam(StdUVGen::noise_amt, u"Noise_Amount", TYPE_FLOAT, P_ANIMATABLE).Default(1.0f);
    d->AddParam(StdUVGen::noise_size, u"Noise_Size", TYPE_FLOAT, P_ANIMATABLE).Default(1.0f);
    d->AddParam(StdUVGen::noise_level, u"Noise_Levels", TYPE_INT, P_ANIMATABLE).Default(1);
    d->AddParam(StdUVGen::phase, u"Phase", TYPE_FLOAT, P_ANIMATABLE).Default(0.0f);
    // The default is 1 | 2 = 3: wrap in both directions, with no mirror bit.
    d->AddParam(StdUVGen::tiling, u"tiling", TYPE_INT).Default(StdUVGen::U_WRAP | StdUVGen::V_WRAP);
    d->AddParam(StdUVGen::map_channel, u"mapChannel", TYPE_INT).Default(1);
    d->AddParam(StdUVGen::uvw_source, u"uvwSource", TYPE_INT).Default(0);
    d->AddParam(StdUVGen::slot_type, u"slotType", TYPE_INT).Default(MAPSLOT_TEXTURE);
    d->AddParam(StdUVGen::coord_mapping, u"coordMapping", TYPE_INT).Default(0);
    d->AddParam(StdUVGen::flags, u"flags", TYPE_INT).Default(0);
    d->AddParam(StdUVGen::axis, u"axis", TYPE_INT).Default(0);
    return d;
  }();
  return d;
}

ParamBlockDesc2* xyzgenDesc() {
  static ParamBlockDesc2* d = [] {
    ParamBlockDesc2* d = NewHostBlockDesc(0, u"coordinates");
    const MCHAR* names[] = {u"offset_x", u"offset_y", u"offset_z", u"tiling_x", u"tiling_y",
                            u"tiling_z", u"angle_x",  u"angle_y",  u"angle_z"};
    // The loop index is used as the parameter id, so names must follow the StdXYZGen enum: 0-2
    // offsets, 3-5 tilings, 6-8 angles. For example, i = 4 is tiling_y, a float with default 1,
    // and i = 7 is angle_y, an angle with default 0.
    for (int i = 0; i < 9; ++i)
      d->AddParam(ParamID(i), names[i], i >= 6 ? TYPE_ANGLE : TYPE_FLOAT, P_ANIMATABLE)
          .Default(i >= 3 && i < 6 ? 1.0f : 0.0f);
    d->AddParam(StdXYZGen::coords, u"coords", TYPE_INT).Default(0);
    d->AddParam(StdXYZGen::map_channel, u"mapChannel", TYPE_INT).Default(1);
    d->AddParam(StdXYZGen::blur, u"blur", TYPE_FLOAT, P_ANIMATABLE).Default(1.0f);
    d->AddParam(StdXYZGen::blur_offset, u"blur_offset", TYPE_FLOAT, P_ANIMATABLE).Default(0.0f);
    return d;
  }();
  return d;
}

// Amounts and levels start at 1 and the offset at 0. With flags at 0, GetInvert answers false for
// a new output object.
ParamBlockDesc2* texoutDesc() {
  static ParamBlockDesc2* d = [] {
    ParamBlockDesc2* d = NewHostBlockDesc(0, u"output");
    d->AddParam(StdTexoutGen::output_amount, u"output_amount", TYPE_FLOAT, P_ANIMATABLE).Default(1.0f);
    d->AddParam(StdTexoutGen::bump_amount, u"bump_amount", TYPE_FLOAT, P_ANIMATABLE).Default(1.0f);
    d->AddParam(StdTexoutGen::rgb_level, u"rgb_level", TYPE_FLOAT, P_ANIMATABLE).Default(1.0f);
    d->AddParam(StdTexoutGen::rgb_offset, u"rgb_offset", TYPE_FLOAT, P_ANIMATABLE).Default(0.0f);
    d->AddParam(StdTexoutGen::flags, u"flags", TYPE_INT).Default(0);
    return d;
  }();
  return d;
}

Interval blockValidity(Animatable* a, TimeValue t) {
  // Starting from FOREVER means an object whose blocks set no limit counts as valid for all time.
  Interval v = FOREVER;
  BlocksValidity(a, t, v);
  return v;
}
}  // namespace

// ---- Generic maps and materials ----

void HostTexmap::GetUVTransform(Matrix3& m) {
  // Without a generator the caller still gets a defined matrix, the identity, and not whatever m
  // held before.
  if (UVGen* g = GetTheUVGen())
    g->GetUVTransform(m);
  else
    m.IdentityMatrix();
}

void HostTexmap::SetUVGen(UVGen* gen, int ref) {
  // Only the slot number is kept, not the pointer, so GetTheUVGen returns whatever the reference
  // holds at the time of the call.
  uvRef = ref;
  ReplaceReference(ref, gen);
}

void HostTexmap::SetXYZGen(XYZGen* gen, int ref) {
  // The slot must differ from the UV generator's when a map has both, because each getter casts
  // the content of its own slot without checking the type.
  xyzRef = ref;
  ReplaceReference(ref, gen);
}

// The override is needed because CopyStateTo casts its target to HostTexmap, and the inherited
// version would create a plain HostMtlBase. The new map gets only its class id and name here.
HostObject<Texmap>* HostTexmap::NewInstance() {
  MSTR n;
  GetClassName(n);
  return new HostTexmap(ClassID(), n.data());
}

void HostTexmap::CopyStateTo(HostObject<Texmap>* c) {
  // The base copies the sub-map slot layout and the name. The lines below add the generator slot
  // numbers, not the generators themselves.
  HostMtlBase<Texmap>::CopyStateTo(c);
  auto* t = static_cast<HostTexmap*>(c);
  t->uvRef = uvRef;
  t->xyzRef = xyzRef;
  t->evalColor = evalColor;
}

Color HostMtl::GetDiffuse(int, BOOL) { return diffuse; }

// As with HostTexmap, the exact type matters because CopyStateTo casts its target to HostMtl.
HostObject<Mtl>* HostMtl::NewInstance() {
  MSTR n;
  GetClassName(n);
  return new HostMtl(ClassID(), n.data());
}

void HostMtl::CopyStateTo(HostObject<Mtl>* c) {
  HostMtlBase<Mtl>::CopyStateTo(c);
  auto* m = static_cast<HostMtl*>(c);
  // This copies where the sub-materials live, not the sub-materials.
  m->mtlSlots = mtlSlots;
  m->diffuse = diffuse;
}

// ---- Standard material ----

Shader::Shader() : HostObject<ReferenceTarget>(REF_TARGET_CLASS_ID, STD_SHADER_CLASS_ID, u"Blinn") {
  // The getters and setter below read this block as index 0 without a null check, so it has to be
  // added before any of them is used.
  AddParamBlock(shaderDesc());
}

Color Shader::GetDiffuseClr(TimeValue t) { return GetParamBlock(0)->GetColor(diff, t); }
Color Shader::GetAmbientClr(TimeValue t) { return GetParamBlock(0)->GetColor(amb, t); }
Color Shader::GetSpecularClr(TimeValue t) { return GetParamBlock(0)->GetColor(spec, t); }
float Shader::GetGlossiness(TimeValue t) { return GetParamBlock(0)->GetFloat(gloss, t); }
float Shader::GetSpecularLevel(TimeValue t) { return GetParamBlock(0)->GetFloat(spec_level, t); }
void Shader::SetDiffuseClr(const Color& c, TimeValue t) { GetParamBlock(0)->SetValue(diff, t, c); }

StdMat::StdMat(Class_ID cid) : HostMtlBase<Mtl>(MATERIAL_CLASS_ID, cid, u"Standard") {
  // The second argument is the reference slot. Slot 1 is left out of the block sequence because
  // the shader goes there and GetShader reads it from that number.
  AddParamBlock(stdBlockDesc(0), 0);
  ReplaceReference(1, new Shader());
  AddParamBlock(stdBlockDesc(1), 2);
  AddParamBlock(stdBlockDesc(2), 3);
  AddParamBlock(stdBlockDesc(3), 4);
  std::vector<SubSlot> slots;
  // The order must match the ID_ map slot enum, since the loop below uses one index for both the
  // table entry and the name. Index 6 is ID_OP and "Opacity".
  static const MCHAR* names[STD_NUM_MAPS] = {
      u"Ambient", u"Diffuse",      u"Specular", u"Shininess",  u"Shininess Strength", u"Self-Illumination",
      u"Opacity", u"Filter Color", u"Bump",     u"Reflection", u"Refraction",         u"Displacement"};
  for (int i = 0; i < STD_NUM_MAPS; ++i) slots.push_back(SubSlot::Param(maps_block_id, map_map, i, names[i]));
  // From here on the inherited sub-map calls read and write the maps table: GetSubTexmap(1)
  // fetches entry 1 of map_map, the diffuse map.
  SetSubTexmapSlots(slots);
}

StdMat* NewDefaultStdMat() { return new StdMat(); }

// Material number and back face are ignored and the colour is read at time 0. A material whose
// shader reference is empty gives a default Color.
Color StdMat::GetDiffuse(int, BOOL) { return GetShader() ? GetShader()->GetDiffuseClr(0) : Color(); }
// Transparency is the complement of opacity at time 0: an opacity of 0.75 gives 0.25.
float StdMat::GetXParency(int, BOOL) { return 1.0f - GetOpacity(0); }
// Without a shader the call has no effect, as there is nowhere to store the colour.
void StdMat::SetDiffuse(const Color& c, TimeValue t) {
  if (GetShader()) GetShader()->SetDiffuseClr(c, t);
}
// The block is looked up by id, which does not depend on the reference slot numbers.
float StdMat::GetOpacity(TimeValue t) { return GetParamBlockByID(extended_block_id)->GetFloat(opacity, t); }
void StdMat::SetOpacity(float v, TimeValue t) { GetParamBlockByID(extended_block_id)->SetValue(opacity, t, v); }
// The switch is not animatable, so it is read and written at time 0. The slot is passed on as the
// table index without a range check here.
BOOL StdMat::MapEnabled(int slot) { return GetParamBlockByID(maps_block_id)->GetInt(map_on, 0, slot); }
void StdMat::EnableMap(int slot, BOOL on) { GetParamBlockByID(maps_block_id)->SetValue(map_on, 0, int(on), slot); }
// Unlike the switch, the amount can be animated, so the caller's time matters.
float StdMat::GetTexmapAmt(int slot, TimeValue t) {
  return GetParamBlockByID(maps_block_id)->GetFloat(map_amount, t, slot);
}
void StdMat::SetTexmapAmt(int slot, float amount, TimeValue t) {
  GetParamBlockByID(maps_block_id)->SetValue(map_amount, t, amount, slot);
}

// ---- UV and XYZ generators, output ----

StdUVGen::StdUVGen() : HostObject<UVGen>(UVGEN_CLASS_ID, STD_UVGEN_CLASS_ID, u"UVGen") { AddParamBlock(uvgenDesc()); }

// Reads the whole flag word, changes only the bits in f and writes it back. With flags 1, setting
// 4 gives 5, and clearing 4 again gives 1. f may hold several bits.
void StdUVGen::SetFlag(ULONG f, int on) {
  ULONG v = ULONG(Block()->GetInt(flags));
  Block()->SetValue(flags, 0, int(on ? (v | f) : (v & ~f)));
}

void StdUVGen::GetUVTransform(Matrix3& m) {
  // The signature has no time, so the one stored by the last Update is used, or 0 before the
  // first. Call Update first to get the transform of another frame.
  TimeValue t = updateTime_;
  m.IdentityMatrix();
  // Moving the centre of the tile to the origin makes the rotation and scale act around (0.5,
  // 0.5), not around the corner.
  m.Translate(Point3(-0.5f, -0.5f, 0.0f));
  m.RotateZ(GetWAng(t));
  // TRUE scales the translation too. Without it the -0.5 shift would stay unscaled and, at a
  // tiling of 2, the centre would land on 1.0 and not on 0.5.
  m.Scale(Point3(GetUScl(t), GetVScl(t), 1.0f), TRUE);
  // Offsets are added after scaling, so tiling does not multiply them. With angle 0, tiling 2 and
  // offset 0.1, u = 0.75 becomes 0.25, then 0.5, then 1.1.
  m.Translate(Point3(0.5f + GetUOffs(t), 0.5f + GetVOffs(t), 0.0f));
}

void StdUVGen::Update(TimeValue t, Interval& valid) {
  ++updateCalls;
  updateTime_ = t;
  // The caller's interval is intersected, not replaced, so limits from earlier steps survive: [0,
  // 100] with a validity of [50, 200] leaves [50, 100].
  valid &= Validity(t);
}

Interval StdUVGen::Validity(TimeValue t) { return blockValidity(this, t); }

UVGen* GetNewDefaultUVGen() { return new StdUVGen(); }

StdXYZGen::StdXYZGen() : HostObject<XYZGen>(XYZGEN_CLASS_ID, STD_XYZGEN_CLASS_ID, u"XYZGen") {
  // This must be the first block, because Block() fetches index 0.
  AddParamBlock(xyzgenDesc());
}

Interval StdXYZGen::Validity(TimeValue t) { return blockValidity(this, t); }

XYZGen* GetNewDefaultXYZGen() { return new StdXYZGen(); }

StdTexoutGen::StdTexoutGen() : HostObject<TextureOutput>(TEXOUTPUT_CLASS_ID, STD_TEXOUT_CLASS_ID, u"Output") {
  AddParamBlock(texoutDesc());
  // Slot 0 holds the parameter block. The two curve slots exist from the start but get no control
  // here.
  SetNumRefs(3);  // 1: RGB curve control, 2: mono curve control
}

// Same read-change-write as in StdUVGen. GetInvert reads its TEXOUT_INVERT bit from this word.
void StdTexoutGen::SetFlag(ULONG f, int on) {
  ULONG v = ULONG(Block()->GetInt(flags));
  Block()->SetValue(flags, 0, int(on ? (v | f) : (v & ~f)));
}

void StdTexoutGen::Update(TimeValue t, Interval& valid) {
  ++updateCalls;
  // No time is stored here, unlike in StdUVGen, because the level getters take the time as an
  // argument.
  valid &= Validity(t);
}

Interval StdTexoutGen::Validity(TimeValue t) { return blockValidity(this, t); }

TextureOutput* GetNewDefaultTextureOutput() { return new StdTexoutGen(); }
