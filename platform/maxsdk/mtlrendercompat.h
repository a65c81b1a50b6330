// Material/renderer compatibility: which materials and maps a renderer accepts. A renderer's
// class descriptor publishes the renderer side as a static interface; a material or map class
// that takes part publishes the material side.
#pragma once

#include "platform/maxsdk/fpinterface.h"

#define IMTLRENDER_COMPATIBILITY_RENDERER_INTERFACEID Interface_ID(0x25d24114, 0x0dbe505f)
#define IMTLRENDER_COMPATIBILITY_MTLBASE_INTERFACEID Interface_ID(0x5537445b, 0x70a97e02)

// The renderer side, asked by the material browser for every material and map class.
class IMtlRender_Compatibility_Renderer : public FPStaticInterface {
 public:
  using FPStaticInterface::FPStaticInterface;
  virtual bool IsCompatibleWithMtlBase(ClassDesc& mtlBaseClassDesc) = 0;
};

// The material side: a class with it is shown only for the renderers it names.
class IMtlRender_Compatibility_MtlBase : public FPStaticInterface {
 public:
  using FPStaticInterface::FPStaticInterface;
  virtual bool IsCompatibleWithRenderer(ClassDesc& rendererClassDesc) = 0;
};
