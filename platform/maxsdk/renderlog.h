// The host's message log (Interface::Log), its progress bar and its status prompts, with
// recorders: what a session writes shows up here in order, with its kind.
#pragma once

#include "platform/win32/win32types.h"

#include <functional>
#include <utility>
#include <string>
#include <vector>

#ifndef SYSLOG_ERROR
#define SYSLOG_ERROR 0x00000001
#define SYSLOG_WARN 0x00000002
#define SYSLOG_INFO 0x00000004
#define SYSLOG_DEBUG 0x00000008
#endif

// The host log (the render-progress log of a render session). LogEntry formats with the
// host's wide printf; only entries whose type is in LogTypes() are kept, as the host filters.
class LogSys {
 public:
  virtual ~LogSys() = default;
  virtual DWORD LogTypes() { return types_; }
  virtual void SetLogTypes(DWORD types) { types_ = types; }
  virtual void LogEntry(DWORD type, BOOL dialogue, const char16_t* title, const char16_t* format, ...);

  struct Entry {
    DWORD type;
    BOOL dialogue;
    std::u16string title;
    std::u16string text;
  };
  // Recorder: entries in arrival order (from any thread).
  std::vector<Entry> entries() const;
  int count(DWORD type) const;
  // The texts of the entries, as UTF-8, optionally only of one type (0 = all).
  std::vector<std::string> texts(DWORD type = 0) const;
  void clear();

 private:
  DWORD types_ = SYSLOG_ERROR | SYSLOG_WARN | SYSLOG_INFO | SYSLOG_DEBUG;
};

// The process's one log (what Interface::Log returns).
LogSys* TheLog();

typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID);

// The host's progress bar (Interface::ProgressStart/Update/End) and the user's cancel.
class HostProgressBar {
 public:
  enum EventKind { kStart, kUpdate, kEnd };
  struct Event {
    EventKind kind;
    int percent;
    BOOL showPercent;
    std::u16string title;
  };

  // Refused (FALSE) while a bar runs: the host shows one bar at a time.
  BOOL start(const char16_t* title, BOOL displayBar, LPTHREAD_START_ROUTINE fn, LPVOID arg);
  void update(int percent, BOOL showPercent, const char16_t* title);
  void end();
  BOOL cancelled() const { return cancel_; }
  void setCancel(BOOL cancel) { cancel_ = cancel; }

  bool active() const { return active_; }
  int percent() const { return percent_; }
  std::u16string title() const { return title_; }
  const std::vector<Event>& events() const { return events_; }
  void reset();
  // Shows the bar as it changes (the host's window): called with every event as it happens.
  void setListener(std::function<void(const Event&)> listener) { listener_ = std::move(listener); }

 private:
  bool active_ = false;
  BOOL cancel_ = FALSE;
  int percent_ = 0;
  std::u16string title_;
  std::vector<Event> events_;
  std::function<void(const Event&)> listener_;
  void record(const Event& e) {
    events_.push_back(e);
    if (listener_) listener_(e);
  }
};

// The status-line prompts: a stack of prompts and one temporary prompt.
class HostPrompts {
 public:
  void push(const char16_t* text);
  void pop();
  void replace(const char16_t* text);
  void displayTemp(const char16_t* text, int msec);
  void removeTemp();
  // What the status line shows: the temporary prompt over the top of the stack.
  std::u16string current() const;
  int depth() const { return static_cast<int>(stack_.size()); }
  const std::vector<std::u16string>& history() const { return history_; }
  void reset();

 private:
  std::vector<std::u16string> stack_;
  std::u16string temp_;
  bool hasTemp_ = false;
  std::vector<std::u16string> history_;  // every text shown, in order
};

HostProgressBar& TheProgressBar();
HostPrompts& ThePrompts();
