// The render-progress object of the production plug-in: the renderer family's progress and
// message sink, attached to whatever the host is rendering into (its progress callback,
// window, bitmap and frame buffer). It counts the errors and warnings it is sent, keeps a
// message log, and answers the abort flag that stops a render.
#pragma once

#include <atomic>

#include "foundation/progress.h"
#include "platform/prodrender/tkrenderapi.h"
#include "platform/win32/win32types.h"

class Bitmap;
class RendProgressCallback;

// Told by the progress object when the render it is attached to has ended.
class TkRenderDoneCallback {
 public:
  virtual ~TkRenderDoneCallback() = default;
  virtual void renderDone(int completed) = 0;
};

class TK_PRODRENDER_API TkMAXRendProg : public TUtils::ProgressCallback {
 public:
  // Render types of setCurrentRenderType.
  enum { kRenderProduction = 0, kRenderActiveShade = 2 };
  // Attachment modes of SetMAXRPCB: through the frame buffer, or through the host's window.
  enum { kModeFrameBuffer = 1, kModeHostWindow = 2 };
  // Message levels that count: below kWarningLimit an error, below kInfoLevel a warning.
  static constexpr int kWarningLimit = 10000;
  static constexpr int kInfoLevel = 20000;

  TkMAXRendProg();
  TkMAXRendProg(const TkMAXRendProg&) = delete;
  TkMAXRendProg& operator=(const TkMAXRendProg&) = delete;

  // ProgressCallback operations, in their slot order.
  int hostQuery0() override;  // starts a new run: clears the abort flag, answers 1
  int hostQuery1() override;  // 1 while attached to a host progress callback
  void setProgressMax(int total) override;
  int getProgressMax() override;
  void setProgress(int value) override;
  int getProgress() override;
  void hostNotify0() override;  // the host's progress display is refreshed
  void setProgressText(const char* text) override;
  int getAbort() override;
  int hostQuery2() override;  // the abort flag as well
  void setAbort(int value) override;
  int needsMessagePump() override;
  void processMessages() override;
  void hostNotify1() override {}
  void hostNotify2() override {}
  void logMessage(int tag, int level, const char* format, ...) override TK_PRINTF_FORMAT(4, 5);
  void hostNotify3() override {}
  void hostNotify4() override {}
  void beginThreads() override;
  void endThreads() override;
  void hostNotify5() override {}
  void hostNotify6() override {}
  void hook0() override;  // a render starts: progress 0, the clock runs
  void hook1() override;  // it ended
  // Own operations.
  virtual ~TkMAXRendProg();
  // How the log window shows: 0 never, 1 cleared and shown at every render start, 2 on errors.
  virtual void setLogWindowMode(int mode);
  // Drops the log except its last keep lines.
  virtual void clearLog(int keep);

  // Attaches the object to a render (every argument may be null); nulls detach it.
  void SetMAXRPCB(RendProgressCallback* cb, int mode, HWND hwnd, Bitmap* bitmap, TUtils::TeskTFB* tfb,
                  TkRenderDoneCallback* doneCb, int renderType);
  void setCurrentRenderType(int type) { renderType_ = type; }
  int getCurrentRenderType() const { return renderType_; }
  int getLogWindowMode() const { return logWindowMode_; }

  // The counts since the last reset.
  int getErrorCount() const { return errors_; }
  int getWarningCount() const { return warnings_; }
  void resetCounts() { errors_ = warnings_ = 0; }

  // What is attached.
  RendProgressCallback* getHostCallback() const { return cb_; }
  int getMode() const { return mode_; }
  HWND getWindow() const { return hwnd_; }
  Bitmap* getBitmap() const { return bitmap_; }
  TUtils::TeskTFB* getFrameBuffer() const { return tfb_; }
  TkRenderDoneCallback* getDoneCallback() const { return doneCb_; }
  // The title (UTF-8) given last, "" before the first; whether a render runs and its time.
  const char* getTitle() const;
  bool isRendering() const { return rendering_; }
  DWORD getLastRenderTime() const { return lastRenderMs_; }
  int getMessagePumpCalls() const { return pumpCalls_; }
  int getThreadJobs() const { return threadJobs_; }

  // The message log, oldest first: the tag, the level and the text of each message.
  int getNumLogLines() const;
  const char* getLogText(int i) const;
  int getLogLevel(int i) const;
  int getLogTag(int i) const;
  // Whether the log window is shown (by the mode, at a start or on an error).
  bool isLogWindowShown() const { return logShown_; }

 private:
  struct Log;
  void addLine(int tag, int level, const char* text);

  RendProgressCallback* cb_ = nullptr;
  int mode_ = 0;
  HWND hwnd_ = nullptr;
  Bitmap* bitmap_ = nullptr;
  TUtils::TeskTFB* tfb_ = nullptr;
  TkRenderDoneCallback* doneCb_ = nullptr;
  int renderType_ = kRenderProduction;
  int logWindowMode_ = 0;
  bool logShown_ = false;
  std::atomic<int> abort_{0};
  int total_ = 0, done_ = 0;
  int errors_ = 0, warnings_ = 0;
  bool rendering_ = false;
  DWORD startMs_ = 0, lastRenderMs_ = 0;
  int pumpCalls_ = 0;
  int threadJobs_ = 0;
  Log* log_;
};

// The plug-in's render-progress object: there from LibInitialize to LibShutdown, null otherwise.
TK_PRODRENDER_API TkMAXRendProg* getMaxRendProg();

// Shows the log as it grows (the host's log window): every message is handed to the listener,
// on the thread that logs it, until a null listener is set. Found by name in the module.
typedef void (*TkRendProgLogListener)(void* context, int tag, int level, const char* text);
extern "C" TK_PRODRENDER_API void tkSetRendProgLogListener(TkRendProgLogListener listener, void* context);
