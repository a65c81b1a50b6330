// The production renderer of the plug-in: its class (its id, name and descriptor), its
// parameter blocks by block id, the renderer interface (frame buffer, colour space, render
// mask) and the exclude interface of its override material.
#pragma once

#include "platform/maxsdk/classdesc.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/render.h"
#include "platform/prodrender/excludehelper.h"
#include "platform/prodrender/tkrenderapi.h"

#define TKRENDER_CLASS_ID Class_ID(0x73bab286, 0x77f8fd0c)
// The class name ends in the renderer's version.
#define TKRENDER_CLASS_NAME u"Tesk Adv 1.50.01"
#define TKRENDER_INTERFACE_ID Interface_ID(0x08c17f84, 0x1747358c)
#define TKRENDER_EXCLUDE_INTERFACE_ID Interface_ID(0x2af11263, 0x78e76e40)

// Block ids of the renderer's parameter blocks.
enum TkRenderBlockID : BlockID {
  tkrender_imageSampler = 2,  // image sampler, antialiasing filter and render mask
  tkrender_gi = 4,
  tkrender_irradianceMap = 5,
  tkrender_caustics = 6,
  tkrender_environment = 7,
  tkrender_colorMapping = 9,
  tkrender_camera = 10,  // camera, depth of field and motion blur
  tkrender_system = 11,
  tkrender_dmcSampler = 12,
  tkrender_photonMap = 13,
  tkrender_options = 14,  // global switches
  tkrender_output = 15,   // output files and the frame buffer
  tkrender_displacement = 16,
  tkrender_dmcGI = 17,
  tkrender_lightCache = 18,
  tkrender_fixedSampler = 19,
  tkrender_adaptiveSampler = 20,
  tkrender_subdivisionSampler = 21,
  tkrender_progressiveSampler = 22,
  tkrender_textureCache = 23,
};

// Parameter ids that the renderer itself uses.
enum : ParamID {
  tkrender_options_mtlOverrideOn = 218,
  tkrender_options_mtlOverride = 219,
  tkrender_options_mtlOverrideExclType = 353,
  tkrender_options_mtlOverrideExclObjectIDs = 354,
  tkrender_options_mtlOverrideExclLayers = 355,
  tkrender_output_tfbOn = 170,
};

// The renderer interface: what the renderer renders into and how.
class ITkRenderer : public BaseInterface {
 public:
  Interface_ID GetID() override { return TKRENDER_INTERFACE_ID; }
  // The frame-buffer window the renderer shows its image in; null when it has none.
  virtual TUtils::TeskTFB* getFrameBuffer() = 0;
  // The RGB colour space of the renderer's colours (1 sRGB primaries).
  virtual int getRGBColorSpace() = 0;
  // The nodes of the render mask; an include or exclude list (NT_INCLUDE).
  virtual ExclList* getRenderMaskList() = 0;
};

// The override material's exclusion.
class ITkRenderExclude : public BaseInterface {
 public:
  Interface_ID GetID() override { return TKRENDER_EXCLUDE_INTERFACE_ID; }
  // The helper bound to the renderer's override-material settings (block 14).
  virtual NodeExcludeHelper* getNodeExcludeHelper() = 0;
  // The explicit node list of the override exclusion.
  virtual ExclList* getExcludeList() = 0;
};

class TK_PRODRENDER_API TkProductionRenderer : public Renderer {
 public:
  TkProductionRenderer();
  ~TkProductionRenderer() override;

  // Animatable / references.
  void GetClassName(MSTR& s) override { s = TKRENDER_CLASS_NAME; }
  Class_ID ClassID() override { return TKRENDER_CLASS_ID; }
  BaseInterface* GetInterface(Interface_ID id) override;
  using Renderer::GetInterface;
  int NumRefs() override;
  RefTargetHandle GetReference(int i) override;
  void SetReference(int i, RefTargetHandle target) override;
  int NumSubs() override { return NumRefs(); }
  Animatable* SubAnim(int i) override { return GetReference(i); }
  int NumParamBlocks() override;
  IParamBlock2* GetParamBlock(int i) override;
  IParamBlock2* GetParamBlockByID(BlockID id) override;
  RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle target, PartID& partID,
                             RefMessage message) override;
  RefTargetHandle Clone(RemapDir& remap) override;

  // Renderer: a production render of the stand-in fills the bitmap with the frame's background.
  int Open(INode* scene, INode* vnode, ViewParams* viewPar, RendParams& rp, HWND hwnd,
           DefaultLight* defaultLights = nullptr, int numDefLights = 0, RendProgressCallback* prog = nullptr) override;
  int Render(TimeValue t, Bitmap* tobm, FrameRendParams& frp, HWND hwnd, RendProgressCallback* prog = nullptr,
             ViewParams* viewPar = nullptr) override;
  void Close(HWND hwnd, RendProgressCallback* prog = nullptr) override;
  RendParamDlg* CreateParamDialog(IRendParams* ir, BOOL prog = FALSE) override;
  // Every block back to its defaults.
  void ResetParams() override;

  // State a host or test sets.
  void setFrameBuffer(TUtils::TeskTFB* tfb) { tfb_ = tfb; }
  void setRGBColorSpace(int space) { colorSpace_ = space; }
  void setTFBAutoSize(int on) { tfbAutoSize_ = on; }
  int getTFBAutoSize() const { return tfbAutoSize_; }
  ExclList& renderMaskList() { return renderMask_; }
  ExclList& overrideExcludeList() { return overrideExclude_; }
  // Renders so far (frames through Render), and whether Open was called without Close.
  int renderedFrames() const { return frames_; }
  bool isOpen() const { return open_; }

 private:
  class RendererFace;
  class ExcludeFace;
  friend class RendererFace;
  friend class ExcludeFace;
  NodeExcludeHelper* overrideHelper();

  IParamBlock2** blocks_;  // one per block description, in reference order
  int numBlocks_;
  TUtils::TeskTFB* tfb_ = nullptr;
  int colorSpace_ = 1;
  int tfbAutoSize_ = 0;
  ExclList renderMask_;
  ExclList overrideExclude_;
  NodeExcludeHelper overrideHelper_;
  RendererFace* rendererFace_;
  ExcludeFace* excludeFace_;
  int frames_ = 0;
  bool open_ = false;
};

// The renderer's class descriptor (the first class of the library).
TK_PRODRENDER_API ClassDesc2* GetTkRenderClassDesc();

// Switches the frame buffer's automatic sizing of a production renderer (others are ignored).
TK_PRODRENDER_API void setTkRenderTFBAutoSize(Renderer* renderer, int on);
