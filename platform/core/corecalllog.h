// A record of the calls the program makes into the renderer core, one text line per call in
// the order they came, kept only while someone asks for it (tests compare a session's calls
// with a written sequence). Only the calls of the thread that started the record count: the
// engine's threads lock and read the scene at times of their own. Only the outermost call of
// a nest counts: a deletion's own deletions are the core's inner working, not calls made
// into it.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace TUtils {

class CoreCallLog {
 public:
  // Records the calling thread's calls from now on; earlier lines are forgotten.
  static void start();
  static void stop();
  // Whether a call made now on this thread is recorded (nesting aside).
  static bool recording() {
    return active_.load(std::memory_order_acquire) &&
           thread_.load(std::memory_order_relaxed) == std::this_thread::get_id();
  }
  // A line of its own: a call the caller records itself, or a note between calls.
  static void add(const std::string& line);
  static std::vector<std::string> lines();
  static void clear();

 private:
  friend class CoreCall;
  static inline std::atomic<bool> active_{false};
  static inline std::atomic<std::thread::id> thread_{};
  static inline thread_local int depth_ = 0;
};

// One call into the core: made at its entry, it says whether this call is the one to record
// (recording, and not inside another recorded call).
class CoreCall {
 public:
  CoreCall() : counted_(CoreCallLog::recording()) {
    if (counted_) CoreCallLog::depth_++;
  }
  ~CoreCall() {
    if (counted_) CoreCallLog::depth_--;
  }
  CoreCall(const CoreCall&) = delete;
  CoreCall& operator=(const CoreCall&) = delete;

  bool recorded() const { return counted_ && CoreCallLog::depth_ == 1; }
  void add(const std::string& line) const {
    if (recorded()) CoreCallLog::add(line);
  }

 private:
  bool counted_;
};

}  // namespace TUtils
