// The core-side renderer objects: render steps gated on in-process rendering, the scene
// lock, the sequence and frame records and their parameter records, the channel callbacks.
#include "session/corerenderer.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/progress.h"
#include "platform/core/corecalllog.h"
#include "platform/prodrender/sharedinstances.h"
#include "plugins/contract/pluginmanager.h"
#include "plugins/pluginmanagerutils.h"
#include "session/sceneversions.h"

// ---- MyJxRenderer ----

MyJxRenderer::MyJxRenderer() {
  // The renderer owns the manager made here; the destructor takes it back out and deletes it.
  init(newDefaultPluginManager());
  renderLocally = 1;
  scene = nullptr;
  constructed = 1;
}

MyJxRenderer::~MyJxRenderer() {
  // The scene was built on the plugin manager, so it has to go while that manager still exists.
  delete scene;
  scene = nullptr;
  // Fetched before init(nullptr) detaches it, since the pointer is still needed for the delete at
  // the end.
  PluginManager* pm = getPluginManager();
  init(nullptr);  // the engine type leaves the manager before it goes
  deleteDefaultPluginManager(pm);
}

// Each face is a separate base of this object, so the cast to that exact base matters: it picks
// the right address inside the object. Ids not matched here go to the core's base class.
PluginInterface* MyJxRenderer::newInterface(uint64_t id) {
  if (id == TUtils::CommandQueueInterface::kInterfaceID) return static_cast<TUtils::CommandQueueInterface*>(this);
  if (id == TUtils::TeskRendererSceneAccess::kInterfaceID)
    return renderLocally ? static_cast<TUtils::TeskRendererSceneAccess*>(this) : nullptr;
  if (id == TUtils::TeskRendererChunkedFrameData::kInterfaceID)
    return static_cast<TUtils::TeskRendererChunkedFrameData*>(this);
  if (id == TUtils::TeskPluginRendererInterface::kInterfaceID)
    return static_cast<TUtils::TeskPluginRendererInterface*>(this);
  return TUtils::TeskJxRenderer::newInterface(id);
}

void MyJxRenderer::renderBegin() {
  if (!renderLocally) return;
  // Removes a scene left by a begin that had no matching end, so repeated begins don't leak. The
  // new scene is in place before the base step runs, so getScene() already answers it there.
  delete scene;
  scene = new TUtils::TeskScene(getPluginManager());
  TUtils::TeskJxRenderer::renderBegin();
}

void MyJxRenderer::renderEnd() {
  if (!renderLocally) return;
  // From here getScene() answers null, also during the base's own end step.
  delete scene;
  scene = nullptr;
  TUtils::TeskJxRenderer::renderEnd();
}

void MyJxRenderer::frameBegin(int frame) {
  if (renderLocally) TUtils::TeskJxRenderer::frameBegin(frame);
}

void MyJxRenderer::frameEnd() {
  if (renderLocally) TUtils::TeskJxRenderer::frameEnd();
}

// A sequence begins and ends a render of the scene: the engine reads the scene afresh (and
// forgets an abort of the last render) and lets it go at the end.
int MyJxRenderer::beginSequence(const TUtils::TeskRenderSequence* seq) {
  // Set before the base call, so a host lost while the sequence is starting can already be
  // reported. If the base refuses the sequence, no scene is made and the pointer stays until
  // endSequence or forgetSequence clears it.
  sequence_ = seq;
  const int ok = TUtils::TeskJxRenderer::beginSequence(seq);
  if (ok) renderBegin();
  return ok;
}

void MyJxRenderer::endSequence() {
  // Cleared first, so a host lost during the closing steps no longer reaches the sequence's
  // progress callback. The base then closes the sequence while the scene still exists, and
  // renderEnd deletes it last, the reverse of the start.
  sequence_ = nullptr;
  TUtils::TeskJxRenderer::endSequence();
  renderEnd();
}

void MyJxRenderer::compileGeometry() {
  if (renderLocally) TUtils::TeskJxRenderer::compileGeometry();
}

void MyJxRenderer::clearGeometry() {
  if (renderLocally) TUtils::TeskJxRenderer::clearGeometry();
}

int MyJxRenderer::setDefaultRenderChannels(PluginBase* context) {
  // The base's result is the answer on every path; the object id is written on the side and
  // doesn't change it.
  const int n = TUtils::TeskJxRenderer::setDefaultRenderChannels(context);
  auto* writer =
      context
          ? static_cast<TUtils::RenderChannelWriter*>(context->newInterface(TUtils::RenderChannelWriter::kInterfaceID))
          : nullptr;
  if (!writer) return n;
  int* slot = writer->getIntChannelSlot(TUtils::kRenderChannelObjectId);
  if (!slot) return n;
  PluginBase* object = writer->getCurrentObject();
  auto* objectId =
      object ? static_cast<TUtils::RenderObjectId*>(object->newInterface(TUtils::RenderObjectId::kInterfaceID))
             : nullptr;
  *slot = objectId ? objectId->computeObjectId(context) : -1;
  return n;
}

void MyJxRenderer::hostFailed(int id, const char* address) {
  TUtils::TeskJxRenderer::hostFailed(id, address);
  // Outside a sequence there is nobody to tell, and only the base handles the failure.
  TUtils::ProgressCallback* progress = sequence_ ? sequence_->progress : nullptr;
  if (!progress) return;
  char name[512];
  const char* host = getHostName();
  // A missing host name becomes an empty string, and a name over 511 characters is cut, so the
  // message always gets a terminated string.
  std::snprintf(name, sizeof(name), "%s", host ? host : "");
  progress->error("Render host %s (%s) disconnected\n", name, address ? address : "");
}

TUtils::CommandQueue* MyJxRenderer::getCommandQueue() { return PluginManagerUtils::global().getCommandQueue(); }

PluginManagerUtilsBase* MyJxRenderer::getPluginManagerUtils() { return &PluginManagerUtils::global(); }

void MyJxRenderer::lockScene() {
  sceneLock.enter();
  // Noted only once the lock is held, so an edit still going on under tryLockScene or
  // lockSceneForEdit can't fall in the middle of the read being recorded.
  SceneVersions::global().noteEngineRead();
  if (TUtils::CoreCallLog::recording()) TUtils::CoreCallLog::add("lockScene");
}

void MyJxRenderer::unlockScene() {
  sceneLock.leave();
  if (TUtils::CoreCallLog::recording()) TUtils::CoreCallLog::add("unlockScene");
}

bool MyJxRenderer::tryLockScene() {
  // A true answer obliges the caller to call unlockScene; after false it must not. Unlike
  // lockScene, no engine read is noted, because this hold is for changing the scene.
  const bool taken = sceneLock.tryEnter();
  if (TUtils::CoreCallLog::recording())
    TUtils::CoreCallLog::add(taken ? "tryLockScene -> taken" : "tryLockScene -> busy");
  return taken;
}

void MyJxRenderer::lockSceneForEdit() {
  // Waits until the render side lets go. It is paired with unlockScene as well, and notes no
  // engine read.
  sceneLock.enter();
  if (TUtils::CoreCallLog::recording()) TUtils::CoreCallLog::add("lockSceneForEdit");
}

// ---- Sequence and frame records ----

SequenceData::SequenceData()
    : extensions_{{&bgMap,
                   &outputOptions,
                   &outputChannels,
                   &bitmapOptions,
                   &unitsInfo,
                   &newGIAlgoOptions,
                   &hostList,
                   &capabilities,
                   &cachedAssetsLimit,
                   &intersectionShaders,
                   &environmentVolume,
                   &frameStamp,
                   &cameraMotionBlur,
                   &lightCacheRetrace,
                   &shutterEfficiency,
                   &tfb,
                   &giTextureFiltering,
                   &drMaxServers,
                   &drUseLocalhost,
                   &progressiveSampling,
                   &deepMergeFragments,
                   &selfIllumination,
                   &lensEffects,
                   &stereoRendering,
                   &fileNameAddDot,
                   &sssEnabled,
                   &skipFrame,
                   &ptxProvider,
                   &activeShade,
                   &denoiser,
                   &minHairWidth,
                   &trackingService,
                   &partialUpdates,
                   &renderMaskOptions,
                   &sceneClippers}} {
  extensions_.adopt(this);
  setDefaults();
}

PluginInterface* SequenceData::newInterface(uint64_t id) {
  // The extensions are asked first, so one of them wins over the base record for the same id.
  if (PluginInterface* e = extensions_.find(id)) return e;
  return TUtils::TeskSequenceData::newInterface(id);
}

void SequenceData::setDefaults() {
  TUtils::TeskSequenceData::setDefaults();
  extensions_.setDefaults();
  // Must come last: partialUpdates is in the extension set too, so the reset above would overwrite
  // it.
  partialUpdates.enabled = 1;
}

FrameData::FrameData() : extensions_{{&exposure, &frameOffset, &cameraFilmTrans, &cameraInfo, &stereoRendering}} {
  extensions_.adopt(this);
  setDefaults();
}

PluginInterface* FrameData::newInterface(uint64_t id) {
  if (PluginInterface* e = extensions_.find(id)) return e;
  return TUtils::TeskFrameData::newInterface(id);
}

void FrameData::setDefaults() {
  TUtils::TeskFrameData::setDefaults();
  extensions_.setDefaults();
}

// ---- Parameter records ----

namespace {

// The records are arrays of int, so floats travel as their raw bits: 10.0f is stored as
// 0x41200000, not as the integer 10. A plain assignment would convert the value and the reader
// would get a wrong number.
void putFloat(int* word, float v) { std::memcpy(word, &v, sizeof(float)); }
float getFloatWord(const int* word) {
  float v;
  std::memcpy(&v, word, sizeof(float));
  return v;
}

// Words 1-12 of a frame parameters record from / into a frame record.
void frameFromWords(TUtils::TeskFrameData& f, const int* p) {
  // Word 0, the frame number, is left to the caller. Region floats take words 3 to 6 and crop
  // integers words 7 to 10, so i = 2 reads words 5 and 9. frameToWords and makeFrameParams use the
  // same layout; change all three together.
  f.imageWidth = p[1];
  f.imageHeight = p[2];
  for (int i = 0; i < 4; i++) {
    f.region[i] = getFloatWord(p + 3 + i);
    f.crop[i] = p[7 + i];
  }
  f.outputWidth = p[11];
  f.outputHeight = p[12];
}

void frameToWords(const TUtils::TeskFrameData& f, int* p) {
  // The inverse of frameFromWords; word 0 keeps whatever the caller's record held.
  p[1] = f.imageWidth;
  p[2] = f.imageHeight;
  for (int i = 0; i < 4; i++) {
    putFloat(p + 3 + i, f.region[i]);
    p[7 + i] = f.crop[i];
  }
  p[11] = f.outputWidth;
  p[12] = f.outputHeight;
}

}  // namespace

int JxMaxSceneChangesSender::fillSequenceParams(int* record) {
  // A non-zero word 0 is what makes DistRend::beginSequence accept word 1. The caller must supply
  // room for six words (24 bytes), as no size is passed to check.
  record[0] = kSequenceParamsFormat;
  record[1] = sequenceParam;
  record[2] = 0;
  record[3] = 1000;
  putFloat(record + 4, 10.0f);
  record[5] = 0;
  return 0;
}

int JxMaxSceneChangesSender::fillFrameParams(int* record, int size) {
  TUtils::TeskFrameData* f = frame();
  // Words 0 to 12 need 13 x 4 = 52 bytes, and word 13 needs 56. With 52 bytes the frame is still
  // written and only word 13 is left out.
  if (!f || !record || size < kFrameParamsSize) return -1;
  frameToWords(*f, record);
  if (size >= kServerFrameParamsSize) record[13] = 2;
  return 0;
}

void makeFrameParams(int frameNumber, int width, int height, int record[13]) {
  // These defaults cover the whole image and stay for each parameter that isn't found. Without the
  // plugin, a 640 x 480 image gives 0, 0, 640, 480 for both regions, as floats in words 3 to 6 and
  // integers in words 7 to 10.
  float rgn[4] = {0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)};
  int crop[4] = {0, 0, width, height};
  static const char* const rgnNames[4] = {"rgn_top", "rgn_left", "rgn_width", "rgn_height"};
  static const char* const cropNames[4] = {"r_top", "r_left", "r_width", "r_height"};
  if (TUtils::TeskPlugin* os = PluginManagerUtils::global().getPlugin("output_settings")) {
    for (int i = 0; i < 4; i++) {
      if (TUtils::TeskPluginParameter* p = os->getParam(rgnNames[i])) rgn[i] = p->getFloat(0, 0.0);
      if (TUtils::TeskPluginParameter* p = os->getParam(cropNames[i])) crop[i] = p->getInt(0, 0.0);
    }
  }
  record[0] = frameNumber;
  // Image and output size are the same here, so one value fills both words.
  record[1] = record[11] = width;
  record[2] = record[12] = height;
  for (int i = 0; i < 4; i++) {
    putFloat(record + 3 + i, rgn[i]);
    record[7 + i] = crop[i];
  }
}

// ---- DistRend ----

void DistRend::init(MyJxRenderer* r, TUtils::TeskTFB* fb) {
  renderer = r;
  frameBuffer = fb;
  // Existing records are kept on a repeated call. The sender receives their addresses, so it has
  // to be initialised again whenever freeSequence has deleted them, which beginSequence does
  // through this method.
  if (!sequence) sequence = new SequenceData();
  if (!frame) frame = new FrameData();
  sender.init(PluginManagerUtils::global().getCommandQueue(), sequence, frame);
}

SequenceData* DistRend::beginSequence(const int* params, int size) {
  // The records of a session are freed at every render end; a later render of the same
  // session makes them again.
  if (!sequence || !frame) init(renderer, frameBuffer);
  // The null and size tests come before any word is read. A 24-byte record starting {5, 2} gives
  // 2; the same record with size 20, or with word 0 zero, gives 0.
  sequenceParam = params && size >= kSequenceParamsSize && params[0] != 0 ? params[1] : 0;
  sender.sequenceParam = sequenceParam;

  SequenceData* s = sequence;
  // Wipes what the previous sequence left, so every session value has to be filled in again below
  // this line.
  s->setDefaults();
  s->params.engineMode = 5;
  s->tfb.tfbCallback = activeTFBCallback;
  // The record points back to this object only after attachFrameBuffer has set the flag.
  s->distributedRenderer = distributed ? this : nullptr;
  // Emptied first so that a reused record lists the two callbacks once, colour before alpha.
  s->outputChannels.channels.setCount(0);
  s->outputChannels.channels.append(&rgbCallback());
  s->outputChannels.channels.append(&alphaCallback());
  s->progressiveStep = 1;
  s->bucketSize = 16;
  // No frame has begun yet; beginFrame puts the real number here, at the address
  // getCurrentFrameAddress gives out.
  currentFrame = -1;
  // Points into the sequence record and doesn't own anything, so freeSequence must null it along
  // with the record.
  outputOptions = &s->outputOptions;
  outputOptions->imageWriter = imageWriter;
  outputOptions->frameCount = frameCount;
  if (outputOptions->frameCount > 1) outputOptions->flags |= TUtils::SequenceDataOutputOptions::kFlagMultiFrame;
  s->trackingService.service = sender.sharedInstances ? sender.sharedInstances->tracking : nullptr;
  s->width = outputOptions->width = imageWidth;
  s->height = outputOptions->height = imageHeight;
  s->progress = progress;
  if (s->progress) s->progress->info("Starting render sequence.\n");
  return s;
}

FrameData* DistRend::beginFrame(const int* params, int size) {
  // At least word 0 must be present; otherwise the frame record is returned unchanged.
  if (!frame || !params || size < 4) return frame;
  currentFrame = params[0];
  frame->frameIndex = params[0];
  // Guards the division. With framesPerUnit 25, startFrame 10, origin 0 and frame 12: f = 0.04, k
  // = 2, start = 0.08 and next = 0.12. An mbCenter of 0.5 gives centre 0.10, and an mbDuration of
  // 1 gives half 0.02, so the blur runs from 0.08 to 0.12.
  if (sequence && sequence->framesPerUnit > 0.0f) {
    const float f = 1.0f / sequence->framesPerUnit;
    const int k = params[0] - sequence->startFrame;
    const double start = sequence->origin + static_cast<double>(static_cast<float>(k) * f);
    const double next = sequence->origin + static_cast<double>(static_cast<float>(k + 1) * f);
    const double centre = start + (next - start) * sequence->mbCenter;
    const double half = 0.5 * f * sequence->mbDuration;
    frame->frameStart = start;
    frame->mbStart = centre - half;
    frame->mbEnd = centre + half;
  }
  // Comes before the words are read, so the reset can't undo what they set.
  frame->resetFrameGroup();
  if (size >= kFrameParamsSize) frameFromWords(*frame, params);
  if (TUtils::ProgressCallback* p = sequence ? sequence->progress : nullptr) {
    p->info("========================\n");
    p->info("Starting frame %i.\n", params[0]);
  }
  return frame;
}

void DistRend::freeSequence() {
  // The renderer may still hold this record if endSequence never ran; it must drop the pointer
  // before the delete, or hostFailed would read freed memory.
  if (renderer && sequence) renderer->forgetSequence(sequence);
  delete sequence;
  delete frame;
  // Null records are the sign for beginSequence to build new ones.
  sequence = nullptr;
  frame = nullptr;
  outputOptions = nullptr;
  sender.freeMem();
}

void DistRend::attachFrameBuffer() {
  // Call before beginSequence, which copies both the flag and the callback into the record. A
  // callback already held is kept, so attaching twice takes only one from the frame buffer.
  distributed = 1;
  if (!activeTFBCallback && frameBuffer) activeTFBCallback = frameBuffer->getRegionDoneCallback(0);
}

void DistRend::detachFrameBuffer() {
  // Handed back to the frame buffer before the pointer is dropped, since the release needs it.
  if (activeTFBCallback && frameBuffer) frameBuffer->releaseRegionDoneCallback(activeTFBCallback);
  activeTFBCallback = nullptr;
}

// ---- Channel callbacks ----

void RGBChannelCallback::initPixels(void* elements, int count) {
  // The count is tested before the cast because a negative one would turn into a huge size. Zero
  // bytes read as 0.0f in each component.
  if (elements && count > 0) std::memset(elements, 0, static_cast<size_t>(count) * sizeof(TUtils::Color));
}

void RGBChannelCallback::setFragmentData(void* data, const void* value) {
  if (data && value) std::memcpy(data, value, 3 * sizeof(float));
}

void RGBChannelCallback::storeValue(int, int, void* element, TUtils::TkFragment* main, TUtils::TkFragment*, float,
                                    int) {
  if (!element || !main) return;
  // The fragment is read as a JxChannelSample, so the caller must really pass that record. The sum
  // replaces the stored pixel, without weighting or adding up: reds of 0.2 and 0.5 store 0.7.
  const auto* s = reinterpret_cast<const JxChannelSample*>(main);
  float* out = static_cast<float*>(element);
  out[0] = s->color[0].r + s->color[1].r;
  out[1] = s->color[0].g + s->color[1].g;
  out[2] = s->color[0].b + s->color[1].b;
}

float AlphaChannelCallback::snap(float v) {
  // Removes rounding noise at both ends: 0.9999995 becomes 1 and -0.0000005 becomes 0, while
  // 0.99999 stays. Nothing is clamped, so 1.5 passes through, and so does NaN, as it fails both
  // tests.
  if (std::fabs(v) < 1e-6f) return 0.0f;
  if (std::fabs(v - 1.0f) < 1e-6f) return 1.0f;
  return v;
}

void AlphaChannelCallback::storeValue(int, int, void* element, TUtils::TkFragment* main, TUtils::TkFragment*, float,
                                      int) {
  if (!element || !main) return;
  const auto* s = reinterpret_cast<const JxChannelSample*>(main);
  float* out = static_cast<float*>(element);
  // Each component is snapped by itself, so one can become exactly 1 while its neighbours keep
  // their values.
  out[0] = snap(s->alpha.r);
  out[1] = snap(s->alpha.g);
  out[2] = snap(s->alpha.b);
}

// ---- Process-wide objects ----

MyJxRenderer& theJxRenderer() {
  static MyJxRenderer renderer;
  return renderer;
}

DistRend& theDistRend() {
  // Its destructor runs freeSequence at exit, which calls the renderer if a sequence is left, so
  // that renderer must outlive this object. Statics are destroyed in reverse order of
  // construction.
  static DistRend dr;
  return dr;
}

RGBChannelCallback& rgbCallback() {
  // Sequence records keep this object's address in their channel list, so it must outlive them; a
  // static does. It has no data of its own, so sequences can share it.
  static RGBChannelCallback cb;
  return cb;
}

AlphaChannelCallback& alphaCallback() {
  static AlphaChannelCallback cb;
  return cb;
}
