// The interactive engine of the core ("JxEngine"): its control interface, statistics and
// completion callback, and the progressive renderer behind them. The engine reads the
// plugin scene (nodes with static meshes, their BRDF colours, lights, the render view)
// under the renderer's scene lock, traces jittered camera rays with shadowed direct light
// through a two-level bounding-volume hierarchy on the thread manager, and delivers every
// pass region by region through the region-done callback.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/engine/renderchanneltracker.h"
#include "platform/core/engine/rendersettings.h"
#include "platform/core/renderoutput.h"
#include "platform/core/scenereader.h"
#include "platform/core/teskplugin.h"

class PluginManager;
class PluginManagerUtilsBase;

namespace TUtils {

class ProgressCallback;
class ThreadManager;
class EngineScene;
class EngineCameraRays;
class TeskSequenceData;
class TeskFrameData;

// Why an image is complete.
enum JxImageCompleteReason {
  kJxCompletePaths = 1,  // the paths-per-pixel limit
  kJxCompleteTime = 2,   // the render-time limit
  kJxCompleteNoise = 3,  // the noise threshold
};

// Told by the engine; the declaration order of the virtual operations is part of the
// interface.
class JxEngineCallback {
 public:
  virtual ~JxEngineCallback() = default;
  virtual void imageComplete(int reason) = 0;
};

struct JxEngineDeviceStats {
  char name[64];
  float usePercent;
  uint32_t freeMB;
};

struct JxEngineMemoryStats {
  uint64_t materials, geometry, secondMaterials, lights, lightCache, hair, particles, total;
};

struct JxEngineStats {
  double pathsPerSecond;
  uint32_t elapsedMs;
  uint32_t pathsPerPixel;
  uint32_t passes;
  float noiseThreshold;  // the noise level reached
  uint32_t numDevices;
  JxEngineDeviceStats devices[4];
  JxEngineMemoryStats memory;
};

// The engine control interface; positions 5 to 33 follow the base interface's five. The
// declaration order is part of the interface; unused positions are kept.
class JxEngineControl : public PluginInterface {
 public:
  TK_INTERFACE_IDENTITY(2008031102u, "EXT_JXENGINE_CONTROL")

  virtual void restart() = 0;                                              // 5
  virtual void setOutOfProcess(int on) = 0;                                // 6
  virtual void setTraceDepth(int depth) = 0;                               // 7
  virtual void unused8() {}                                                // 8
  virtual void setBundleSize(int size) = 0;                                // 9
  virtual void setRaysPerPixel(int n) = 0;                                 // 10
  virtual void setCoherentTracing(int on) = 0;                             // 11
  virtual void setMaxRenderTime(float minutes) = 0;                        // 12
  virtual void setNoiseThreshold(float threshold) = 0;                     // 13
  virtual void setShowMask(int on) = 0;                                    // 14
  virtual void setCallback(JxEngineCallback* cb) = 0;                      // 15
  virtual void unused16() {}                                               // 16
  virtual void unused17() {}                                               // 17
  virtual void setGIDepth(int depth) = 0;                                  // 18
  virtual void setRegion(int w, int h, int x, int y, int rw, int rh) = 0;  // 19
  virtual void unused20() {}                                               // 20
  virtual void getStatistics(JxEngineStats* out) = 0;                      // 21
  virtual void setPaused(bool paused) = 0;                                 // 22
  virtual void resumeProgress() = 0;                                       // 23
  virtual void unused24() {}                                               // 24
  virtual void setStereo(int mode, float eyeDistance, int layout) = 0;     // 25
  virtual void setProductionMode(int on) = 0;                              // 26
  virtual void setMaxPathsPerPixel(int n) = 0;                             // 27
  virtual void unused28() {}                                               // 28
  virtual void unused29() {}                                               // 29
  virtual void setProgressiveRaysPerPixel(int n) = 0;                      // 30
  virtual void unused31() {}                                               // 31
  virtual void unused32() {}                                               // 32
  virtual void setMainFolder(const char* folder) = 0;                      // 33
};

// Locks the plugin scene while the engine reads it (the renderer's scene lock).
class SceneLockInterface {
 public:
  virtual void lockScene() = 0;
  virtual void unlockScene() = 0;

 protected:
  ~SceneLockInterface() = default;
};

// What a render call needs besides the engine's settings.
struct JxRenderTarget {
  RegionDoneCallback* regionDone = nullptr;
  ProgressCallback* progress = nullptr;  // its abort query ends the render; may be null
  PluginManager* pluginManager = nullptr;
  // The plugin scene: when set, only the manager's plugins it holds are read (a session that
  // keeps deleted plugins in the manager until its end must not see them).
  PluginManagerUtilsBase* scene = nullptr;
  TeskPlugin* camera = nullptr;  // null: the scene's "RenderView"
  SceneLockInterface* lock = nullptr;
  ThreadManager* threads = nullptr;  // null: the engine's own
  int numThreads = 0;                // 0: every processor
  int width = 640, height = 480;
  // The render's records, when the renderer has them: the engine describes its stereo eyes
  // in them and consults the sequence's render masks per sample.
  TeskSequenceData* sequence = nullptr;
  TeskFrameData* frame = nullptr;
};

// The closest hit of a ray.
struct JxHit {
  float distance;
  TeskPlugin* node;  // the "Node" plugin hit
};

class JxEngine : public TeskPlugin, public JxEngineControl {
 public:
  explicit JxEngine(PluginDesc* desc = nullptr);
  ~JxEngine() override;

  PluginDesc* getPluginDesc() override { return desc_; }
  PluginBase* getPlugin() override { return static_cast<TeskPlugin*>(this); }
  PluginInterface* newInterface(uint64_t id) override;
  void release() override {}

  // Parameters the session attaches ("enabled", "separate_window", ...).
  void setParameter(TeskPluginParameter* param) override;
  TeskPluginParameter* getParam(const char* name) override { return params_.find(name); }
  int getNumParams() override { return params_.count(); }
  TeskPluginParameter* getParam(int index) override { return params_.at(index); }
  TeskPluginParameter* removeParam(const char* name) override;
  int enumParams(EnumParamCallback* cb) override { return params_.enumerate(cb); }

  // Control.
  void restart() override;
  void setOutOfProcess(int on) override { outOfProcess_ = on; }
  void setTraceDepth(int depth) override { traceDepth_ = depth; }
  void setBundleSize(int size) override { bundleSize_ = size; }
  void setRaysPerPixel(int n) override { raysPerPixel_ = n; }
  void setCoherentTracing(int on) override { coherent_ = on; }
  void setMaxRenderTime(float minutes) override { maxTimeMinutes_ = minutes; }
  void setNoiseThreshold(float threshold) override { noiseThreshold_ = threshold; }
  void setShowMask(int on) override { showMask_ = on; }
  void setCallback(JxEngineCallback* cb) override { callback_ = cb; }
  void setGIDepth(int depth) override { giDepth_ = depth; }
  void setRegion(int w, int h, int x, int y, int rw, int rh) override;
  void getStatistics(JxEngineStats* out) override;
  void setPaused(bool paused) override;
  void resumeProgress() override;
  void setStereo(int mode, float eyeDistance, int layout) override;
  void setProductionMode(int on) override { productionMode_ = on; }
  void setMaxPathsPerPixel(int n) override { maxPaths_ = n; }
  void setProgressiveRaysPerPixel(int n) override { progressiveRays_ = n < 1 ? 1 : n; }
  void setMainFolder(const char* folder) override;

  // Renders until aborted (interactive) or until the image is complete (production mode).
  // Answers 0, or -1 without a region-done callback.
  int render(const JxRenderTarget& target);
  // Ends a render in progress (and any later one until clearAbort).
  void abort();
  void clearAbort();
  bool aborted() const { return abort_.load(); }

  // Describes the stereo eyes of the scene's render view for a width x height image in the
  // render's records (when given): the eyes and the camera object of the sequence, the eye
  // regions and the camera rotation of the frame.
  void describeStereo(TeskSequenceData* sequence, TeskFrameData* frame, int width, int height);
  // Reads the whole plugin scene now (the caller holds the scene lock) and builds the
  // hierarchy. Commands the scene's queue holds are taken: the read includes them.
  void readScene(PluginManager* pm, TeskPlugin* camera, PluginManagerUtilsBase* scene = nullptr);
  void clearScene();
  bool hasScene() const;
  // The closest "Node" hit through pixel (x, y) of a width x height image; false on a miss.
  bool pick(double x, double y, int width, int height, JxHit* hit);

  // Rays traced since the last restart (camera and shadow rays).
  uint64_t raysTraced() const { return rays_.load(); }
  int passesDone() const { return passes_.load(); }
  int maxPathsPerPixel() const { return maxPaths_; }
  int restartCount() const { return restarts_.load(); }
  // The region as last set: image width and height, then the rectangle's x, y, width, height.
  void getRegion(int out[6]);
  // What reading the scene took since the last full read (that read included).
  SceneReader::Counts sceneReadCounts() const;
  // Whole reads of the render channels so far (between renders).
  uint64_t renderChannelReads() const { return channelTracker_.fullReads(); }

 private:
  class PassJob;
  friend class PassJob;

  // At a restart: the changes the scene's command queue names since the last read (under the
  // target's scene lock), or the whole scene when there is no queue or no read of it yet;
  // the settings plugins under the same lock.
  void refreshScene(const JxRenderTarget& target);
  // The full read into the records (under both locks).
  void readAll(PluginManager* pm, TeskPlugin* camera, PluginManagerUtilsBase* scene);
  void waitWhilePausedOrComplete(const JxRenderTarget& target);
  bool shouldStop(const JxRenderTarget& target);
  void renderPass(const JxRenderTarget& target, ThreadManager* tm, int numThreads);
  void deliverTile(const JxRenderTarget& target, int x0, int y0, int x1, int y1);
  void resetAccumulation(int width, int height);
  bool checkComplete(double elapsedSeconds);
  // Reads the scene's settings plugins (under the scene lock) for the passes that follow, and
  // brings the render channels up to date: delta when the flush's commands went to the
  // channels' tracker since its last read.
  void takeSettings(const JxRenderTarget& target, bool delta);

  PluginDesc* desc_;
  TeskParamSet params_;

  // Settings: set from the session's thread while the render thread reads them.
  std::atomic<int> outOfProcess_{0}, traceDepth_{5}, bundleSize_{128}, raysPerPixel_{1}, coherent_{0};
  std::atomic<float> maxTimeMinutes_{0.0f}, noiseThreshold_{0.0f};
  std::atomic<int> showMask_{0}, giDepth_{3}, productionMode_{0};
  std::atomic<int> maxPaths_{0};  // 0: no limit
  std::atomic<int> progressiveRays_{1};
  std::atomic<int> stereoMode_{0}, stereoLayout_{0};
  std::atomic<float> eyeDistance_{0.0f};
  std::string mainFolder_;  // under stateMutex_
  std::atomic<JxEngineCallback*> callback_{nullptr};

  // Region: the image size the region is given in, and the rectangle; 0 sizes mean all.
  std::mutex regionMutex_;
  int regionW_ = 0, regionH_ = 0, regionX_ = 0, regionY_ = 0, regionRW_ = 0, regionRH_ = 0;

  // Render state.
  mutable std::mutex stateMutex_;
  std::condition_variable wake_;
  std::atomic<bool> abort_{false};
  std::atomic<bool> restartPending_{false};
  std::atomic<bool> paused_{false};
  std::atomic<bool> complete_{false};
  std::atomic<int> passes_{0};
  std::atomic<int> restarts_{0};
  std::atomic<uint64_t> rays_{0};
  std::atomic<uint64_t> pathsTotal_{0};
  double startTime_ = 0.0;
  double lastPassTime_ = 0.0;
  float noiseLevel_ = 0.0f;

  ThreadManager* ownThreads_ = nullptr;  // made on the first render without one, kept: starting threads is slow
  // The records of the plugin scene read so far, and their reading; under modelMutex_.
  mutable std::mutex modelMutex_;
  std::unique_ptr<SceneReader> reader_;
  // Replaced after structural changes, patched by the render thread between its passes
  // otherwise; a pass keeps the one it began with. Under stateMutex_.
  std::shared_ptr<EngineScene> scene_;
  int width_ = 0, height_ = 0;
  int rx0_ = 0, ry0_ = 0, rx1_ = 0, ry1_ = 0;  // the rectangle rendered
  std::vector<Color> sum_;                     // per pixel: the sum of the samples
  std::vector<Color> sumSq_;                   // and of their squares, for the noise estimate
  std::vector<float> alphaSum_;
  EngineRenderSettings settings_;       // of the last scene read; under stateMutex_
  std::vector<std::string> notesSent_;  // settings notes logged so far
  int tileW_ = 16, tileH_ = 16;         // the tile size of the passes
  std::vector<uint32_t> count_;         // per pixel: the samples taken (the render mask may skip some)
  std::unique_ptr<EngineCameraRays> cameraRays_;
  uint32_t samples_ = 0;                       // samples per pixel so far
  int passSamples_ = 1;                        // samples per pixel of the pass in progress
  EngineRenderChannelTracker channelTracker_;  // on the render thread only
  std::atomic<bool> channelsStale_{true};      // a full scene read since the tracker's last read
  SharedRenderChannels channels_;              // of the last scene read; under stateMutex_
  EngineChannelSums channelSums_;              // reset with the accumulation
};

// The "JxEngine" plugin type: engines the plugin manager makes for the renderer. The last
// engine made is the one the renderer drives.
class JxEngineDesc : public PluginDesc {
 public:
  uint64_t getPluginTypeID() override { return 0x7e00007du; }
  Plugin* newPlugin(void* host) override;
  void deletePlugin(Plugin* plugin) override;
  const char* getPluginTypeName() override { return "JxEngine"; }

  JxEngine* current() {
    std::lock_guard<std::mutex> g(mutex_);
    return engines_.empty() ? nullptr : engines_.back();
  }

 private:
  std::mutex mutex_;
  std::vector<JxEngine*> engines_;
};

}  // namespace TUtils
