// The translation progress: shares of the bar, the 500 ms display gate and the forwarding to
// a wrapped progress callback.
#include "session/exportprogress.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/maxtime.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/wideformat.h"
#include "session/scenescan.h"
#include "session/teskjxmax.h"

namespace {

// The host's bar wants a function to call; the translation runs on the calling thread.
DWORD WINAPI noProgressWork(LPVOID) { return 0; }

}  // namespace

// Adds up the progress of a translation as one percentage and shows it on the host's bar or
// through a wrapped callback. begin() divides the bar into shares for nodes, items and frames; the
// later reports turn their counts into steps of those shares and pass them to advance(), which
// decides whether to redraw. begin() must come first, since setNodeCount and setProgressMax divide
// shares it has set, and end() closes the display. The callback operations that do not concern the
// percentage are forwarded to the wrapped callback when there is one.
TeskJxMaxExportProgress::TeskJxMaxExportProgress() = default;

void TeskJxMaxExportProgress::begin(void* data, TUtils::ProgressCallback* cb, int start, int end, int wrappedOn) {
  userData = data;
  wrapped = cb;
  startFrame = start;
  endFrame = end;
  // Needs both the flag and a callback, so code under useWrapped may use wrapped without a test.
  // The pointer is kept even when the flag is off, and the forwarded operations still reach it.
  useWrapped = wrappedOn && cb ? 1 : 0;
  progress = 0.0f;
  inFrame = 0;
  itemsEnabled = 1;
  total = current = 0;
  // An empty or reversed range counts as one frame, which also keeps the division below from zero.
  const int frames = start < end ? end - start : 1;
  // Frames get 4 percent each, up to 80, and nodes and items split the rest of 99 as 20 to 80. One
  // frame gives 4, 19 and 76; ten give 40, 11.8 and 47.2; thirty reach the cap and give 80, 3.8
  // and 15.2.
  framePart = std::min(4.0f * float(frames), 80.0f);
  perFrame = framePart / float(frames);
  nodePart = 0.2f * (99.0f - framePart);
  perNode = 0.0f;
  itemPart = 0.8f * (99.0f - framePart);
  perItemInFrame = perItem = 0.0f;
  if (wrapped) wrapped->setAbort(0);
  if (useWrapped) {
    wrapped->setProgressText("Translating scene...");
    wrapped->setProgressMax(100);
    wrapped->hook0();
    wrapped->hostNotify0();
  } else {
    GetCOREInterface()->ProgressStart(u"Translating scene..", TRUE, noProgressWork, nullptr);
  }
  started = 1;
  if (!useWrapped) GetCOREInterface()->ProgressUpdate(0, TRUE, nullptr);
  timer.restart(TUtils::kMilliseconds);
}

// Does nothing unless begin() has run, so a second call is harmless to the host's bar. wrapped
// stays set afterwards, so the callback must outlive later forwarded calls.
void TeskJxMaxExportProgress::end() {
  if (!started) return;
  if (!useWrapped) {
    GetCOREInterface()->ProgressEnd();
  } else {
    wrapped->hook1();
    wrapped->hostNotify0();
  }
  started = 0;
}

// The step is added before the time test, so steps that come too soon are not lost but appear with
// the next redraw. The bar gets whole percents, cut off: 42.7 is drawn as 42, while the host's
// text says 42.7.
void TeskJxMaxExportProgress::advance(float delta) {
  progress += delta;
  if (!started || timer.elapsed(TUtils::kMilliseconds) < kUpdateIntervalMs) return;
  if (useWrapped) {
    wrapped->setProgress(int(progress));
    wrapped->hostNotify0();
  } else {
    const std::u16string text =
        maxsdk::formatWideArgs(u"%s (%.1f percent)", maxsdk::utf8ToUtf16(titleText()).c_str(), double(progress));
    GetCOREInterface()->ProgressUpdate(int(progress), TRUE, text.c_str());
  }
  timer.restart(TUtils::kMilliseconds);
}

// Ticks become a frame number by whole division: at 160 ticks per frame, time 800 is frame 5.
void TeskJxMaxExportProgress::setFrameTitle(TimeValue time, int frameItems) {
  char text[39];
  snprintf(text, sizeof text, "Creating frame %d", int(time / GetTicksPerFrame()));
  title = text;
  inFrame = frameItems;
}

void TeskJxMaxExportProgress::setNodeCount(INode* root) {
  const int n = countSceneNodes(root);
  perNode = n > 0 ? nodePart / float(n) : 0.0f;
}

void TeskJxMaxExportProgress::nodeDone() { advance(perNode); }

// inFrame is cleared on both paths, so later items count by perItem until the next setFrameTitle.
// The frame's share is added only while itemsEnabled is set.
void TeskJxMaxExportProgress::frameDone() {
  if (!itemsEnabled) {
    inFrame = 0;
    return;
  }
  advance(perFrame);
  inFrame = 0;
}

void TeskJxMaxExportProgress::stepOne() { advance(1.0f); }

void TeskJxMaxExportProgress::setProgressMax(int n) {
  total = n;
  if (n <= 0) {
    // Nothing to count: item reports move nothing (and divide by nothing).
    perItemInFrame = perItem = 0.0f;
    itemsEnabled = 0;
    return;
  }
  // With one frame and 100 items, an item is worth 0.76 within a frame and 0.04 outside. At
  // 1000000 items the outer step is 0.000004, not above kSmallestItemStep, and itemsEnabled
  // becomes 0.
  perItemInFrame = itemPart / float(n);
  perItem = perFrame / float(n);
  itemsEnabled = perItem > kSmallestItemStep ? 1 : 0;
}

// Takes a running count and advances by the difference. From 10 to 15 is five steps; a lower value
// moves nothing back but becomes the new base, so a count can start again.
void TeskJxMaxExportProgress::setProgress(int k) {
  if (k > current) {
    const int d = k - current;
    if (!inFrame) {
      if (itemsEnabled) advance(float(d) * perItem);
    } else {
      advance(float(d) * perItemInFrame);
    }
  }
  current = k;
}

void TeskJxMaxExportProgress::setProgressText(const char* text) { title = text ? text : ""; }

// The variable arguments cannot be handed on, so the text is formatted here and cut at 511
// characters. It is passed with "%s" so that a percent sign in it is not read as a format again.
void TeskJxMaxExportProgress::logMessage(int tag, int level, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (wrapped) wrapped->logMessage(tag, level, "%s", text);
}

// The other operations belong to the wrapped callback.
int TeskJxMaxExportProgress::hostQuery0() { return wrapped ? wrapped->hostQuery0() : 0; }
int TeskJxMaxExportProgress::hostQuery1() { return wrapped ? wrapped->hostQuery1() : 0; }
void TeskJxMaxExportProgress::hostNotify0() {
  if (wrapped) wrapped->hostNotify0();
}
// Without a wrapped callback this is 0, so the translation sees no abort.
int TeskJxMaxExportProgress::getAbort() { return wrapped ? wrapped->getAbort() : 0; }
int TeskJxMaxExportProgress::hostQuery2() { return wrapped ? wrapped->hostQuery2() : 0; }
void TeskJxMaxExportProgress::setAbort(int value) {
  if (wrapped) wrapped->setAbort(value);
}
int TeskJxMaxExportProgress::needsMessagePump() { return wrapped ? wrapped->needsMessagePump() : 0; }
void TeskJxMaxExportProgress::processMessages() {
  if (wrapped) wrapped->processMessages();
}
void TeskJxMaxExportProgress::hostNotify1() {
  if (wrapped) wrapped->hostNotify1();
}
void TeskJxMaxExportProgress::hostNotify2() {
  if (wrapped) wrapped->hostNotify2();
}
void TeskJxMaxExportProgress::hostNotify3() {
  if (wrapped) wrapped->hostNotify3();
}
void TeskJxMaxExportProgress::hostNotify4() {
  if (wrapped) wrapped->hostNotify4();
}
void TeskJxMaxExportProgress::beginThreads() {
  if (wrapped) wrapped->beginThreads();
}
void TeskJxMaxExportProgress::endThreads() {
  if (wrapped) wrapped->endThreads();
}
void TeskJxMaxExportProgress::hostNotify5() {
  if (wrapped) wrapped->hostNotify5();
}
void TeskJxMaxExportProgress::hostNotify6() {
  if (wrapped) wrapped->hostNotify6();
}
// hook2 and hook3 are passed on, while hook0 and hook1 stay in this class and reset current.
void TeskJxMaxExportProgress::hook2() {
  if (wrapped) wrapped->hook2();
}
void TeskJxMaxExportProgress::hook3() {
  if (wrapped) wrapped->hook3();
}

// The fallback is one static object shared by all callers without a progress of their own, a null
// renderer included, so their translations must not overlap.
TeskJxMaxExportProgress& exportProgressOf(TeskJxMax* r) {
  static TeskJxMaxExportProgress progress;
  return r && r->exportProgress ? *r->exportProgress : progress;
}
