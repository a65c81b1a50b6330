// The progressive engine: scene reading, tracing, accumulation, termination and delivery.
#include "platform/core/jxengine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "foundation/parallelfor.h"
#include "foundation/progress.h"
#include "foundation/threadcount.h"
#include "foundation/threadmanager.h"
#include "platform/core/bvh.h"
#include "platform/core/engine/motionpath.h"
#include "platform/core/enginescene.h"
#include "platform/core/pluginmanagerutilsbase.h"
#include "platform/core/sequencedata.h"
#include "plugins/contract/pluginmanager.h"

namespace TUtils {

namespace {

double nowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

uint32_t hash32(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

float toUnit(uint32_t x) { return static_cast<float>(x >> 8) * (1.0f / 16777216.0f); }

}  // namespace

// The camera object a stereo render's records name: base rays of one eye's image.
class EngineCameraRays final : public StereoCameraRays {
 public:
  void set(const EngineCamera& camera, int eyeWidth, int eyeHeight) {
    camera_ = camera;
    width_ = eyeWidth;
    height_ = eyeHeight;
  }
  bool getBaseRay(double x, double y, Vector* origin, Vector* direction, Vector derivatives[4]) override {
    if (width_ <= 0 || height_ <= 0) return false;
    camera_.eyeImageRay(static_cast<float>(x), static_cast<float>(y), width_, height_, origin, direction);
    Vector ox, dx, oy, dy;
    camera_.eyeImageRay(static_cast<float>(x) + 1.0f, static_cast<float>(y), width_, height_, &ox, &dx);
    camera_.eyeImageRay(static_cast<float>(x), static_cast<float>(y) + 1.0f, width_, height_, &oy, &dy);
    derivatives[0] = ox - *origin;
    derivatives[1] = dx - *direction;
    derivatives[2] = oy - *origin;
    derivatives[3] = dy - *direction;
    return true;
  }

 private:
  EngineCamera camera_;
  int width_ = 0, height_ = 0;
};

// ---- Reading the plugin scene ----

namespace {

// What the scene's look and fluids ask that the engine does not show (or cannot) is named
// once, as the settings are.
void reportSceneNotes(const EngineScene& scene, const std::vector<std::string>& lightNotes,
                      std::vector<std::string>& sent, ProgressCallback* progress) {
  EngineRenderSettings looks;
  looks.unmodelled = scene.atmosphere.unmodelled;
  looks.unmodelled.insert(looks.unmodelled.end(), scene.fluids.unmodelled.begin(), scene.fluids.unmodelled.end());
  looks.notes = scene.fluids.warnings;
  looks.notes.insert(looks.notes.end(), lightNotes.begin(), lightNotes.end());
  reportEngineNotes(looks, sent, progress);
}

}  // namespace

void JxEngine::readAll(PluginManager* pm, TeskPlugin* camera, PluginManagerUtilsBase* pluginScene) {
  // The committed commands describe what this read reads anyway.
  if (CommandQueue* queue = pluginScene ? pluginScene->getCommandQueue() : nullptr) queue->dropCommitted();
  reader_->readAll(pm, pluginScene);
  reader_->readCamera(camera);
  channelsStale_ = true;  // the dropped commands never reached the channels' tracker
}

void JxEngine::readScene(PluginManager* pm, TeskPlugin* camera, PluginManagerUtilsBase* pluginScene) {
  std::lock_guard<std::mutex> model(modelMutex_);
  readAll(pm, camera, pluginScene);
  // Another thread may be rendering the scene shown now: the new one is made apart from it.
  std::shared_ptr<EngineScene> scene = reader_->update(nullptr, stateMutex_, false);
  std::lock_guard<std::mutex> g(stateMutex_);
  scene_ = std::move(scene);
}

void JxEngine::refreshScene(const JxRenderTarget& target) {
  CommandQueue* queue = target.scene ? target.scene->getCommandQueue() : nullptr;
  // The scene lock before the records' lock, as readScene's callers take them.
  struct SceneLock {
    SceneLockInterface* lock;
    explicit SceneLock(SceneLockInterface* l) : lock(l) {
      if (lock) lock->lockScene();
    }
    ~SceneLock() { release(); }
    void release() {
      if (lock) lock->unlockScene();
      lock = nullptr;
    }
  } sceneLock(target.lock);
  std::lock_guard<std::mutex> model(modelMutex_);
  // After a full read of this plugin scene the queue's commands say what changed; without a
  // queue every restart reads the whole scene.
  const bool delta = queue && reader_->holds(target.pluginManager, target.scene);
  if (delta) {
    // The flush's commands go to the scene's records and to the render channels.
    struct BothReaders final : CommandQueueReader {
      CommandQueueReader* scene;
      CommandQueueReader* channels;
      void readCommands(const SceneCommand* commands, int count) override {
        scene->readCommands(commands, count);
        channels->readCommands(commands, count);
      }
    } readers;
    readers.scene = reader_.get();
    readers.channels = &channelTracker_;
    queue->flushCommit(&readers);
    reader_->readNamed();
    reader_->readCamera(target.camera);
  } else {
    readAll(target.pluginManager, target.camera, target.scene);
  }
  takeSettings(target, delta);
  sceneLock.release();
  // Meshes and the top level are built without the scene lock. Only this thread runs passes
  // and none runs now, so the scene shown may be patched in place.
  std::shared_ptr<EngineScene> shown;
  {
    std::lock_guard<std::mutex> g(stateMutex_);
    shown = scene_;
  }
  std::shared_ptr<EngineScene> scene = reader_->update(std::move(shown), stateMutex_, delta);
  std::vector<std::string> notes = reader_->lightNotes();
  for (std::string& n : reader_->takeGeometryNotes()) notes.push_back(std::move(n));
  reportSceneNotes(*scene, notes, notesSent_, target.progress);
  std::lock_guard<std::mutex> g(stateMutex_);
  scene_ = std::move(scene);
}

SceneReader::Counts JxEngine::sceneReadCounts() const {
  std::lock_guard<std::mutex> model(modelMutex_);
  return reader_->counts();
}

void JxEngine::clearScene() {
  std::lock_guard<std::mutex> model(modelMutex_);
  reader_->clear();
  std::lock_guard<std::mutex> g(stateMutex_);
  scene_.reset();
}

bool JxEngine::hasScene() const {
  std::lock_guard<std::mutex> g(stateMutex_);
  return scene_ != nullptr;
}

bool JxEngine::pick(double x, double y, int width, int height, JxHit* hit) {
  std::lock_guard<std::mutex> g(stateMutex_);
  if (!scene_ || width <= 0 || height <= 0) return false;
  Vector org, dir;
  scene_->primaryRay(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, width, height, &org, &dir);
  SceneHit h;
  if (!scene_->intersect(org, dir, FLT_MAX, false, &h)) return false;
  if (hit) {
    hit->distance = h.t;
    hit->node = scene_->instances[static_cast<size_t>(h.instance)].node;
  }
  return true;
}

// ---- Plugin face ----

JxEngine::JxEngine(PluginDesc* desc) : desc_(desc), reader_(std::make_unique<SceneReader>()) {}

JxEngine::~JxEngine() {
  abort();
  if (ownThreads_) deleteDefaultThreadManager(ownThreads_);
}

PluginInterface* JxEngine::newInterface(uint64_t id) {
  if (id == JxEngineControl::kInterfaceID) return static_cast<JxEngineControl*>(this);
  return TeskPlugin::newInterface(id);
}

void JxEngine::setParameter(TeskPluginParameter* p) {
  if (!p) return;
  TeskPluginParameter* replaced = params_.attach(p);
  notifyAttached(p, replaced);
}

TeskPluginParameter* JxEngine::removeParam(const char* name) {
  TeskPluginParameter* removed = params_.detach(name);
  notifyRemoved(removed);
  return removed;
}

// ---- Control ----

void JxEngine::restart() {
  restartPending_ = true;
  complete_ = false;
  wake_.notify_all();
}

void JxEngine::setRegion(int w, int h, int x, int y, int rw, int rh) {
  {
    std::lock_guard<std::mutex> g(regionMutex_);
    regionW_ = w, regionH_ = h, regionX_ = x, regionY_ = y, regionRW_ = rw, regionRH_ = rh;
  }
  wake_.notify_all();
}

void JxEngine::getRegion(int out[6]) {
  std::lock_guard<std::mutex> g(regionMutex_);
  out[0] = regionW_, out[1] = regionH_, out[2] = regionX_, out[3] = regionY_, out[4] = regionRW_, out[5] = regionRH_;
}

void JxEngine::setPaused(bool paused) {
  paused_ = paused;
  wake_.notify_all();
}

void JxEngine::resumeProgress() {
  paused_ = false;
  wake_.notify_all();
}

void JxEngine::setStereo(int mode, float eyeDistance, int layout) {
  stereoMode_ = mode;
  eyeDistance_ = eyeDistance;
  stereoLayout_ = layout;
}

void JxEngine::setMainFolder(const char* folder) {
  std::lock_guard<std::mutex> g(stateMutex_);
  mainFolder_ = folder ? folder : "";
}

void JxEngine::getStatistics(JxEngineStats* out) {
  if (!out) return;
  memset(out, 0, sizeof(*out));
  std::lock_guard<std::mutex> g(stateMutex_);
  const double elapsed = startTime_ > 0.0 ? lastPassTime_ - startTime_ : 0.0;
  out->elapsedMs = static_cast<uint32_t>(std::max(0.0, elapsed) * 1000.0);
  out->pathsPerSecond = elapsed > 0.0 ? static_cast<double>(pathsTotal_.load()) / elapsed : 0.0;
  out->pathsPerPixel = samples_;
  out->passes = static_cast<uint32_t>(passes_.load());
  out->noiseThreshold = noiseLevel_;
  out->numDevices = 0;
  if (scene_) {
    out->memory.geometry = scene_->geometryBytes;
    out->memory.lights = scene_->lights.size() * sizeof(EngineLight);
    out->memory.materials = scene_->instances.size() * sizeof(Color);
  }
  out->memory.total = out->memory.geometry + out->memory.lights + out->memory.materials +
                      sum_.size() * (2 * sizeof(Color) + sizeof(float));
}

void JxEngine::abort() {
  abort_ = true;
  wake_.notify_all();
}

void JxEngine::clearAbort() { abort_ = false; }

// ---- Rendering ----

// One pass over the rendered rectangle in bands of rows, one band per item: a pass delivers
// whole rows, as the stereo display takes them. The first pass after a reset goes in bands of
// two rows, so that the first image update after a change waits for two rows' tracing rather
// than sixteen (tracing cost grows with the scene); later passes use bands of 16 rows, which
// keep the deliveries few. The noise level is summed per row, so that it does not depend on
// the bands.
class JxEngine::PassJob : public MultiThreadedFor {
 public:
  static constexpr int kBand = 16;
  static constexpr int kFirstBand = 2;

  PassJob(JxEngine* e, const JxRenderTarget& t, std::shared_ptr<EngineScene> s)
      : engine(e), target(t), scenePtr(std::move(s)) {
    band = e->samples_ == 0 ? kFirstBand : kBand;
    const int rows = e->rx1_ > e->rx0_ ? std::max(0, e->ry1_ - e->ry0_) : 0;
    bands = (rows + band - 1) / band;
    rowNoise.assign(static_cast<size_t>(rows), 0.0);
  }
  int tileCount() const { return bands; }

  void processItem(int item, int* abortFlag, int, int) override {
    if (readAbort(abortFlag) || engine->shouldStop(target) || engine->restartPending_) return;
    const int x0 = engine->rx0_, y0 = engine->ry0_ + item * band;
    const int x1 = engine->rx1_, y1 = std::min(y0 + band, engine->ry1_);
    const EngineScene& scene = *scenePtr;
    const int spp = engine->passSamples_;
    const uint32_t pass = engine->samples_;
    uint32_t rays = 0;
    uint64_t paths = 0;
    EngineChannelSample sample;
    EngineChannelSample* channelSample = engine->channelSums_.active() ? &sample : nullptr;
    for (int y = y0; y < y1; y++) {
      for (int x = x0; x < x1; x++) {
        const size_t i = static_cast<size_t>(y) * static_cast<size_t>(engine->width_) + static_cast<size_t>(x);
        // A sample the render mask weighs 0 is not traced: the pixel keeps what it has.
        if (mask && !(mask->getWeight(x, y) > 0.0f)) continue;
        engine->count_[i] += static_cast<uint32_t>(spp);
        paths += static_cast<uint64_t>(spp);
        for (int s = 0; s < spp; s++) {
          // Jitter from a hash of pixel and sample: the same sample gives the same value in
          // every run, so that unchanged pixels stay the same after a restart.
          const uint32_t h = hash32(static_cast<uint32_t>(i) * 9781u + (pass + static_cast<uint32_t>(s)) * 6271u + 1u +
                                    engine->settings_.seed);
          const float jx = toUnit(h), jy = toUnit(hash32(h ^ 0x9e3779b9u));
          Vector org, dir;
          scene.primaryRay(static_cast<float>(x) + jx, static_cast<float>(y) + jy, engine->width_, engine->height_,
                           &org, &dir);
          float alpha;
          if (channelSample) sample = EngineChannelSample();
          const Color c = scene.shade(org, dir, &alpha, &rays, channelSample);
          if (channelSample) engine->channelSums_.add(i, sample);
          engine->sum_[i] = engine->sum_[i] + c;
          engine->sumSq_[i] = engine->sumSq_[i] + c * c;
          engine->alphaSum_[i] += alpha;
        }
      }
    }
    // The rows' shares of the noise level, with this pass's samples counted in.
    for (int y = y0; y < y1; y++) {
      double noise = 0.0;
      for (int x = x0; x < x1; x++) {
        const size_t i = static_cast<size_t>(y) * static_cast<size_t>(engine->width_) + static_cast<size_t>(x);
        const uint32_t n = engine->count_[i];
        if (n == 0) continue;
        const Color mean = engine->sum_[i] * (1.0f / static_cast<float>(n));
        const Color sq = engine->sumSq_[i] * (1.0f / static_cast<float>(n));
        const double m = (mean.r + mean.g + mean.b) / 3.0;
        const double var = std::max(0.0, (sq.r + sq.g + sq.b) / 3.0 - m * m);
        noise += std::sqrt(var / n) / (m + 0.01);
      }
      rowNoise[static_cast<size_t>(y - engine->ry0_)] = noise;
    }
    engine->rays_ += rays;
    engine->pathsTotal_ += paths;
    engine->deliverTile(target, x0, y0, x1, y1);
  }

  JxEngine* engine;
  const JxRenderTarget& target;
  std::shared_ptr<EngineScene> scenePtr;
  RenderMask* mask = nullptr;  // the head of the sequence's render masks during this pass
  int band = kBand;            // rows per item
  int bands = 0;
  std::vector<double> rowNoise;  // per row of the rectangle: the sum of its pixels' relative errors
};

void JxEngine::describeStereo(TeskSequenceData* sequence, TeskFrameData* frame, int width, int height) {
  std::shared_ptr<EngineScene> scene;
  {
    std::lock_guard<std::mutex> g(stateMutex_);
    scene = scene_;
  }
  if (!scene || (!sequence && !frame) || width <= 0 || height <= 0) return;
  const EngineStereo& stereo = scene->camera.stereo;
  int eyeWidth = width, eyeHeight = height;
  float px = 0.0f, py = 0.0f;
  stereo.eyeOf(px, py, eyeWidth, eyeHeight);
  if (!cameraRays_) cameraRays_ = std::make_unique<EngineCameraRays>();
  cameraRays_->set(scene->camera, eyeWidth, eyeHeight);
  stereo.describe(sequence, frame, width, height, scene->camera.toWorld.m, cameraRays_.get());
}

bool JxEngine::shouldStop(const JxRenderTarget& target) {
  if (abort_) return true;
  return target.progress && target.progress->getAbort() != 0;
}

void JxEngine::resetAccumulation(int width, int height) {
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  // Under the lock: the statistics read the buffers' size from the session's thread.
  std::lock_guard<std::mutex> g(stateMutex_);
  sum_.assign(n, Color());
  sumSq_.assign(n, Color());
  alphaSum_.assign(n, 0.0f);
  count_.assign(n, 0u);
  channelSums_.reset(n, channels_);
  samples_ = 0;
  passes_ = 0;
  pathsTotal_ = 0;
  noiseLevel_ = 0.0f;
  startTime_ = lastPassTime_ = nowSeconds();
}

void JxEngine::deliverTile(const JxRenderTarget& target, int x0, int y0, int x1, int y1) {
  RegionDoneCallback* cb = target.regionDone;
  TkRegionData* region = cb->newRegionData();
  if (!region) return;
  const int rect[4] = {x0, y0, x1, y1};
  region->setRegion(rect);
  int colorIndex = region->findChannelByAlias(kAliasColor);
  if (colorIndex < 0) colorIndex = region->addChannel(rgbChannelCallback());
  int alphaIndex = region->findChannelByAlias(kAliasAlpha);
  if (alphaIndex < 0) alphaIndex = region->addChannel(alphaChannelCallback());
  const std::vector<int> channelIndices = channelSums_.addTo(region);
  cb->resetRegionData(region);
  RegionChannel* color = region->getChannel(colorIndex);
  RegionChannel* alpha = region->getChannel(alphaIndex);
  const int w = x1 - x0;
  // Each pixel reaches the region as the total fragment of its samples, which the region
  // resolves into its channels; a region that makes no fragments is written directly.
  FragmentList pixel(region);
  for (int y = y0; y < y1; y++) {
    for (int x = x0; x < x1; x++) {
      const size_t i = static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x);
      const float inv = count_[i] ? 1.0f / static_cast<float>(count_[i]) : 0.0f;
      const Color c = sum_[i] * inv;
      const float a = alphaSum_[i] * inv;
      const Color ac(a, a, a);
      if (TkFragment* total = pixel.findOrAdd(kFragmentTotal)) {
        total->setValue(kValueColor, &c);
        total->setValue(kValueAlpha, &ac);
        region->storePixel(x, y, &pixel);
        pixel.releaseFragments();
        continue;
      }
      const int e = (y - y0) * w + (x - x0);
      if (color && color->buffer && e < color->buffer->elementCount())
        *static_cast<Color*>(color->buffer->getElement(e)) = c;
      if (alpha && alpha->buffer && e < alpha->buffer->elementCount())
        *static_cast<Color*>(alpha->buffer->getElement(e)) = ac;
    }
  }
  channelSums_.deliver(region, channelIndices, x0, y0, x1, y1, width_, count_);
  cb->rowsUpdated(region, 0);
  cb->imageUpdated(x0, y0, x1, y1);
  cb->deleteRegionData(region);
}

bool JxEngine::checkComplete(double elapsedSeconds) {
  const EngineTermination end = combineTermination(maxPaths_, maxTimeMinutes_, noiseThreshold_, settings_);
  int reason = 0;
  if (end.maxPaths > 0 && samples_ >= static_cast<uint32_t>(end.maxPaths)) {
    reason = kJxCompletePaths;
  } else if (end.maxMinutes > 0.0f && elapsedSeconds >= end.maxMinutes * 60.0) {
    reason = kJxCompleteTime;
  } else if (end.noiseThreshold > 0.0f && samples_ >= static_cast<uint32_t>(end.noiseMinPaths) &&
             noiseLevel_ <= end.noiseThreshold) {
    reason = kJxCompleteNoise;
  }
  if (!reason) return false;
  complete_ = true;
  if (JxEngineCallback* cb = callback_.load()) cb->imageComplete(reason);
  return true;
}

void JxEngine::renderPass(const JxRenderTarget& target, ThreadManager* tm, int numThreads) {
  std::shared_ptr<EngineScene> scene;
  {
    std::lock_guard<std::mutex> g(stateMutex_);
    scene = scene_;
  }
  if (!scene) return;
  passSamples_ = progressiveRays_;
  if (scene->moving) {
    // Each pass at another moment of the frame's open shutter (or of the keys), spread evenly
    // as the passes add up.
    std::lock_guard<std::mutex> g(stateMutex_);
    scene->moveTo(std::fmod(0.5 + 0.6180339887 * passes_.load(), 1.0), frameShutter(target.frame, productionMode_));
  }
  PassJob job(this, target, scene);
  job.mask = target.sequence ? target.sequence->renderMasks : nullptr;
  if (job.tileCount() > 0) job.run(tm, job.tileCount(), std::min(numThreads, job.tileCount()), nullptr, 0);
  if (shouldStop(target) || restartPending_) return;
  // The noise level: the mean over the pixels of their relative standard error.
  const uint32_t n = samples_ + static_cast<uint32_t>(passSamples_);
  double noise = 0.0;
  for (double t : job.rowNoise) noise += t;
  const size_t count = static_cast<size_t>(rx1_ - rx0_) * static_cast<size_t>(ry1_ - ry0_);
  std::lock_guard<std::mutex> g(stateMutex_);
  samples_ = n;
  passes_++;
  noiseLevel_ = count ? static_cast<float>(noise / static_cast<double>(count)) : 0.0f;
  lastPassTime_ = nowSeconds();
}

void JxEngine::takeSettings(const JxRenderTarget& target, bool delta) {
  EngineRenderSettings s = readEngineRenderSettings(target.pluginManager, target.scene);
  const bool stale = channelsStale_.exchange(false);
  channelTracker_.update(target.pluginManager, target.scene, delta && !stale);
  reportEngineNotes(s, notesSent_, target.progress);
  std::lock_guard<std::mutex> g(stateMutex_);
  settings_ = std::move(s);
  channels_ = channelTracker_.channels();
}

void JxEngine::waitWhilePausedOrComplete(const JxRenderTarget& target) {
  std::unique_lock<std::mutex> g(stateMutex_);
  // Short waits: the progress object's abort flag is polled, not signalled.
  wake_.wait_for(g, std::chrono::milliseconds(target.progress ? 10 : 50));
}

int JxEngine::render(const JxRenderTarget& target) {
  if (!target.regionDone || target.width <= 0 || target.height <= 0) return -1;
  ThreadManager* tm = target.threads;
  if (!tm) {
    if (!ownThreads_) ownThreads_ = newDefaultThreadManager();
    tm = ownThreads_;
  }
  const int numThreads = target.numThreads > 0 ? target.numThreads : std::max(1, getNumThreads());
  int lastRegion[6] = {-1, -1, -1, -1, -1, -1};
  target.regionDone->beginImage(nullptr);
  bool first = true, describeEyes = false;
  // A restart asked for between two renders (the next production frame) reads the scene anew.
  const bool changedSinceLast = restartPending_.exchange(false);
  while (!shouldStop(target)) {
    if (first || restartPending_.exchange(false)) {
      if (!first || !hasScene() || changedSinceLast) {
        refreshScene(target);
      } else {
        if (target.lock) target.lock->lockScene();
        takeSettings(target, false);
        if (target.lock) target.lock->unlockScene();
        std::shared_ptr<EngineScene> shown;
        {
          std::lock_guard<std::mutex> g(stateMutex_);
          shown = scene_;
        }
        // What the scene's first read skipped (lights, geometry it could not draw) is named as a
        // refresh names it.
        std::vector<std::string> notes;
        {
          std::lock_guard<std::mutex> model(modelMutex_);
          notes = reader_->lightNotes();
          for (std::string& n : reader_->takeGeometryNotes()) notes.push_back(std::move(n));
        }
        if (shown) reportSceneNotes(*shown, notes, notesSent_, target.progress);
      }
      describeEyes = true;
      if (!first) restarts_++;
      first = false;
      complete_ = false;
      lastRegion[0] = -1;
    }
    // The image's size and the rectangle to render in its pixels: the output settings' box
    // within the control's region.
    width_ = settings_.width > 0 ? settings_.width : target.width;
    height_ = settings_.height > 0 ? settings_.height : target.height;
    // The records describe the eyes of the image about to be rendered, at its size.
    if (describeEyes) describeStereo(target.sequence, target.frame, width_, height_);
    describeEyes = false;
    int r[6] = {0, 0, width_, height_, width_, height_};
    {
      std::lock_guard<std::mutex> g(regionMutex_);
      if (regionRW_ > 0 && regionRH_ > 0) {
        const double sx = regionW_ > 0 ? static_cast<double>(width_) / regionW_ : 1.0;
        const double sy = regionH_ > 0 ? static_cast<double>(height_) / regionH_ : 1.0;
        r[0] = std::clamp(static_cast<int>(regionX_ * sx), 0, width_);
        r[1] = std::clamp(static_cast<int>(regionY_ * sy), 0, height_);
        r[2] = std::clamp(static_cast<int>(std::ceil((regionX_ + regionRW_) * sx)), r[0], width_);
        r[3] = std::clamp(static_cast<int>(std::ceil((regionY_ + regionRH_) * sy)), r[1], height_);
      }
    }
    if (settings_.hasBox) {
      r[0] = std::clamp(settings_.boxX, r[0], r[2]);
      r[1] = std::clamp(settings_.boxY, r[1], r[3]);
      r[2] = std::clamp(settings_.boxX + settings_.boxW, r[0], r[2]);
      r[3] = std::clamp(settings_.boxY + settings_.boxH, r[1], r[3]);
    }
    if (memcmp(r, lastRegion, sizeof(r)) != 0) {
      memcpy(lastRegion, r, sizeof(r));
      rx0_ = r[0], ry0_ = r[1], rx1_ = r[2], ry1_ = r[3];
      resetAccumulation(width_, height_);
      complete_ = false;
    }
    if (paused_ || complete_ || !hasScene()) {
      if (complete_ && productionMode_) break;
      waitWhilePausedOrComplete(target);
      continue;
    }
    renderPass(target, tm, numThreads);
    if (shouldStop(target) || restartPending_) continue;
    if (checkComplete(lastPassTime_ - startTime_)) target.regionDone->imageUpdated(0, 0, 0, 0);
  }
  target.regionDone->endImage(nullptr);
  return 0;
}

// ---- The plugin type ----

Plugin* JxEngineDesc::newPlugin(void*) {
  JxEngine* e = new JxEngine(this);
  std::lock_guard<std::mutex> g(mutex_);
  engines_.push_back(e);
  return e;
}

void JxEngineDesc::deletePlugin(Plugin* plugin) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    engines_.erase(std::remove(engines_.begin(), engines_.end(), plugin), engines_.end());
  }
  delete plugin;
}

}  // namespace TUtils
