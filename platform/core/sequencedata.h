// The records a render runs from: the sequence data (what holds for every frame of a
// render) and the frame data (one frame), each with its extensions, the interfaces that
// carry the settings the core's engines and services read beyond the base record. The
// program fills them; the core finds each extension by its 64-bit id.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/matrix.h"
#include "foundation/table.h"
#include "platform/core/renderer.h"
#include "plugins/contract/pluginbase.h"

namespace TUtils {

class RegionChannelCallback;
class RegionDoneCallback;
class TFBImageWriter;
class TeskDistributedRenderer;

// An extension of a sequence or frame record: an interface whose plugin is the record.
class RecordExtension : public PluginInterface {
 public:
  PluginBase* getPlugin() override { return owner_; }
  void release() override {}
  void setOwner(PluginBase* owner) { owner_ = owner; }
  // Back to the core's defaults.
  virtual void setDefaults() {}

 private:
  PluginBase* owner_ = nullptr;
};

// The extensions of one record: given to the record, found by id, reset together.
template <int N>
struct RecordExtensionSet {
  RecordExtension* items[N];
  void adopt(PluginBase* owner) {
    for (RecordExtension* e : items) e->setOwner(owner);
  }
  RecordExtension* find(uint64_t id) const {
    for (RecordExtension* e : items)
      if (e->getInterfaceID() == id) return e;
    return nullptr;
  }
  void setDefaults() {
    for (RecordExtension* e : items) e->setDefaults();
  }
};

// An extension with one switch or value of the core's own meaning (0 by default).
#define TK_VALUE_EXTENSION(Class, id, name)    \
  class Class : public RecordExtension {       \
   public:                                     \
    TK_INTERFACE_IDENTITY(id, name)            \
    void setDefaults() override { value = 0; } \
    int value = 0;                             \
  };

// The core's render parameters; engineMode selects the engine family of the render.
struct TeskParams {
  int engineMode;
  int maxTraceDepth;
  int antialiasing;
  float gamma;
  void setDefaults() {
    engineMode = 0;
    maxTraceDepth = 5;
    antialiasing = 1;
    gamma = 1.0f;
  }
};

// A per-sample render mask: the weight of an image sample (0 skips it, 1 renders it). The
// sequence holds the head of the list of installed masks; the engine asks the head only, and
// a mask that wants the earlier ones asks them itself. The declaration order is part of the
// interface.
class RenderMask {
 public:
  // What the mask is: kKindWeights for a mask that answers getWeight per sample.
  static constexpr int kKindWeights = 1;

  virtual ~RenderMask() = default;
  virtual int getKind() = 0;
  // Told at the start and end of a pass and of a region; nothing by default.
  virtual void passBegin() {}
  virtual void passEnd() {}
  virtual void regionBegin(int x0, int y0, int x1, int y1) { (void)x0, (void)y0, (void)x1, (void)y1; }
  virtual float getWeight(int x, int y) = 0;
  virtual void regionEnd() {}
  virtual void reserved0() {}
  virtual void reserved1() {}
  // The masked area's bounding box and coverage; 0 when the mask does not know them.
  virtual int getBounds(int* box) {
    (void)box;
    return 0;
  }
  virtual int getCoverage() { return 0; }
  virtual void release() {}
};

// The camera object of a stereo render: the base ray through an image position of one eye,
// in camera space (looking down -z, y up): origin, direction and the four derivative vectors
// (origin and direction along x, then along y). False when the position has no ray.
class StereoCameraRays {
 public:
  virtual bool getBaseRay(double x, double y, Vector* origin, Vector* direction, Vector derivatives[4]) = 0;

 protected:
  ~StereoCameraRays() = default;
};

// Entries of the render-server tables the distributed-rendering client reads.
struct DRServerName {
  char address[64];
};
struct DRServerPort {
  char address[64];
  int port;
};
using DRServerNameTable = Table<DRServerName>;
using DRServerPortTable = Table<DRServerPort>;

// ---- Sequence extensions ----

class SequenceDataBgMap : public RecordExtension {
 public:
  TK_INTERFACE_IDENTITY(2005022401u, "EXT_SDATA_BGMAP")
  void setDefaults() override { bgMap = nullptr; }
  PluginBase* bgMap = nullptr;
};

// Image size, scales and the image writer of the output.
class SequenceDataOutputOptions : public RecordExtension {
 public:
  TK_INTERFACE_IDENTITY(2005052501u, "EXT_SDATA_OUTPUT_OPTIONS")
  static constexpr int kFlagMultiFrame = 4;  // more than one frame is written
  void setDefaults() override;
  int width = 640, height = 480;
  float scaleX = 1.0f, scaleY = 1.0f;
  int subdivs = 4;
  int reserved0 = 0, reserved1 = 0;
  float pixelAspect = 1.0f;
  int frameCount = 0;
  std::string fileName, channelsFileName, frameFormat;
  TFBImageWriter* imageWriter = nullptr;
  int flags = 0;
  int index = -1;
};

// The channels every image carries, in order.
class SequenceDataOutputChannels : public RecordExtension {
 public:
  TK_INTERFACE_IDENTITY(2005131001u, "EXT_SDATA_OUTPUT_CHANNELS")
  void setDefaults() override { channels.setCount(0); }
  Table<RegionChannelCallback*> channels{100};
};

TK_VALUE_EXTENSION(SequenceDataBitmapOptions, 2006141101u, nullptr)

// Scene units: the scale to scene units, to metres, and three light factors.
class SequenceDataUnitsInfo : public RecordExtension {
 public:
  TK_INTERFACE_IDENTITY(2007041201u, "EXT_SDATA_UNITSINFO")
  void setDefaults() override;
  double sceneScale = 1.0;
  double metersScale = static_cast<double>(0.001f);
  int reserved = 0;
  float factors[3] = {1.0f, 1.0f, 1.0f};
};

TK_VALUE_EXTENSION(SequenceDataNewGIAlgoOptions, 2007972402u, nullptr)
// The render servers' ports the distributed-rendering client reaches.
class SequenceDataHostListExt : public RecordExtension {
 public:
  TK_INTERFACE_IDENTITY(2012012501u, nullptr)
  void setDefaults() override { ports = nullptr; }
  DRServerPortTable* ports = nullptr;
};
TK_VALUE_EXTENSION(SequenceDataCapabilitiesNotification, 2012051701u, nullptr)
TK_VALUE_EXTENSION(SequenceDataCachedAssetsLimit, 2013021801u, nullptr)
TK_VALUE_EXTENSION(SequenceDataIntersectionShaders, 2014260901u, "EXT_SDATA_INTERSECTION_SHADERS")
TK_VALUE_EXTENSION(SequenceDataEnvironmentVolume, 2008120801u, "EXT_SDATA_ENVIRONMENTVOLUME")
TK_VALUE_EXTENSION(SequenceDataFrameStamp, 0x2009060801u, "EXT_SDATA_FRAMESTAMP")
TK_VALUE_EXTENSION(SequenceDataCameraMotionBlur, 2010092301u, nullptr)
TK_VALUE_EXTENSION(SequenceDataLightCacheRetraceOptions, 2010102801u, nullptr)
TK_VALUE_EXTENSION(SequenceDataShutterEfficiency, 2010100402u, nullptr)

// The frame buffer's region-done callback the image also goes to.
class SequenceDataTfb : public RecordExtension {
 public:
  TK_INTERFACE_IDENTITY(2011060801u, nullptr)
  void setDefaults() override { tfbCallback = nullptr; }
  RegionDoneCallback* tfbCallback = nullptr;
};

TK_VALUE_EXTENSION(SequenceDataGITextureFilteringMultiplier, 2012011901u, nullptr)
TK_VALUE_EXTENSION(SequenceDataDRMaxServers, 2011111101u, nullptr)
// Whether the engine renders inside the host as well as on the render servers.
class SequenceDataDRUseLocalhost : public RecordExtension {
 public:
  TK_INTERFACE_IDENTITY(2012092701u, nullptr)
  void setDefaults() override { inProcess = 1; }
  int inProcess = 1;
};
TK_VALUE_EXTENSION(SequenceDataProgressiveSampling, 2012112001u, nullptr)
TK_VALUE_EXTENSION(SequenceDataDeepMergeFragments, 2013022501u, nullptr)
TK_VALUE_EXTENSION(SequenceDataSelfIlluminationParams, 2013042201u, nullptr)
TK_VALUE_EXTENSION(SequenceDataLensEffectsParams, 2012071301u, nullptr)
// How a stereo image is rendered: mode 0 off, 1 side by side, 2 over/under; which eye a
// sample belongs to; how the eye rays leave the camera; and the camera object.
class SequenceDataStereoRendering : public RecordExtension {
 public:
  TK_INTERFACE_IDENTITY(2016032538u, nullptr)
  enum Mode { kOff = 0, kSideBySide = 1, kOverUnder = 2 };
  enum EyeSelection { kEyeByHalf = 0, kEyeLeft = 1, kEyeRight = 2 };
  // kAdjustMatrix: the frame's per-eye transform; kAdjustConverge: the eye rays shift to meet
  // at the focus distance; kAdjustToeIn: they turn toward it; other values: parallel eyes.
  enum Adjustment { kAdjustMatrix = 0, kAdjustParallel = 1, kAdjustConverge = 2, kAdjustToeIn = 3 };
  void setDefaults() override;
  int mode = kOff;
  int eyeSelection = kEyeByHalf;
  int adjustment = kAdjustParallel;
  float eyeDistance = 0.0f;
  // Vertical ray components (sines) above and below which the eye offset fades out.
  float topMerge = 1.0f;
  float bottomMerge = 1.0f;
  float focusDistance = 1.0f;
  StereoCameraRays* camera = nullptr;
};
TK_VALUE_EXTENSION(SequenceDataFileNameAddDot, 0x2014061801u, "EXT_SDATA_FILE_NAME_ADD_DOT")
TK_VALUE_EXTENSION(SequenceDataSSSEnabled, 0x2014091701u, "EXT_SDATA_SSS_ENABLED")
TK_VALUE_EXTENSION(SequenceDataSkipFrame, 0x2015010601u, "EXT_SDATA_SKIP_FRAME")
TK_VALUE_EXTENSION(SequenceDataPTXProvider, 2014071015u, "EXT_SDATA_PTX_PROVIDER")
TK_VALUE_EXTENSION(SequenceDataActiveShade, 0x2015110216u, "EXT_SDATA_ACTIVE_SHADE")
TK_VALUE_EXTENSION(SequenceDataDenoiser, 2016031259u, nullptr)
TK_VALUE_EXTENSION(SequenceDataMinHairWidth, 2016052456u, nullptr)

// The tracking service of the production plug-in the render reports its features to.
class SequenceDataTrackingService : public RecordExtension {
 public:
  TK_INTERFACE_IDENTITY(2016061541u, nullptr)
  void setDefaults() override { service = nullptr; }
  void* service = nullptr;
};

// Partial render-setup updates: render servers receive only what changed.
class SequenceDataPartialRSUpdates : public RecordExtension {
 public:
  TK_INTERFACE_IDENTITY(2016080501u, nullptr)
  void setDefaults() override { enabled = 0; }
  int enabled = 0;
};

TK_VALUE_EXTENSION(SequenceDataRenderMaskOptions, 0x2017150236u, "EXT_SDATA_RENDER_MASK_OPTIONS")
TK_VALUE_EXTENSION(SequenceDataSceneClippers, 2017051701u, "EXT_SDATA_SCENE_CLIPPERS")

// The sequence record: what the renderer's beginSequence reads (region-done callback,
// progress, size, threads) and what the distributed renderer and engine services read.
class TeskSequenceData : public PluginBase, public TeskRenderSequence {
 public:
  TeskSequenceData() { params.setDefaults(); }
  // The base record's fields back to the core's defaults (the extensions of derived
  // records are theirs to reset).
  virtual void setDefaults();

  TeskParams params;
  TeskDistributedRenderer* distributedRenderer = nullptr;
  int progressiveStep = 1;  // passes between image updates
  int bucketSize = 16;
  DRServerNameTable* serverNames = nullptr;
  RenderMask* renderMasks = nullptr;  // head of the list
  // The frame-time source: frames per time unit, the first frame, the time of that frame
  // and the motion-blur window (centre as a fraction of the frame, duration in frames).
  float framesPerUnit = 1.0f;
  int startFrame = 0;
  double origin = 0.0;
  float mbCenter = 0.5f;
  float mbDuration = 1.0f;
};

// ---- Frame extensions ----

TK_VALUE_EXTENSION(FrameDataExposure, 2010111201u, nullptr)
TK_VALUE_EXTENSION(FrameOffsetParam, 2011080701u, nullptr)
TK_VALUE_EXTENSION(TeskFrameDataCameraFilmTrans, 2014020634u, "EXT_FRAME_DATA_CAMERA_FILM_TRANS")
TK_VALUE_EXTENSION(TeskFrameDataCameraInfo, 2009011402u, "EXT_FRAME_DATA_CAMERA_INFO")
// The eyes of one stereo frame: the size of one eye's region of the image, where each eye's
// samples start in its own image, each eye's transform (for kAdjustMatrix) and the camera's
// rotation from camera space to the render's ray space.
class FrameDataStereoRendering : public RecordExtension {
 public:
  TK_INTERFACE_IDENTITY(2016032553u, nullptr)
  void setDefaults() override;
  int eyeRegionWidth = 0, eyeRegionHeight = 0;
  int eyeRegionOffset[2][2] = {{0, 0}, {0, 0}};  // (x, y) per eye
  Transform eyeTransform[2] = {Transform::identity(), Transform::identity()};
  Matrix cameraRotation = Matrix::identity();
};

// One frame: its number, time window, and the image, render region and crop region.
class TeskFrameData : public PluginBase {
 public:
  // Back to the core's defaults (the frame group reset included).
  virtual void setDefaults();
  // The group the program resets before it copies a frame's description in.
  void resetFrameGroup();

  int frameIndex = 0;
  double frameStart = 0.0;  // times in the sequence's units
  double mbStart = 0.0, mbEnd = 0.0;
  int imageWidth = 0, imageHeight = 0;
  float region[4] = {0, 0, 0, 0};  // top, left, width, height (render region, floats)
  int crop[4] = {0, 0, 0, 0};      // top, left, width, height
  int outputWidth = 0, outputHeight = 0;
  // Frame group.
  float cameraOffset[3] = {0, 0, 0};
  float whiteBalance[3] = {1, 1, 1};
  int reserved[5] = {0, 0, 0, 0, 0};
  float filmScale = 1.0f;
  int filterMode = 3;
  int frameFlags = 0;
  float aspect[2] = {1, 1};
};

}  // namespace TUtils
