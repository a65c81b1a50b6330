// The program's side of the renderer core's contract: the process-wide renderer object with
// the scene lock, the distributed-renderer object that describes each sequence and frame,
// its scene-changes sender, the sequence and frame records with their extensions, and the
// colour and alpha channel callbacks.
#pragma once

#include <atomic>

#include <cstdint>

#include "foundation/locks.h"
#include "output/regionchannel.h"
#include "platform/core/distrenderer.h"
#include "platform/core/framebuffer.h"
#include "platform/core/renderer.h"
#include "platform/core/rendererfaces.h"
#include "platform/core/sequencedata.h"

struct TkRenderSharedInstances;

namespace TUtils {
class TFBImageWriter;
class ProgressCallback;
}  // namespace TUtils

// The frame-buffer window of the running session and the region-done callback it handed
// out; both null when the image goes to the ActiveShade bitmap (defined with the renderer
// object's process-wide state).
extern TUtils::TeskTFB* activeTFB;
extern std::atomic<TUtils::RegionDoneCallback*> activeTFBCallback;

// The renderer object the core renders through. While renderLocally is 0 the engine does not
// render inside the host: the render steps do nothing and the scene is not offered.
class MyJxRenderer : public TUtils::TeskJxRenderer,
                     public TUtils::CommandQueueInterface,
                     public TUtils::TeskRendererSceneAccess,
                     public TUtils::TeskRendererChunkedFrameData,
                     public TUtils::TeskPluginRendererInterface {
 public:
  // Gives the base a new plugin manager of its own.
  MyJxRenderer();
  // Deletes the plugin manager, then the lock.
  ~MyJxRenderer() override;

  PluginInterface* newInterface(uint64_t id) override;
  PluginBase* getPlugin() override { return static_cast<TUtils::TeskJxRenderer*>(this); }
  void release() override {}

  void renderBegin() override;
  void renderEnd() override;
  void frameBegin(int frame) override;
  void frameEnd() override;
  int beginSequence(const TUtils::TeskRenderSequence* seq) override;
  void endSequence() override;
  void compileGeometry() override;
  void clearGeometry() override;
  // The core's default channels, then the object id (render channel 116) of the context's
  // current object when the context writes channels: its own id, else -1.
  int setDefaultRenderChannels(PluginBase* context) override;
  // Reports the lost render host to the sequence's progress callback.
  void hostFailed(int id, const char* address) override;
  // The sequence record is going away without an endSequence (a render that failed before
  // its end): it is no longer reported to.
  void forgetSequence(const TUtils::TeskRenderSequence* seq) {
    if (sequence_ == seq) sequence_ = nullptr;
  }

  // Command queue face: the global factory's queue.
  TUtils::CommandQueue* getCommandQueue() override;
  // Scene access face (offered only while renderLocally).
  TUtils::TeskScene* getScene() override { return scene; }
  bool isSceneAccessible() override { return true; }
  PluginManagerUtilsBase* getPluginManagerUtils() override;
  // The render side's hold of the scene (the engine and the core take it to read the
  // scene): the read is noted, so that the image made from it is known to show what was
  // committed so far (session/sceneversions.h).
  void lockScene() override;
  void unlockScene() override;
  // The main thread's holds while it edits the scene: true when the lock was taken, never
  // waiting (the pending-change flush); and waiting (a rebuilt texture of a changed file).
  bool tryLockScene();
  void lockSceneForEdit();
  int getFrameDataChunks() override { return 1; }
  PluginManager* getRendererPluginManager() override { return getPluginManager(); }

  int renderLocally = 1;
  TUtils::TeskScene* scene = nullptr;
  TUtils::CriticalSection sceneLock;
  int constructed = 0;

 private:
  const TUtils::TeskRenderSequence* sequence_ = nullptr;  // between beginSequence and endSequence
};

// The sequence record with every extension the core may ask for.
class SequenceData : public TUtils::TeskSequenceData {
 public:
  static constexpr int kNumExtensions = 35;
  SequenceData();
  PluginInterface* newInterface(uint64_t id) override;
  // Every extension and the base back to the core's defaults, then the program's own:
  // output options and units info as the extensions define them, partial updates on.
  void setDefaults() override;
  TUtils::RecordExtension* extension(int i) { return i >= 0 && i < kNumExtensions ? extensions_.items[i] : nullptr; }

  TUtils::SequenceDataBgMap bgMap;
  TUtils::SequenceDataOutputOptions outputOptions;
  TUtils::SequenceDataOutputChannels outputChannels;
  TUtils::SequenceDataBitmapOptions bitmapOptions;
  TUtils::SequenceDataUnitsInfo unitsInfo;
  TUtils::SequenceDataNewGIAlgoOptions newGIAlgoOptions;
  TUtils::SequenceDataHostListExt hostList;
  TUtils::SequenceDataCapabilitiesNotification capabilities;
  TUtils::SequenceDataCachedAssetsLimit cachedAssetsLimit;
  TUtils::SequenceDataIntersectionShaders intersectionShaders;
  TUtils::SequenceDataEnvironmentVolume environmentVolume;
  TUtils::SequenceDataFrameStamp frameStamp;
  TUtils::SequenceDataCameraMotionBlur cameraMotionBlur;
  TUtils::SequenceDataLightCacheRetraceOptions lightCacheRetrace;
  TUtils::SequenceDataShutterEfficiency shutterEfficiency;
  TUtils::SequenceDataTfb tfb;
  TUtils::SequenceDataGITextureFilteringMultiplier giTextureFiltering;
  TUtils::SequenceDataDRMaxServers drMaxServers;
  TUtils::SequenceDataDRUseLocalhost drUseLocalhost;
  TUtils::SequenceDataProgressiveSampling progressiveSampling;
  TUtils::SequenceDataDeepMergeFragments deepMergeFragments;
  TUtils::SequenceDataSelfIlluminationParams selfIllumination;
  TUtils::SequenceDataLensEffectsParams lensEffects;
  TUtils::SequenceDataStereoRendering stereoRendering;
  TUtils::SequenceDataFileNameAddDot fileNameAddDot;
  TUtils::SequenceDataSSSEnabled sssEnabled;
  TUtils::SequenceDataSkipFrame skipFrame;
  TUtils::SequenceDataPTXProvider ptxProvider;
  TUtils::SequenceDataActiveShade activeShade;
  TUtils::SequenceDataDenoiser denoiser;
  TUtils::SequenceDataMinHairWidth minHairWidth;
  TUtils::SequenceDataTrackingService trackingService;
  TUtils::SequenceDataPartialRSUpdates partialUpdates;
  TUtils::SequenceDataRenderMaskOptions renderMaskOptions;
  TUtils::SequenceDataSceneClippers sceneClippers;

 private:
  TUtils::RecordExtensionSet<kNumExtensions> extensions_;
};

// The frame record with its extensions.
class FrameData : public TUtils::TeskFrameData {
 public:
  static constexpr int kNumExtensions = 5;
  FrameData();
  PluginInterface* newInterface(uint64_t id) override;
  void setDefaults() override;

  TUtils::FrameDataExposure exposure;
  TUtils::FrameOffsetParam frameOffset;
  TUtils::TeskFrameDataCameraFilmTrans cameraFilmTrans;
  TUtils::TeskFrameDataCameraInfo cameraInfo;
  TUtils::FrameDataStereoRendering stereoRendering;

 private:
  TUtils::RecordExtensionSet<kNumExtensions> extensions_;
};

// Record sizes in bytes.
constexpr int kSequenceParamsSize = 24;
constexpr int kFrameParamsSize = 52;
constexpr int kServerFrameParamsSize = 56;
// Word 0 of the sequence parameters record.
constexpr int kSequenceParamsFormat = 5;

// Answers render servers with the parameter records of the current sequence and frame.
class JxMaxSceneChangesSender : public TUtils::SceneChangesSender {
 public:
  int getSequenceParamsSize() override { return kSequenceParamsSize; }
  int getFrameParamsSize() override { return kServerFrameParamsSize; }
  // {5, sequenceParam, 0, 1000, 10.0f, 0}; answers 0.
  int fillSequenceParams(int* record) override;
  // Words 1-12 from the frame record when there is one and size has room for them; word 13
  // = 2 when size has room for it. Answers 0, or -1 when nothing was written.
  int fillFrameParams(int* record, int size) override;

  int sequenceParam = 0;
  TkRenderSharedInstances* sharedInstances = nullptr;
};

// Describes the sequence and each frame to the core.
class DistRend : public TUtils::TeskDistributedRenderer {
 public:
  DistRend() = default;
  ~DistRend() override { freeSequence(); }
  DistRend(const DistRend&) = delete;
  DistRend& operator=(const DistRend&) = delete;

  // Stores both, makes the records on the first call, and starts the sender on the global
  // factory's command queue.
  void init(MyJxRenderer* renderer, TUtils::TeskTFB* frameBuffer);
  // params: {format, engine kind, ...}; word 1 is kept when word 0 is non-zero and the
  // record is whole. Fills the sequence record (made again when a render end freed it).
  SequenceData* beginSequence(const int* params, int size) override;
  // params: the frame parameters record; a record shorter than 52 bytes only sets the
  // frame number and time window (when it has a frame number). Null before init.
  FrameData* beginFrame(const int* params, int size) override;
  // Deletes both records and frees the sender.
  void freeSequence();
  void attachFrameBuffer() override;
  void detachFrameBuffer() override;
  int* getCurrentFrameAddress() override { return &currentFrame; }
  int getDRSequenceParams(void* buffer, int size) override { return sender.getDRSequenceParams(buffer, size); }
  int getDRFrameParams(void* buffer, int size) override { return sender.getDRFrameParams(buffer, size); }

  int distributed = 0;
  TUtils::SequenceDataOutputOptions* outputOptions = nullptr;
  int currentFrame = -1;
  MyJxRenderer* renderer = nullptr;
  TUtils::TeskTFB* frameBuffer = nullptr;
  int sequenceParam = 0;
  SequenceData* sequence = nullptr;
  FrameData* frame = nullptr;
  JxMaxSceneChangesSender sender;

  // What the session hands every sequence: its progress face (may be null), the frame
  // buffer's image writer, and the interactive image size.
  TUtils::ProgressCallback* progress = nullptr;
  TUtils::TFBImageWriter* imageWriter = nullptr;
  int imageWidth = 320, imageHeight = 240;
  // Frames the sequence writes (production ranges); above 1 the output is a sequence.
  int frameCount = 0;
};

// The sample record the core hands the colour callbacks as the main fragment: two colour
// triples (direct and the rest) and the alpha triple.
struct JxChannelSample {
  TUtils::Color color[2];
  TUtils::Color alpha;
};

// "RGB color" (126): the sum of the sample's two colour triples.
class RGBChannelCallback : public TUtils::RegionChannelCallback {
 public:
  void initPixels(void* elements, int count) override;
  void setFragmentData(void* data, const void* value) override;
  void storeValue(int x, int y, void* element, TUtils::TkFragment* main, TUtils::TkFragment* total, float weight,
                  int channelIndex) override;
  int getType() override { return TUtils::kChannelColor; }
  int getAlias() override { return TUtils::kAliasColor; }
  const char* getName() override { return "RGB color"; }
  int getFlags() override { return 1; }
};

// "Alpha" (125): the sample's alpha triple, snapped to exactly 0 or 1 within 1e-6.
class AlphaChannelCallback : public RGBChannelCallback {
 public:
  void storeValue(int x, int y, void* element, TUtils::TkFragment* main, TUtils::TkFragment* total, float weight,
                  int channelIndex) override;
  int getAlias() override { return TUtils::kAliasAlpha; }
  const char* getName() override { return "Alpha"; }
  int getFlags() override { return 5; }
  // One component as stored.
  static float snap(float v);
};

// The process-wide objects, made on first use and kept until exit.
MyJxRenderer& theJxRenderer();
DistRend& theDistRend();
RGBChannelCallback& rgbCallback();
AlphaChannelCallback& alphaCallback();

// The frame parameters record for a frame of an image of width x height, with the render
// region (floats) and crop region (integers) read from the "output_settings" plugin of the
// global factory; a missing plugin or parameter leaves 0, 0, width, height.
void makeFrameParams(int frameNumber, int width, int height, int record[13]);
