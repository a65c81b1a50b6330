// The render-progress object and its message log.
#include "platform/prodrender/rendprog.h"

#include <cstdarg>
#include <mutex>
#include <string>
#include <vector>

#include "platform/maxsdk/render.h"
#include "platform/maxsdk/strings.h"
#include "platform/win32/windows.h"

namespace {
// The log keeps the newest lines only; a long render cannot grow it without bound.
constexpr size_t kMaxLogLines = 10000;
}  // namespace

// Holds what the progress object has been told: its title and its newest messages. Messages are
// formatted in logMessage, then counted, stored and passed to the listener by addLine. Progress
// values go on to the host's callback, whose answer can set the abort flag. SetMAXRPCB attaches
// the host side, and hook0 and hook1 bracket a render.
struct TkMAXRendProg::Log {
  struct Line {
    int tag;
    int level;
    std::string text;
  };
  std::vector<Line> lines;
  std::string title;
  // Messages arrive from the render thread as well: the lines and the listener are guarded.
  mutable std::mutex mutex;
};

namespace {
TkRendProgLogListener logListener = nullptr;
void* logListenerContext = nullptr;
std::mutex logListenerMutex;
}  // namespace

// Takes the same lock that addLine holds while calling the listener, so once this returns the
// previous listener is no longer running and its context may be released. A listener must not call
// this or logMessage itself: the mutex is not recursive.
extern "C" void tkSetRendProgLogListener(TkRendProgLogListener listener, void* context) {
  std::lock_guard<std::mutex> lock(logListenerMutex);
  logListener = listener;
  logListenerContext = context;
}

TkMAXRendProg::TkMAXRendProg() : log_(new Log) {}

TkMAXRendProg::~TkMAXRendProg() { delete log_; }

int TkMAXRendProg::hostQuery0() {
  abort_ = 0;
  return 1;
}

int TkMAXRendProg::hostQuery1() { return cb_ ? 1 : 0; }

void TkMAXRendProg::setProgressMax(int total) {
  total_ = total < 0 ? 0 : total;
  hostNotify0();
}

int TkMAXRendProg::getProgressMax() { return total_; }

void TkMAXRendProg::setProgress(int value) {
  done_ = value < 0 ? 0 : value;
  hostNotify0();
}

int TkMAXRendProg::getProgress() { return done_; }

// An abort stays set through later refreshes, until hostQuery0 or setAbort clears it.
void TkMAXRendProg::hostNotify0() {
  // The host's callback answers whether the user cancelled the render.
  if (cb_ && cb_->Progress(done_, total_) == RENDPROG_ABORT) abort_ = 1;
}

void TkMAXRendProg::setProgressText(const char* text) {
  log_->title = text ? text : "";
  if (cb_) cb_->SetTitle(WStr::FromUTF8(log_->title).data());
}

const char* TkMAXRendProg::getTitle() const { return log_->title.c_str(); }

int TkMAXRendProg::getAbort() { return abort_; }

int TkMAXRendProg::hostQuery2() { return abort_; }

void TkMAXRendProg::setAbort(int value) { abort_ = value; }

int TkMAXRendProg::needsMessagePump() {
  // Attached to the host's own window, the caller must keep that window's messages moving.
  return mode_ == kModeHostWindow && hwnd_ ? 1 : 0;
}

void TkMAXRendProg::processMessages() {
  ++pumpCalls_;
  win32::dispatchPendingMessages();
}

void TkMAXRendProg::logMessage(int tag, int level, const char* format, ...) {
  char buffer[kMessageSize];
  va_list args;
  va_start(args, format);
  // A negative result can mean the text did not fit, and then _vsnprintf writes no terminator; the
  // byte held back leaves room for the one added below.
  int n = _vsnprintf(buffer, sizeof buffer - 1, format ? format : "", args);
  va_end(args);
  // The sink keeps what fits: a long message is cut, not lost.
  if (n < 0 || n >= int(sizeof buffer) - 1) n = int(sizeof buffer) - 1;
  buffer[n] = '\0';
  addLine(tag, level, buffer);
}

void TkMAXRendProg::addLine(int tag, int level, const char* text) {
  // Lower levels are more serious: 9999 counts as an error, 10000 as a warning, and 20000 as
  // neither.
  if (level < kWarningLimit) {
    ++errors_;
    if (logWindowMode_ == 2) logShown_ = true;
  } else if (level < kInfoLevel) {
    ++warnings_;
  } else if (level >= TUtils::kLevelDebug) {
    std::string line = std::string("[TkMAXRendProg] ") + text;
    if (line.empty() || line.back() != '\n') line += '\n';
    OutputDebugStringA(line.c_str());
  }
  {
    std::lock_guard<std::mutex> lock(log_->mutex);
    auto& lines = log_->lines;
    if (lines.size() >= kMaxLogLines) lines.erase(lines.begin());
    lines.push_back({tag, level, text});
  }
  // The log's own lock is already released here, so a listener can read the log without deadlock.
  std::lock_guard<std::mutex> lock(logListenerMutex);
  if (logListener) logListener(logListenerContext, tag, level, text);
}

void TkMAXRendProg::beginThreads() { ++threadJobs_; }

void TkMAXRendProg::endThreads() {}

void TkMAXRendProg::hook0() {
  rendering_ = true;
  done_ = 0;
  startMs_ = GetTickCount();
  if (logWindowMode_ == 1) {
    clearLog(0);
    logShown_ = true;
  }
}

void TkMAXRendProg::hook1() {
  if (!rendering_) return;
  rendering_ = false;
  // Unsigned arithmetic keeps this right when the tick counter wraps: a start at 0xFFFFFFF0 and an
  // end at 0x10 give 32 ms.
  lastRenderMs_ = GetTickCount() - startMs_;
}

void TkMAXRendProg::setLogWindowMode(int mode) {
  logWindowMode_ = mode;
  if (mode == 0) logShown_ = false;
}

void TkMAXRendProg::clearLog(int keep) {
  std::lock_guard<std::mutex> lock(log_->mutex);
  auto& lines = log_->lines;
  if (keep < 0) keep = 0;
  // With 5 lines and keep = 2, the first 3 go; if keep is not below the count, nothing does.
  if (lines.size() > size_t(keep)) lines.erase(lines.begin(), lines.end() - keep);
}

// The done callback is told before the fields change, so it can still read the old attachment.
// Attaching the same callback again tells it nothing.
void TkMAXRendProg::SetMAXRPCB(RendProgressCallback* cb, int mode, HWND hwnd, Bitmap* bitmap, TUtils::TeskTFB* tfb,
                               TkRenderDoneCallback* doneCb, int renderType) {
  // Detaching ends the run the object was attached to; the done callback hears of it.
  if (doneCb_ && doneCb != doneCb_) doneCb_->renderDone(abort_ ? 0 : 1);
  cb_ = cb;
  mode_ = mode;
  hwnd_ = hwnd;
  bitmap_ = bitmap;
  tfb_ = tfb;
  doneCb_ = doneCb;
  renderType_ = renderType;
}

int TkMAXRendProg::getNumLogLines() const {
  std::lock_guard<std::mutex> lock(log_->mutex);
  return int(log_->lines.size());
}

const char* TkMAXRendProg::getLogText(int i) const {
  return i >= 0 && i < getNumLogLines() ? log_->lines[size_t(i)].text.c_str() : nullptr;
}

int TkMAXRendProg::getLogLevel(int i) const {
  return i >= 0 && i < getNumLogLines() ? log_->lines[size_t(i)].level : -1;
}

// A message may itself carry the tag -1, so bound i with getNumLogLines to tell the two cases
// apart.
int TkMAXRendProg::getLogTag(int i) const { return i >= 0 && i < getNumLogLines() ? log_->lines[size_t(i)].tag : -1; }
