// Materials, texture maps and their helpers (UV and XYZ generators, output objects, shade context).
// These are the faces the plug-in calls; the stand-in objects behind them are generic (hostobject.h,
// hostmtl.h) and keep their state in parameter blocks and references.
#pragma once

#include <vector>

#include "platform/maxsdk/geom.h"
#include "platform/maxsdk/interval.h"
#include "platform/maxsdk/reference.h"
#include "platform/maxsdk/tab.h"

class INode;
class Object;
class Texmap;
class UVGen;
class XYZGen;
class ShadeContext;

// Requirement bits of MtlBase::Requirements.
#define MTLREQ_2SIDE 0x00000001u
#define MTLREQ_WIRE 0x00000002u
#define MTLREQ_TRANSP 0x00000010u
#define MTLREQ_UV 0x00000020u
#define MTLREQ_FACEMAP 0x00000040u
#define MTLREQ_BUMPUV 0x00000800u
#define MTLREQ_PHONG 0x00002000u
#define MTLREQ_DISPLACEMAP 0x00100000u  // bit 20: the material displaces

// Map slot types of a generator.
#define MAPSLOT_TEXTURE 0
#define MAPSLOT_ENVIRON 1

// Base of materials and maps: a name, sub-maps and update/validity.
class MtlBase : public ReferenceTarget {
 public:
  const MSTR& GetName() { return name; }
  void SetName(const MSTR& s) { name = s; }
  // Brings the object up to date for t and narrows valid to how long it stays so.
  virtual void Update(TimeValue t, Interval& valid) {
    ++updateCalls;
    valid &= Validity(t);
  }
  virtual void Reset() {}
  virtual Interval Validity(TimeValue t);
  virtual ULONG Requirements(int /*subMtlNum*/) { return requirements; }
  virtual ULONG LocalRequirements(int subMtlNum) { return Requirements(subMtlNum); }
  // Map channels (and bump channels) the object needs: sets their bits (as SetMappingsRequired chose).
  virtual void MappingsRequired(int /*subMtlNum*/, BitArray& mapreq, BitArray& bumpreq) {
    for (int c : mapChannels) mapreq.Set(c);
    for (int c : bumpChannels) bumpreq.Set(c);
  }
  virtual void LocalMappingsRequired(int subMtlNum, BitArray& mapreq, BitArray& bumpreq) {
    MappingsRequired(subMtlNum, mapreq, bumpreq);
  }
  virtual int NumSubTexmaps() { return 0; }
  virtual Texmap* GetSubTexmap(int /*i*/) { return nullptr; }
  virtual void SetSubTexmap(int /*i*/, Texmap* /*m*/) {}
  virtual MSTR GetSubTexmapSlotName(int /*i*/) { return MSTR(); }
  virtual int SubTexmapOn(int /*i*/) { return 1; }
  ULONG GetGBufID() { return gbufID; }
  void SetGBufID(ULONG id) { gbufID = id; }
  void SetRequirements(ULONG bits) { requirements = bits; }
  void SetMappingsRequired(std::vector<int> maps, std::vector<int> bumps = {}) {
    mapChannels = std::move(maps);
    bumpChannels = std::move(bumps);
  }
  // Calls of Update so far, for tests.
  int UpdateCalls() const { return updateCalls; }

 protected:
  int updateCalls = 0;

 private:
  MSTR name;
  ULONG gbufID = 0;
  ULONG requirements = 0;
  std::vector<int> mapChannels, bumpChannels;
};

// Shading output of a material evaluation.
class ShadeOutput : public MaxHeapOperators {
 public:
  ULONG flags = 0;
  Color c, t;  // colour, transparency
  float ior = 1.0f;
  int gbufId = 0;
};

// What a map or material is evaluated at. Virtual operations in a fixed order (slot numbers in the
// comments count from 0 with the destructor first); the defaults are neutral answers.
class ShadeContext : public MaxHeapOperators {
 public:
  virtual ~ShadeContext() = default;                                              // 0
  virtual BOOL InMtlEditor() { return FALSE; }                                    // 1
  virtual int Antialias() { return 0; }                                           // 2
  virtual int ProjType() { return 0; }                                            // 3
  virtual INode* Node() { return nullptr; }                                       // 4
  virtual Object* GetEvalObject() { return nullptr; }                             // 5
  virtual int FaceNumber() { return 0; }                                          // 6
  virtual TimeValue CurTime() { return 0; }                                       // 7
  virtual int NodeID() { return -1; }                                             // 8
  virtual int NumLights() { return 0; }                                           // 9
  virtual void* Light(int /*n*/) { return nullptr; }                              // 10
  virtual BOOL IsBackFace() { return FALSE; }                                     // 11
  virtual Point3 Normal() { return Point3(); }                                    // 12
  virtual Point3 OrigNormal() { return Point3(); }                                // 13
  virtual Point3 GNormal() { return Point3(); }                                   // 14
  virtual Point3 V() { return Point3(); }                                         // 15
  virtual Point3 ReflectVector() { return Point3(); }                             // 16
  virtual Point3 RefractVector(float /*ior*/) { return Point3(); }                // 17
  virtual Point3 CamPos() { return Point3(); }                                    // 18
  virtual Point3 P() { return Point3(); }                                         // 19
  virtual Point3 DP() { return Point3(); }                                        // 20
  virtual Point3 PObj() { return Point3(); }                                      // 21
  virtual Point3 DPObj() { return Point3(); }                                     // 22
  virtual Box3 ObjectBox() { return Box3(Point3(-1, -1, -1), Point3(1, 1, 1)); }  // 23
  virtual Point3 PObjRelBox() { return Point3(); }                                // 24
  virtual Point3 DPObjRelBox() { return Point3(); }                               // 25
  virtual Point3 UVW(int /*channel*/ = 0) { return Point3(); }                    // 26: scaled by the map tiling
  virtual Point3 DUVW(int /*channel*/ = 0) { return Point3(); }                   // 27
  virtual void DPdUVW(Point3 dP[3], int /*channel*/ = 0) { dP[0] = dP[1] = dP[2] = Point3(); }  // 28
  virtual void ScreenUV(Point2& uv, Point2& duv) { uv = duv = Point2(); }                       // 29
  virtual Point2 ScreenCoord() { return Point2(); }                                             // 30
  virtual float Curve() { return 0.0f; }                                                        // 31
  virtual void GetBGColor(Color& bg, Color& transp, BOOL /*fogBG*/ = TRUE) {                    // 32
    bg = Color(0.0f, 0.0f, 0.0f);
    transp = Color(1.0f, 1.0f, 1.0f);
  }
  virtual float RayDiam() { return 0.0f; }                                   // 33
  virtual float RayConeAngle() { return 0.0f; }                              // 34
  virtual Point3 PointTo(const Point3& p, int /*refFrame*/) { return p; }    // 35
  virtual Point3 PointFrom(const Point3& p, int /*refFrame*/) { return p; }  // 36
  virtual Point3 UVWRaw(int /*channel*/ = 0) { return Point3(); }            // 37: unscaled
  virtual AColor EvalEnvironMap(Texmap* /*map*/, const Point3& /*view*/) {
    return AColor(0.0f, 0.0f, 0.0f, 1.0f);
  }  // 38
  virtual float GetCacheValue(Texmap* /*map*/, Texmap** owner) {
    if (owner) *owner = nullptr;
    return -1.0f;
  }  // 39

  int mode = 0;
  BOOL doMaps = TRUE;
  BOOL filterMaps = TRUE;
  BOOL shadow = FALSE;
  int mtlNum = 0;
  ShadeOutput out;
};

// A texture map.
class Texmap : public MtlBase {
 public:
  SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
  // Colour and intensity at the shading point; the stand-in answers its configured colour.
  virtual AColor EvalColor(ShadeContext& sc);
  virtual float EvalMono(ShadeContext& sc);
  virtual Point3 EvalNormalPerturb(ShadeContext& /*sc*/) { return Point3(); }
  virtual UVGen* GetTheUVGen() { return nullptr; }
  virtual XYZGen* GetTheXYZGen() { return nullptr; }
  virtual void GetUVTransform(Matrix3& uvtrans) { uvtrans.IdentityMatrix(); }
  virtual int MapSlotType(int /*i*/) { return MAPSLOT_TEXTURE; }
  virtual BOOL IsHighDynamicRange() { return FALSE; }
  void SetEvalColor(const AColor& c) { evalColor = c; }
  int EvalCalls() const { return evalCalls; }

 protected:
  AColor evalColor{0.5f, 0.5f, 0.5f, 1.0f};
  int evalCalls = 0;
};

// A material.
class Mtl : public MtlBase {
 public:
  SClass_ID SuperClassID() override { return MATERIAL_CLASS_ID; }
  virtual int NumSubMtls() { return 0; }
  virtual Mtl* GetSubMtl(int /*i*/) { return nullptr; }
  virtual void SetSubMtl(int /*i*/, Mtl* /*m*/) {}
  virtual MSTR GetSubMtlSlotName(int /*i*/) { return MSTR(); }
  virtual Color GetAmbient(int /*mtlNum*/ = 0, BOOL /*backFace*/ = FALSE) { return Color(); }
  virtual Color GetDiffuse(int /*mtlNum*/ = 0, BOOL /*backFace*/ = FALSE) { return Color(0.5f, 0.5f, 0.5f); }
  virtual Color GetSpecular(int /*mtlNum*/ = 0, BOOL /*backFace*/ = FALSE) { return Color(1.0f, 1.0f, 1.0f); }
  virtual float GetShininess(int /*mtlNum*/ = 0, BOOL /*backFace*/ = FALSE) { return 0.0f; }
  virtual float GetShinStr(int /*mtlNum*/ = 0, BOOL /*backFace*/ = FALSE) { return 0.0f; }
  virtual float GetXParency(int /*mtlNum*/ = 0, BOOL /*backFace*/ = FALSE) { return 0.0f; }
  virtual void Shade(ShadeContext& sc) { sc.out.c = GetDiffuse(); }
  virtual float EvalDisplacement(ShadeContext& /*sc*/) { return 0.0f; }
  virtual Interval DisplacementValidity(TimeValue /*t*/) { return FOREVER; }
};

// Texture-coordinate generator of 2D maps.
class UVGen : public MtlBase {
 public:
  SClass_ID SuperClassID() override { return UVGEN_CLASS_ID; }
  virtual int GetSlotType() { return MAPSLOT_TEXTURE; }
  virtual int GetUVWSource() { return 0; }  // 0 map channel, 1 object XYZ, 2 vertex colour, 3 world XYZ
  virtual int GetMapChannel() { return 1; }
  virtual void GetUVTransform(Matrix3& uvtrans) { uvtrans.IdentityMatrix(); }
  virtual int GetTextureTiling() { return 3; }  // 1 U wrap, 2 V wrap, 4 U mirror, 8 V mirror
  virtual int GetAxis() { return 0; }
  virtual BOOL IsStdUVGen() { return FALSE; }
};

// Coordinate generator of 3D maps.
class XYZGen : public MtlBase {
 public:
  SClass_ID SuperClassID() override { return XYZGEN_CLASS_ID; }
  virtual int GetCoordSystem() { return 0; }  // 0 object XYZ, 1 map channel, 2 vertex colour, 3 world XYZ
  virtual int GetMapChannel() { return 1; }
  virtual BOOL IsStdXYZGen() { return FALSE; }
};

// Output object of a map (levels, offsets, curves).
#define TEXOUT_INVERT 0x2
#define TEXOUT_CLAMP 0x4
#define TEXOUT_ALPHA_RGB 0x8
#define TEXOUT_COLOR_MAP 0x10
#define TEXOUT_COLOR_MAP_RGB 0x20
class TextureOutput : public MtlBase {
 public:
  SClass_ID SuperClassID() override { return TEXOUTPUT_CLASS_ID; }
  virtual int GetInvert() { return 0; }
  virtual float GetOutputLevel(TimeValue /*t*/) { return 1.0f; }
  virtual BOOL GetFlag(ULONG /*f*/) { return FALSE; }
};
