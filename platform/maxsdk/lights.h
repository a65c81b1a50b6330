// Lights: the light object faces (LightObject, GenLight, the photometric light interface) and the
// stand-in standard and photometric lights. A standard light keeps its values in an old-style
// block (reference 0, indices below) and its switches in a block of id 0 (reference 1); its shadow
// generator is reference 2 and its projector map reference 3.
#pragma once

#include "platform/maxsdk/hostobject.h"
#include "platform/maxsdk/object.h"
#include "platform/maxsdk/paramblock.h"

class Texmap;

#define OMNI_LIGHT_CLASS_ID 0x1011u
#define SPOT_LIGHT_CLASS_ID 0x1012u
#define DIR_LIGHT_CLASS_ID 0x1013u
#define FSPOT_LIGHT_CLASS_ID 0x1014u
#define TDIR_LIGHT_CLASS_ID 0x1015u
#define LIGHTSCAPE_LIGHT_INTERFACE Interface_ID(0x30331006, 0x2454bd3)
// The host's photometric (free and target) light classes of stand-in scenes.
#define PHOTOMETRIC_FREE_LIGHT_CLASS_ID Class_ID(0x78207401, 0x357f1d58)
#define PHOTOMETRIC_TARGET_LIGHT_CLASS_ID Class_ID(0x32375fcc, 0x0b025cf0)

// LightState::type
enum LightType { OMNI_LGT = 0, SPOT_LGT = 1, DIRECT_LGT = 2, AMBIENT_LGT = 3 };
// Which attenuation distance GetAtten reads.
#define ATTEN1_START 0
#define ATTEN1_END 1
#define ATTEN_START 2
#define ATTEN_END 3
// Decay types.
#define DECAY_NONE 0
#define DECAY_INV 1
#define DECAY_INVSQ 2
// Spot shapes.
#define CIRCLE_LIGHT 0
#define RECT_LIGHT 1

struct LightState {
  LightType type = OMNI_LGT;
  Matrix3 tm;
  Color color{1.0f, 1.0f, 1.0f};
  float intens = 1.0f;
  float hotsize = 43.0f, fallsize = 45.0f;
  int useNearAtten = 0, useAtten = 0;
  float nearAttenStart = 0, nearAttenEnd = 40, attenStart = 80, attenEnd = 200;
  int shape = CIRCLE_LIGHT;
  float aspect = 1.0f;
  BOOL overshoot = FALSE, shadow = FALSE, on = TRUE, affectDiffuse = TRUE, affectSpecular = TRUE;
  BOOL ambientOnly = FALSE;
  DWORD extra = 0;
};

// A light the host adds when the scene has none.
struct DefaultLight {
  LightState ls;
  Matrix3 tm;
};

// Shadow generator of a light.
class ShadowType : public HostObject<ReferenceTarget> {
 public:
  explicit ShadowType(Class_ID cid, const MCHAR* className = u"Shadow Map")
      : HostObject<ReferenceTarget>(SHADOW_TYPE_CLASS_ID, cid, className) {}

 protected:
  HostObject<ReferenceTarget>* NewInstance() override;
};

class LightObject : public Object {
 public:
  SClass_ID SuperClassID() override { return LIGHT_CLASS_ID; }
  virtual RefResult EvalLightState(TimeValue /*t*/, Interval& /*valid*/, LightState* /*ls*/) { return REF_FAIL; }
  virtual ExclList& GetExclusionList() { return exclusion; }
  virtual BOOL GetUseLight() { return TRUE; }
  virtual void SetUseLight(int /*on*/) {}
  virtual int IsRenderable() override { return FALSE; }

 protected:
  ExclList exclusion;
};

// General light: the operations the translators read.
class GenLight : public LightObject {
 public:
  virtual int Type() { return OMNI_LGT; }
  virtual BOOL GetShadow() { return FALSE; }
  virtual int GetDecayType() { return DECAY_NONE; }
  virtual float GetDecayRadius(TimeValue /*t*/, Interval& /*valid*/) { return 40.0f; }
  virtual BOOL GetUseAttenNear() { return FALSE; }
  virtual BOOL GetUseAtten() { return FALSE; }
  virtual float GetAtten(TimeValue /*t*/, int /*which*/, Interval& /*valid*/) { return 0.0f; }
  virtual BOOL GetAffectDiffuse() { return TRUE; }
  virtual BOOL GetAffectSpecular() { return TRUE; }
  virtual BOOL GetProjector() { return FALSE; }
  virtual Texmap* GetProjMap() { return nullptr; }
  virtual ShadowType* GetShadowGenerator() { return nullptr; }
  virtual int GetSpotShape() { return CIRCLE_LIGHT; }
  virtual float GetAspect(TimeValue /*t*/, Interval& /*valid*/) { return 1.0f; }
  virtual int GetOvershoot() { return FALSE; }
  virtual float GetRayBias(TimeValue /*t*/, Interval& /*valid*/) { return 0.2f; }
  virtual float GetMapBias(TimeValue /*t*/, Interval& /*valid*/) { return 1.0f; }
  virtual Color GetRGBColor(TimeValue /*t*/, Interval& /*valid*/) { return Color(1.0f, 1.0f, 1.0f); }
  virtual float GetIntensity(TimeValue /*t*/, Interval& /*valid*/) { return 1.0f; }
  virtual float GetHotspot(TimeValue /*t*/, Interval& /*valid*/) { return 43.0f; }
  virtual float GetFallsize(TimeValue /*t*/, Interval& /*valid*/) { return 45.0f; }
  virtual float GetTDist(TimeValue /*t*/, Interval& /*valid*/) { return 240.0f; }
};

// The stand-in standard light (omni, spots, directionals by class id).
class HostLight : public HostObject<GenLight> {
 public:
  // Old-style block indices of an omni light.
  enum {
    omni_color = 0,
    omni_intensity,
    omni_contrast,
    omni_diffsoft,
    omni_near_start,
    omni_near_end,
    omni_far_start,
    omni_far_end,
    omni_decay_radius,
    omni_shadow_color,
    omni_count
  };
  // Old-style block indices of spot and directional lights.
  enum {
    spot_color = 0,
    spot_intensity,
    spot_contrast,
    spot_diffsoft,
    spot_hotsize,
    spot_fallsize,
    spot_aspect,
    spot_tdist,
    spot_near_start,
    spot_near_end,
    spot_far_start,
    spot_far_end,
    spot_shadow_color,
    spot_decay_radius,
    spot_count
  };
  // Switches block (id 0).
  enum {
    on = 0,
    shadows,
    decay_type,
    use_near_atten,
    use_far_atten,
    affect_diffuse,
    affect_specular,
    projector,
    spot_shape,
    overshoot,
    ray_bias,
    map_bias
  };

  explicit HostLight(ULONG classPartA = OMNI_LIGHT_CLASS_ID, const MCHAR* className = u"Omni");
  IParamBlock* OldBlock() { return static_cast<IParamBlock*>(GetReference(0)); }
  IParamBlock2* Switches() { return GetParamBlockByID(0); }
  bool IsOmni() { return ClassID().PartA() == OMNI_LIGHT_CLASS_ID; }
  int Idx(int omniIndex, int spotIndex) { return IsOmni() ? omniIndex : spotIndex; }

  int Type() override;
  RefResult EvalLightState(TimeValue t, Interval& valid, LightState* ls) override;
  BOOL GetUseLight() override { return Switches()->GetInt(on); }
  void SetUseLight(int v) override { Switches()->SetValue(on, 0, v); }
  BOOL GetShadow() override { return Switches()->GetInt(shadows); }
  int GetDecayType() override { return Switches()->GetInt(decay_type); }
  float GetDecayRadius(TimeValue t, Interval& valid) override;
  BOOL GetUseAttenNear() override { return Switches()->GetInt(use_near_atten); }
  BOOL GetUseAtten() override { return Switches()->GetInt(use_far_atten); }
  float GetAtten(TimeValue t, int which, Interval& valid) override;
  BOOL GetAffectDiffuse() override { return Switches()->GetInt(affect_diffuse); }
  BOOL GetAffectSpecular() override { return Switches()->GetInt(affect_specular); }
  BOOL GetProjector() override { return Switches()->GetInt(projector); }
  Texmap* GetProjMap() override;
  void SetProjMap(Texmap* map);
  ShadowType* GetShadowGenerator() override { return static_cast<ShadowType*>(GetReference(2)); }
  void SetShadowGenerator(ShadowType* s) { ReplaceReference(2, s); }
  int GetSpotShape() override { return Switches()->GetInt(spot_shape); }
  float GetAspect(TimeValue t, Interval& valid) override;
  int GetOvershoot() override { return Switches()->GetInt(overshoot); }
  float GetRayBias(TimeValue t, Interval& valid) override;
  float GetMapBias(TimeValue t, Interval& valid) override;
  Color GetRGBColor(TimeValue t, Interval& valid) override;
  float GetIntensity(TimeValue t, Interval& valid) override;
  float GetHotspot(TimeValue t, Interval& valid) override;
  float GetFallsize(TimeValue t, Interval& valid) override;
  float GetTDist(TimeValue t, Interval& valid) override;
  Interval ObjectValidity(TimeValue t) override;

 protected:
  HostObject<GenLight>* NewInstance() override;
};

// The host's photometric light face (function-published as LIGHTSCAPE_LIGHT_INTERFACE).
class IPhotometricLight : public BaseInterface {
 public:
  Interface_ID GetID() override { return LIGHTSCAPE_LIGHT_INTERFACE; }
  virtual const MCHAR* GetWebFileName() = 0;
  virtual Color GetRGBColor(TimeValue t, Interval& valid) = 0;
  virtual Color GetRGBFilter(TimeValue t, Interval& valid) = 0;
  virtual float GetWebRotateX() = 0;  // degrees
  virtual float GetWebRotateY() = 0;
  virtual float GetWebRotateZ() = 0;
  virtual float GetIntensity(TimeValue t, Interval& valid) = 0;
};

// The stand-in photometric light: block 0 holds its values (ids below).
class HostPhotometricLight : public HostObject<GenLight>, public IPhotometricLight {
 public:
  enum { web_file = 0, rgb_color, rgb_filter, web_rot_x, web_rot_y, web_rot_z, intensity, on, shadows };
  HostPhotometricLight(Class_ID cid, const MCHAR* className = u"Photometric Light");
  // Both bases bring the host heap operators; use one.
  static void* operator new(size_t size) { return Animatable::operator new(size); }
  static void operator delete(void* p) noexcept { Animatable::operator delete(p); }
  BaseInterface* GetInterface(Interface_ID id) override;
  using Animatable::GetInterface;
  Interface_ID GetID() override { return LIGHTSCAPE_LIGHT_INTERFACE; }
  RefResult EvalLightState(TimeValue t, Interval& valid, LightState* ls) override;
  BOOL GetUseLight() override { return GetParamBlock(0)->GetInt(on); }
  BOOL GetShadow() override { return GetParamBlock(0)->GetInt(shadows); }
  const MCHAR* GetWebFileName() override;
  Color GetRGBColor(TimeValue t, Interval& valid) override;
  Color GetRGBFilter(TimeValue t, Interval& valid) override;
  float GetWebRotateX() override { return GetParamBlock(0)->GetFloat(web_rot_x); }
  float GetWebRotateY() override { return GetParamBlock(0)->GetFloat(web_rot_y); }
  float GetWebRotateZ() override { return GetParamBlock(0)->GetFloat(web_rot_z); }
  float GetIntensity(TimeValue t, Interval& valid) override;

 protected:
  HostObject<GenLight>* NewInstance() override;
};
