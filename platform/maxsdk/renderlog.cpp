// Host log, progress bar and prompts of the stand-in.
#include "platform/maxsdk/renderlog.h"

#include "platform/maxsdk/wideformat.h"

#include <cstdarg>
#include <mutex>

namespace {
// Records what a session logs, shows as progress and prompts, so that it can be read back later.
// The log's entries sit in one process-wide list under one lock, so every LogSys object shares
// them, while the type mask belongs to the object. The progress bar and the prompts take no lock
// and keep their state in members; a bar must be started before update or end has an effect.
std::mutex& logLock() {
  static std::mutex m;
  return m;
}
std::vector<LogSys::Entry>& logEntries() {
  static std::vector<LogSys::Entry> e;
  return e;
}
}  // namespace

void LogSys::LogEntry(DWORD type, BOOL dialogue, const char16_t* title, const char16_t* format, ...) {
  // A type passes if it shares a bit with the mask: with mask 3, type 4 is dropped before any
  // formatting. Type 0 never passes.
  if (!(type & LogTypes())) return;
  va_list ap;
  va_start(ap, format);
  std::u16string text = maxsdk::formatWide(format, ap);
  va_end(ap);
  std::lock_guard<std::mutex> g(logLock());
  logEntries().push_back({type, dialogue, title ? std::u16string(title) : std::u16string(), std::move(text)});
}

std::vector<LogSys::Entry> LogSys::entries() const {
  std::lock_guard<std::mutex> g(logLock());
  return logEntries();
}

// Compares the whole type, not its bits: an entry logged as 3 counts for neither 1 nor 2.
int LogSys::count(DWORD type) const {
  std::lock_guard<std::mutex> g(logLock());
  int n = 0;
  for (const Entry& e : logEntries())
    if (e.type == type) ++n;
  return n;
}

std::vector<std::string> LogSys::texts(DWORD type) const {
  std::lock_guard<std::mutex> g(logLock());
  std::vector<std::string> out;
  for (const Entry& e : logEntries())
    if (type == 0 || e.type == type) out.push_back(maxsdk::utf16ToUtf8(e.text));
  return out;
}

void LogSys::clear() {
  std::lock_guard<std::mutex> g(logLock());
  logEntries().clear();
}

LogSys* TheLog() {
  static LogSys log;
  return &log;
}

BOOL HostProgressBar::start(const char16_t* title, BOOL displayBar, LPTHREAD_START_ROUTINE fn, LPVOID arg) {
  (void)fn;
  (void)arg;
  if (active_) return FALSE;
  active_ = true;
  // A cancel left from an earlier bar must not stop this one.
  cancel_ = FALSE;
  percent_ = 0;
  title_ = title ? title : u"";
  record({kStart, 0, displayBar, title_});
  return TRUE;
}

void HostProgressBar::update(int percent, BOOL showPercent, const char16_t* title) {
  if (!active_) return;
  // 140 is recorded as 100 and -5 as 0.
  percent_ = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
  if (title) title_ = title;
  record({kUpdate, percent_, showPercent, title_});
}

void HostProgressBar::end() {
  if (!active_) return;
  // Cleared before record, so a listener that asks the bar already finds it inactive. The event
  // repeats the last percent, which need not be 100.
  active_ = false;
  record({kEnd, percent_, FALSE, title_});
}

// Records no kEnd event and leaves the listener in place.
void HostProgressBar::reset() {
  active_ = false;
  cancel_ = FALSE;
  percent_ = 0;
  title_.clear();
  events_.clear();
}

void HostPrompts::push(const char16_t* text) {
  stack_.push_back(text ? text : u"");
  history_.push_back(stack_.back());
}

void HostPrompts::pop() {
  if (!stack_.empty()) stack_.pop_back();
}

void HostPrompts::replace(const char16_t* text) {
  // On an empty stack the text becomes the first prompt, so depth goes from 0 to 1.
  if (stack_.empty())
    stack_.push_back(text ? text : u"");
  else
    stack_.back() = text ? text : u"";
  history_.push_back(stack_.back());
}

void HostPrompts::displayTemp(const char16_t* text, int msec) {
  (void)msec;  // the stand-in keeps it until removed: tests read it without waiting
  temp_ = text ? text : u"";
  // A flag of its own, because an empty temporary text still covers the stack.
  hasTemp_ = true;
  history_.push_back(temp_);
}

void HostPrompts::removeTemp() {
  hasTemp_ = false;
  temp_.clear();
}

std::u16string HostPrompts::current() const {
  if (hasTemp_) return temp_;
  return stack_.empty() ? std::u16string() : stack_.back();
}

void HostPrompts::reset() {
  stack_.clear();
  temp_.clear();
  hasTemp_ = false;
  history_.clear();
}

HostProgressBar& TheProgressBar() {
  static HostProgressBar bar;
  return bar;
}

HostPrompts& ThePrompts() {
  static HostPrompts prompts;
  return prompts;
}
