// The render side of the core's interactive renderer object: the steps of a render session,
// geometry compilation, the default render channels, the scene lock and the "JxEngine"
// plugin type it drives. It extends the renderer object the plugin scene knows (camera
// plugin) so that the program's renderer derives from one class.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/locks.h"
#include "platform/core/jxengine.h"
#include "platform/core/jxrenderer.h"

class PluginManager;
class PluginManagerUtilsBase;

namespace TUtils {

class ProgressCallback;
class ThreadManager;

// What a render sequence hands the renderer.
struct TeskRenderSequence {
  RegionDoneCallback* regionDone = nullptr;
  ProgressCallback* progress = nullptr;
  int width = 640;
  int height = 480;
  int numThreads = 0;  // 0: every processor
};

class TeskJxRenderer : public TeskJxPluginRenderer, public SceneLockInterface {
 public:
  TeskJxRenderer();
  ~TeskJxRenderer() override;

  // Registers the "JxEngine" type with the plugin manager (before the plugin libraries are
  // loaded, so that the engine type is this one) and keeps the manager.
  virtual void init(PluginManager* pm);
  virtual PluginManager* getPluginManager() { return pm_; }
  // The plugin scene the engine renders: the manager's plugins it holds (null: all of them).
  void setPluginScene(PluginManagerUtilsBase* scene) { scene_ = scene; }
  PluginManagerUtilsBase* getPluginScene() const { return scene_; }

  // Session steps. renderBegin reads the scene under the lock; compileGeometry builds the
  // hierarchy (it is built on the first need otherwise); the frame steps keep the frame.
  virtual void renderBegin();
  virtual void renderEnd();
  virtual void frameBegin(int frame);
  virtual void frameEnd();
  // Non-zero when the sequence can be rendered (it has a region-done callback and a size).
  virtual int beginSequence(const TeskRenderSequence* seq);
  virtual void beginFrame(int frame) { frame_ = frame; }
  // The records of the render (kept until the sequence ends): the engine describes its stereo
  // eyes in them and consults the sequence's render masks.
  // The engine describes them at once (it has read the scene at the sequence's start).
  void setRenderRecords(TeskSequenceData* sequence, TeskFrameData* frame);
  // Blocks while the engine renders: until aborted in interactive mode, until the image
  // completes in production mode. 0, or -1 without a sequence or an engine.
  virtual int renderImage();
  virtual void endFrame() {}
  virtual void endSequence();
  virtual void compileGeometry();
  virtual void clearGeometry();
  // The channels images carry by default: colour and alpha; answers their count.
  virtual int setDefaultRenderChannels(PluginBase* context);
  virtual void hostFailed(int id, const char* address) { (void)id, (void)address; }
  virtual const char* getHostName() { return "localhost"; }

  // Ends renderImage (the engine's abort); renderBegin clears it.
  virtual void abortRender();

  // The scene lock: re-entrant, held by the engine while it reads the plugin scene.
  void lockScene() override { sceneLock_.enter(); }
  void unlockScene() override { sceneLock_.leave(); }
  bool tryLockScene() { return sceneLock_.tryEnter(); }

  // The engine this renderer drives: the last "JxEngine" plugin made, else its own.
  JxEngine* getEngine();
  int getFrame() const { return frame_; }
  bool isRendering() const { return rendering_.load(); }
  const RegionChannelCallback* defaultChannel(int i) const {
    return i >= 0 && i < channelCount_ ? channels_[i] : nullptr;
  }

 private:
  PluginManager* pm_ = nullptr;
  PluginManagerUtilsBase* scene_ = nullptr;
  JxEngineDesc engineDesc_;
  JxEngine ownEngine_;
  CriticalSection sceneLock_;
  TeskRenderSequence seq_;
  TeskSequenceData* sequenceData_ = nullptr;
  TeskFrameData* frameData_ = nullptr;
  bool hasSequence_ = false;
  int frame_ = 0;
  std::atomic<bool> rendering_{false};
  RegionChannelCallback* channels_[2] = {nullptr, nullptr};
  int channelCount_ = 0;
};

}  // namespace TUtils
