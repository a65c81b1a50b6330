// Stand-in lights.
#include "platform/maxsdk/lights.h"

#include "platform/maxsdk/mtl.h"

namespace {
// Builds the standard and photometric lights over parameter blocks and answers light evaluation
// from them. A standard light reads most of its numbers from the old-style block at reference 0
// and its switches and biases from the block at reference 1, while a photometric light keeps
// everything in one block. The constructors create these blocks first, because the getters use
// them without a null test. Getters that take an interval pass it to the block to be narrowed, and
// EvalLightState collects their answers into one LightState. The two block descriptions are built
// once and shared by all lights of their kind.
ParamBlockDesc2* switchesDesc() {
  static ParamBlockDesc2* d = [] {
    ParamBlockDesc2* d = NewHostBlockDesc(0, u"lightSettings");
    d->AddParam(HostLight::on, u"on", TYPE_BOOL).Default(1);
    d->AddParam(HostLight::shadows, u"castShadows", TYPE_BOOL).Default(0);
    d->AddParam(HostLight::decay_type, u"decayType", TYPE_INT).Default(DECAY_NONE);
    d->AddParam(HostLight::use_near_atten, u"useNearAtten", TYPE_BOOL).Default(0);
    d->AddParam(HostLight::use_far_atten, u"useFarAtten", TYPE_BOOL).Default(0);
    d->AddParam(HostLight::affect_diffuse, u"affectDiffuse", TYPE_BOOL).Default(1);
    d->AddParam(HostLight::affect_specular, u"affectSpecular", TYPE_BOOL).Default(1);
    d->AddParam(HostLight::projector, u"projector", TYPE_BOOL).Default(0);
    d->AddParam(HostLight::spot_shape, u"coneShape", TYPE_INT).Default(CIRCLE_LIGHT);
    d->AddParam(HostLight::overshoot, u"overShoot", TYPE_BOOL).Default(0);
    d->AddParam(HostLight::ray_bias, u"raytraceBias", TYPE_FLOAT, P_ANIMATABLE).Default(0.2f);
    d->AddParam(HostLight::map_bias, u"mapBias", TYPE_FLOAT, P_ANIMATABLE).Default(1.0f);
    return d;
  }();
  return d;
}

// The three web rotations are not animatable, which is why their getters take neither a time nor
// an interval.
ParamBlockDesc2* photometricDesc() {
  static ParamBlockDesc2* d = [] {
    ParamBlockDesc2* d = NewHostBlockDesc(0, u"photometric");
    d->AddParam(HostPhotometricLight::web_file, u"webFile", TYPE_FILENAME);
    d->AddParam(HostPhotometricLight::rgb_color, u"rgb", TYPE_RGBA, P_ANIMATABLE).Default(Color(1.0f, 1.0f, 1.0f));
    d->AddParam(HostPhotometricLight::rgb_filter, u"rgbFilter", TYPE_RGBA, P_ANIMATABLE)
        .Default(Color(1.0f, 1.0f, 1.0f));
    d->AddParam(HostPhotometricLight::web_rot_x, u"webRotateX", TYPE_FLOAT).Default(0.0f);
    d->AddParam(HostPhotometricLight::web_rot_y, u"webRotateY", TYPE_FLOAT).Default(0.0f);
    d->AddParam(HostPhotometricLight::web_rot_z, u"webRotateZ", TYPE_FLOAT).Default(0.0f);
    d->AddParam(HostPhotometricLight::intensity, u"intensity", TYPE_FLOAT, P_ANIMATABLE).Default(1500.0f);
    d->AddParam(HostPhotometricLight::on, u"on", TYPE_BOOL).Default(1);
    d->AddParam(HostPhotometricLight::shadows, u"castShadows", TYPE_BOOL).Default(0);
    return d;
  }();
  return d;
}

// An entry's position is the index the getters pass to GetValue, so the order must follow the omni
// enum: entry 8 is omni_decay_radius and entry 9, the second colour, is omni_shadow_color.
ParamBlockDescID omniLayout[HostLight::omni_count] = {{TYPE_RGBA, nullptr, TRUE, 0},  {TYPE_FLOAT, nullptr, TRUE, 1},
                                                      {TYPE_FLOAT, nullptr, TRUE, 2}, {TYPE_FLOAT, nullptr, TRUE, 3},
                                                      {TYPE_FLOAT, nullptr, TRUE, 4}, {TYPE_FLOAT, nullptr, TRUE, 5},
                                                      {TYPE_FLOAT, nullptr, TRUE, 6}, {TYPE_FLOAT, nullptr, TRUE, 7},
                                                      {TYPE_FLOAT, nullptr, TRUE, 8}, {TYPE_RGBA, nullptr, TRUE, 9}};
// Follows the spot enum, where the last two entries are the other way round from the omni layout:
// the shadow colour is 12 and the decay radius 13.
ParamBlockDescID spotLayout[HostLight::spot_count] = {
    {TYPE_RGBA, nullptr, TRUE, 0},  {TYPE_FLOAT, nullptr, TRUE, 1},  {TYPE_FLOAT, nullptr, TRUE, 2},
    {TYPE_FLOAT, nullptr, TRUE, 3}, {TYPE_FLOAT, nullptr, TRUE, 4},  {TYPE_FLOAT, nullptr, TRUE, 5},
    {TYPE_FLOAT, nullptr, TRUE, 6}, {TYPE_FLOAT, nullptr, TRUE, 7},  {TYPE_FLOAT, nullptr, TRUE, 8},
    {TYPE_FLOAT, nullptr, TRUE, 9}, {TYPE_FLOAT, nullptr, TRUE, 10}, {TYPE_FLOAT, nullptr, TRUE, 11},
    {TYPE_RGBA, nullptr, TRUE, 12}, {TYPE_FLOAT, nullptr, TRUE, 13}};
}  // namespace

// Clone calls this, so a cloned generator is a ShadowType again and the cast in GetShadowGenerator
// still holds.
HostObject<ReferenceTarget>* ShadowType::NewInstance() {
  MSTR n;
  GetClassName(n);
  return new ShadowType(ClassID(), n.data());
}

HostLight::HostLight(ULONG classPartA, const MCHAR* className)
    : HostObject<GenLight>(LIGHT_CLASS_ID, Class_ID(classPartA, 0), className) {
  // Every id other than the omni one gets the spot layout, directional lights included. IsOmni
  // repeats this test later, so the class id and the layout must stay in step.
  bool omni = classPartA == OMNI_LIGHT_CLASS_ID;
  IParamBlock* pb = omni ? CreateParameterBlock(omniLayout, omni_count) : CreateParameterBlock(spotLayout, spot_count);
  // The old-style block goes in as a plain reference and is not listed as a parameter block.
  // NumParamBlocks therefore counts only the switches block, and code that walks the parameter
  // blocks does not see this one.
  ReplaceReference(0, pb);
  AddParamBlock(switchesDesc(), 1);
  // Slots 0 and 1 are filled by now; this adds empty slots 2 and 3 for the shadow generator and
  // the projector map.
  SetNumRefs(4);
  // Colour and intensity have indices 0 and 1 in both layouts, so they are set before the branch.
  pb->SetValue(0, 0, Color(1.0f, 1.0f, 1.0f));
  pb->SetValue(1, 0, 1.0f);
  if (omni) {
    pb->SetValue(omni_near_end, 0, 40.0f);
    pb->SetValue(omni_far_start, 0, 80.0f);
    pb->SetValue(omni_far_end, 0, 200.0f);
    pb->SetValue(omni_decay_radius, 0, 40.0f);
  } else {
    pb->SetValue(spot_hotsize, 0, 43.0f);
    pb->SetValue(spot_fallsize, 0, 45.0f);
    pb->SetValue(spot_aspect, 0, 1.0f);
    pb->SetValue(spot_tdist, 0, 240.0f);
    pb->SetValue(spot_near_end, 0, 40.0f);
    pb->SetValue(spot_far_start, 0, 80.0f);
    pb->SetValue(spot_far_end, 0, 200.0f);
    pb->SetValue(spot_decay_radius, 0, 40.0f);
  }
}

// The constructor picks the layout from part A again, so the clone has the right indices before
// Clone replaces its blocks with copies of this light's.
HostObject<GenLight>* HostLight::NewInstance() {
  MSTR n;
  GetClassName(n);
  return new HostLight(ClassID().PartA(), n.data());
}

int HostLight::Type() {
  switch (ClassID().PartA()) {
    case SPOT_LIGHT_CLASS_ID:
    case FSPOT_LIGHT_CLASS_ID: return SPOT_LGT;
    case DIR_LIGHT_CLASS_ID:
    case TDIR_LIGHT_CLASS_ID: return DIRECT_LGT;
    default: return OMNI_LGT;
  }
}

// The same value sits at index 8 in an omni light and 13 in the others; Idx picks between them.
float HostLight::GetDecayRadius(TimeValue t, Interval& valid) {
  float v = 0;
  OldBlock()->GetValue(Idx(omni_decay_radius, spot_decay_radius), t, v, valid);
  return v;
}

float HostLight::GetAtten(TimeValue t, int which, Interval& valid) {
  // A selector outside 0..3 would land on an unrelated parameter, so it gives 0 and leaves valid
  // alone.
  if (which < ATTEN1_START || which > ATTEN_END) return 0.0f;
  float v = 0;
  // Works because near start, near end, far start and far end are consecutive in both enums and in
  // the order of the ATTEN selectors. ATTEN_END is 3, giving 4 + 3 = 7 (omni_far_end) or 8 + 3 =
  // 11 (spot_far_end).
  OldBlock()->GetValue(Idx(omni_near_start, spot_near_start) + which, t, v, valid);
  return v;
}

Texmap* HostLight::GetProjMap() { return static_cast<Texmap*>(GetReference(3)); }
void HostLight::SetProjMap(Texmap* map) { ReplaceReference(3, map); }

float HostLight::GetAspect(TimeValue t, Interval& valid) {
  // An omni block has no aspect; index 6 there is the far start distance.
  if (IsOmni()) return 1.0f;
  float v = 1;
  OldBlock()->GetValue(spot_aspect, t, v, valid);
  return v;
}

// The biases live in the switches block but are animatable, so unlike the switches they are read
// at t and narrow valid.
float HostLight::GetRayBias(TimeValue t, Interval& valid) {
  float v = 0;
  Switches()->GetValue(ray_bias, t, v, valid);
  return v;
}

float HostLight::GetMapBias(TimeValue t, Interval& valid) {
  float v = 0;
  Switches()->GetValue(map_bias, t, v, valid);
  return v;
}

Color HostLight::GetRGBColor(TimeValue t, Interval& valid) {
  Color c;
  OldBlock()->GetValue(0, t, c, valid);
  return c;
}

float HostLight::GetIntensity(TimeValue t, Interval& valid) {
  float v = 0;
  OldBlock()->GetValue(1, t, v, valid);
  return v;
}

float HostLight::GetHotspot(TimeValue t, Interval& valid) {
  float v = 0;
  // In an omni block this index is the near start distance, so an omni light answers 0 and leaves
  // valid as it was. GetFallsize and GetTDist keep the same rule.
  if (!IsOmni()) OldBlock()->GetValue(spot_hotsize, t, v, valid);
  return v;
}

float HostLight::GetFallsize(TimeValue t, Interval& valid) {
  float v = 0;
  if (!IsOmni()) OldBlock()->GetValue(spot_fallsize, t, v, valid);
  return v;
}

float HostLight::GetTDist(TimeValue t, Interval& valid) {
  float v = 0;
  if (!IsOmni()) OldBlock()->GetValue(spot_tdist, t, v, valid);
  return v;
}

// Starts from FOREVER and lets each block narrow it. Both must be asked, since either can hold
// animated values; the shadow generator and the projector map take no part.
Interval HostLight::ObjectValidity(TimeValue t) {
  Interval v = FOREVER;
  OldBlock()->GetValidity(t, v);
  Switches()->GetValidity(t, v);
  return v;
}

RefResult HostLight::EvalLightState(TimeValue t, Interval& valid, LightState* ls) {
  // Fails before valid is narrowed or anything is written.
  if (!ls) return REF_FAIL;
  ls->type = LightType(Type());
  ls->color = GetRGBColor(t, valid);
  ls->intens = GetIntensity(t, valid);
  // Switches are read without a time or an interval, so they never shorten valid. The fields not
  // assigned here, such as tm and ambientOnly, keep what the caller put in them.
  ls->on = GetUseLight();
  ls->shadow = GetShadow();
  ls->hotsize = GetHotspot(t, valid);
  ls->fallsize = GetFallsize(t, valid);
  ls->aspect = GetAspect(t, valid);
  ls->shape = GetSpotShape();
  ls->overshoot = GetOvershoot();
  ls->useNearAtten = GetUseAttenNear();
  ls->useAtten = GetUseAtten();
  ls->nearAttenStart = GetAtten(t, ATTEN1_START, valid);
  ls->nearAttenEnd = GetAtten(t, ATTEN1_END, valid);
  ls->attenStart = GetAtten(t, ATTEN_START, valid);
  ls->attenEnd = GetAtten(t, ATTEN_END, valid);
  ls->affectDiffuse = GetAffectDiffuse();
  ls->affectSpecular = GetAffectSpecular();
  return REF_SUCCEED;
}

// ---- Photometric ----

HostPhotometricLight::HostPhotometricLight(Class_ID cid, const MCHAR* className)
    : HostObject<GenLight>(LIGHT_CLASS_ID, cid, className) {
  // The first block added to an empty object takes reference 0 and block index 0, which is where
  // all getters of this class look.
  AddParamBlock(photometricDesc());
}

// Passes on the whole class id, not just part A as the standard light does, because the
// photometric classes differ in both halves.
HostObject<GenLight>* HostPhotometricLight::NewInstance() {
  MSTR n;
  GetClassName(n);
  return new HostPhotometricLight(ClassID(), n.data());
}

BaseInterface* HostPhotometricLight::GetInterface(Interface_ID id) {
  // The interface is a second base class, so the cast must happen while the type is known: it
  // moves the pointer to that base's part of the object.
  if (id == LIGHTSCAPE_LIGHT_INTERFACE) return static_cast<IPhotometricLight*>(this);
  return Animatable::GetInterface(id);
}

const MCHAR* HostPhotometricLight::GetWebFileName() { return GetParamBlock(0)->GetStr(web_file); }

Color HostPhotometricLight::GetRGBColor(TimeValue t, Interval& valid) {
  Color c;
  GetParamBlock(0)->GetValue(rgb_color, t, c, valid);
  return c;
}

Color HostPhotometricLight::GetRGBFilter(TimeValue t, Interval& valid) {
  Color c;
  GetParamBlock(0)->GetValue(rgb_filter, t, c, valid);
  return c;
}

float HostPhotometricLight::GetIntensity(TimeValue t, Interval& valid) {
  float v = 0;
  GetParamBlock(0)->GetValue(intensity, t, v, valid);
  return v;
}

RefResult HostPhotometricLight::EvalLightState(TimeValue t, Interval& valid, LightState* ls) {
  if (!ls) return REF_FAIL;
  ls->type = OMNI_LGT;
  // Colour and filter multiply channel by channel: (1, 0.5, 0.5) filtered by (0.5, 1, 1) gives
  // (0.5, 0.5, 0.5). Both reads narrow valid. Cone, shape and attenuation fields are not written,
  // so they keep the caller's values.
  ls->color = GetRGBColor(t, valid) * GetRGBFilter(t, valid);
  ls->intens = GetIntensity(t, valid);
  ls->on = GetUseLight();
  ls->shadow = GetShadow();
  return REF_SUCCEED;
}
