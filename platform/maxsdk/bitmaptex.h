// The standard bitmap map (Class_ID (0x240, 0)): its face and the stand-in. Block 0 holds the
// placement, filtering and output choices (ids below), the file name (12), the image (13), the UV
// generator (14) and the output object (15); block 1 the image-list timing (0 start ticks,
// 1 playback rate, 2 end condition). As in the host, the image follows the file name: a map
// without an image of its own answers one of the file it names.
#pragma once

#include <memory>

#include "platform/maxsdk/bitmap.h"
#include "platform/maxsdk/hostmtl.h"

#define BMTEX_CLASS_ID Class_ID(0x240, 0)

// Filtering choices of ParamID 8.
#define FILTER_PYR 0
#define FILTER_SAT 1
#define FILTER_NADA 2

class BitmapTex : public Texmap {
 public:
  virtual const MCHAR* GetMapName() { return nullptr; }
  virtual void SetMapName(const MCHAR* /*name*/, bool /*isUIAction*/ = false) {}
  virtual PBBitmap* GetPBBitmap(TimeValue /*t*/ = 0) { return nullptr; }
  virtual int GetFilterType() { return FILTER_PYR; }
  virtual int GetAlphaSource() { return 0; }
  virtual UVGen* GetUVGen() { return GetTheUVGen(); }
  virtual TextureOutput* GetTexout() { return nullptr; }
};

class HostBitmapTex : public HostMtlBase<BitmapTex> {
 public:
  enum {
    clip_u = 0,
    clip_v,
    clip_w,
    clip_h,
    jitter,
    useJitter,
    apply,
    cropPlace,
    filtering,
    monoOutput,
    rgbOutput,
    alphaSource,
    fileName,
    bitmap,
    coords,
    output
  };
  enum { startTime = 0, playBackRate, endCondition };  // block 1
  HostBitmapTex();
  ~HostBitmapTex() override;
  const MCHAR* GetMapName() override { return Main()->GetStr(fileName); }
  void SetMapName(const MCHAR* name, bool isUIAction = false) override;
  PBBitmap* GetPBBitmap(TimeValue t = 0) override { return Main()->GetBitmap(bitmap, t); }
  int GetFilterType() override { return Main()->GetInt(filtering); }
  int GetAlphaSource() override { return Main()->GetInt(alphaSource); }
  UVGen* GetTheUVGen() override { return static_cast<UVGen*>(Main()->GetReferenceTarget(coords)); }
  TextureOutput* GetTexout() override { return static_cast<TextureOutput*>(Main()->GetReferenceTarget(output)); }
  void GetUVTransform(Matrix3& m) override;
  IParamBlock2* Main() { return GetParamBlockByID(0); }
  IParamBlock2* Timing() { return GetParamBlockByID(1); }
  // The image of the file name (unloaded until asked); null without a file name.
  PBBitmap* FileBitmap();

 protected:
  HostObject<BitmapTex>* NewInstance() override { return new HostBitmapTex(); }

 private:
  std::unique_ptr<PBBitmap> fileBitmap_;
};
BitmapTex* NewDefaultBitmapTex();
