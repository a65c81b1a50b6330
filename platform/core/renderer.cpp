// The renderer object's session steps over the engine.
#include "platform/core/renderer.h"

#include "plugins/contract/pluginmanager.h"

namespace TUtils {

// Drives an engine through a render session: the scene is read under the lock, a sequence is
// copied in, records are attached, and a blocking call renders them as one target. The engine is
// looked up anew at each use, so a newly made engine plugin takes over from the built-in one.
// setRenderRecords and renderImage depend on the flag beginSequence sets, so it has to come first.
TeskJxRenderer::TeskJxRenderer() = default;

TeskJxRenderer::~TeskJxRenderer() {
  abortRender();
  // The descriptor is a member, so the manager must drop its pointer before this object goes.
  if (pm_) pm_->removeSystemPluginDesc(&engineDesc_, 0);
}

void TeskJxRenderer::init(PluginManager* pm) {
  if (pm_ == pm) return;
  if (pm_) pm_->removeSystemPluginDesc(&engineDesc_, 0);
  pm_ = pm;
  if (pm_) pm_->addSystemPluginDesc(&engineDesc_, 0);
}

JxEngine* TeskJxRenderer::getEngine() {
  JxEngine* e = engineDesc_.current();
  return e ? e : &ownEngine_;
}

void TeskJxRenderer::renderBegin() {
  JxEngine* e = getEngine();
  // Cleared before the scene is read, so that an abort arriving during the read still counts.
  e->clearAbort();
  lockScene();
  e->readScene(pm_, getCameraPlugin(), scene_);
  unlockScene();
}

void TeskJxRenderer::renderEnd() { getEngine()->clearScene(); }

void TeskJxRenderer::frameBegin(int frame) { frame_ = frame; }

void TeskJxRenderer::frameEnd() {}

int TeskJxRenderer::beginSequence(const TeskRenderSequence* seq) {
  // A refused sequence, such as 640 by 0, also cancels the previous one; renderImage then answers
  // -1.
  if (!seq || !seq->regionDone || seq->width <= 0 || seq->height <= 0) {
    hasSequence_ = false;
    return 0;
  }
  // Copied, so the caller's struct may go; the callbacks it points to must last.
  seq_ = *seq;
  hasSequence_ = true;
  return 1;
}

void TeskJxRenderer::setRenderRecords(TeskSequenceData* sequence, TeskFrameData* frame) {
  sequenceData_ = sequence;
  frameData_ = frame;
  if (hasSequence_) getEngine()->describeStereo(sequence, frame, seq_.width, seq_.height);
}

void TeskJxRenderer::endSequence() {
  hasSequence_ = false;
  sequenceData_ = nullptr;
  frameData_ = nullptr;
}

void TeskJxRenderer::compileGeometry() {
  JxEngine* e = getEngine();
  lockScene();
  e->readScene(pm_, getCameraPlugin(), scene_);
  unlockScene();
}

void TeskJxRenderer::clearGeometry() { getEngine()->clearScene(); }

int TeskJxRenderer::setDefaultRenderChannels(PluginBase* context) {
  (void)context;
  channels_[0] = rgbChannelCallback();
  channels_[1] = alphaChannelCallback();
  channelCount_ = 2;
  return channelCount_;
}

int TeskJxRenderer::renderImage() {
  if (!hasSequence_) return -1;
  JxRenderTarget t;
  t.regionDone = seq_.regionDone;
  t.progress = seq_.progress;
  t.pluginManager = pm_;
  t.scene = scene_;
  t.camera = getCameraPlugin();
  t.lock = this;
  t.numThreads = seq_.numThreads;
  t.width = seq_.width;
  t.height = seq_.height;
  t.sequence = sequenceData_;
  t.frame = frameData_;
  rendering_ = true;
  const int r = getEngine()->render(t);
  rendering_ = false;
  return r;
}

void TeskJxRenderer::abortRender() {
  engineDesc_.current() ? engineDesc_.current()->abort() : (void)0;
  ownEngine_.abort();
}

}  // namespace TUtils
