// The record of the program's calls into the core.
#include "platform/core/corecalllog.h"

#include <mutex>

namespace TUtils {

namespace {

// Collects lines in one process-wide list behind a mutex, both built on first use; start() empties
// the list, while stop() leaves it readable through lines().
std::mutex& logMutex() {
  static std::mutex m;
  return m;
}

std::vector<std::string>& logLines() {
  static std::vector<std::string> lines;
  return lines;
}

}  // namespace

void CoreCallLog::start() {
  std::lock_guard<std::mutex> g(logMutex());
  logLines().clear();
  depth_ = 0;
  thread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  // Set last and with release order, so a thread that loads active_ with acquire also sees the
  // depth and thread id written above.
  active_.store(true, std::memory_order_release);
}

void CoreCallLog::stop() { active_.store(false, std::memory_order_release); }

void CoreCallLog::add(const std::string& line) {
  std::lock_guard<std::mutex> g(logMutex());
  logLines().push_back(line);
}

std::vector<std::string> CoreCallLog::lines() {
  std::lock_guard<std::mutex> g(logMutex());
  return logLines();
}

void CoreCallLog::clear() {
  std::lock_guard<std::mutex> g(logMutex());
  logLines().clear();
}

}  // namespace TUtils
