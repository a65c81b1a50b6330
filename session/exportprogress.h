// TeskJxMaxExportProgress: the progress of a scene translation as one percentage, shown on the
// host's progress bar ("Translating scene..") or handed to a wrapped progress callback (a
// production render's or a script export's). The bar is shared between a per-node pass, the
// items counted within a frame and the frames of an animated export, and redrawn at most
// every 500 ms.
#pragma once

#include "foundation/charstring.h"
#include "foundation/debugutils.h"
#include "foundation/progress.h"
#include "platform/maxsdk/maxtypes.h"

class INode;

class TeskJxMaxExportProgress : public TUtils::ProgressCallback {
 public:
  // The display is redrawn at most this often (milliseconds).
  static constexpr int64_t kUpdateIntervalMs = 500;
  // Per-item steps at or below this are too small to show outside a frame.
  static constexpr float kSmallestItemStep = 5e-6f;

  TeskJxMaxExportProgress();
  TeskJxMaxExportProgress(const TeskJxMaxExportProgress&) = delete;
  TeskJxMaxExportProgress& operator=(const TeskJxMaxExportProgress&) = delete;
  ~TeskJxMaxExportProgress() = default;

  // Starts a translation of the frames [startFrame, endFrame) (one frame unless start < end).
  // With useWrapped the percentage goes to wrapped, otherwise to the host's bar.
  void begin(void* userData, TUtils::ProgressCallback* wrapped, int startFrame, int endFrame, int useWrapped);
  void end();
  // "Creating frame %d" for time (ticks); inFrame: the items that follow belong to the frame.
  void setFrameTitle(TimeValue time, int inFrame);
  // Counts root and all its descendants; each nodeDone then advances by an equal share.
  void setNodeCount(INode* root);
  void nodeDone();
  void frameDone();
  void stepOne();
  // The title shown with the percentage.
  void setTitle(const char* title) { setProgressText(title); }

  // ---- ProgressCallback ----
  int hostQuery0() override;
  int hostQuery1() override;
  void setProgressMax(int total) override;
  int getProgressMax() override { return total; }
  void setProgress(int value) override;
  int getProgress() override { return current; }
  void hostNotify0() override;
  void setProgressText(const char* text) override;
  int getAbort() override;
  int hostQuery2() override;
  void setAbort(int value) override;
  int needsMessagePump() override;
  void processMessages() override;
  void hostNotify1() override;
  void hostNotify2() override;
  void logMessage(int tag, int level, const char* format, ...) override TK_PRINTF_FORMAT(4, 5);
  void hostNotify3() override;
  void hostNotify4() override;
  void beginThreads() override;
  void endThreads() override;
  void hostNotify5() override;
  void hostNotify6() override;
  void hook0() override { current = 0; }
  void hook1() override { current = 0; }
  void hook2() override;
  void hook3() override;

  bool active() const { return started != 0; }
  float percent() const { return progress; }
  const char* titleText() const { return title.ptr() ? title.ptr() : ""; }

  // The shares, readable for the tests.
  float progress = 0.0f;
  void* userData = nullptr;
  int startFrame = INT_MIN_VALUE, endFrame = INT_MIN_VALUE;
  int useWrapped = 0;
  int inFrame = 0;
  int itemsEnabled = 1;
  int total = 0, current = 0;
  float framePart = 0.0f, perFrame = 0.0f;
  float nodePart = 0.0f, perNode = 0.0f;
  float itemPart = 0.0f, perItemInFrame = 0.0f, perItem = 0.0f;
  int started = 0;

 private:
  static constexpr int INT_MIN_VALUE = -2147483647 - 1;
  void advance(float delta);

  TUtils::PerfTimer timer;
  TUtils::CharString title;
  TUtils::ProgressCallback* wrapped = nullptr;
};

class TeskJxMax;
// The renderer's translation progress: its own when it has one, else the session's.
TeskJxMaxExportProgress& exportProgressOf(TeskJxMax* renderer);
