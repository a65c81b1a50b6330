// A progress callback that keeps every message with its level, for tests that check what
// an operation reported and in which order.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/progress.h"

namespace plugintest {

struct Message {
  int level;
  std::string text;
  bool operator==(const Message&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Message& m) { return os << m.level << " " << m.text; }

class RecordingCallback : public TUtils::NullProgressCallback {
 public:
  void logMessage(int, int level, const char* format, ...) override {
    va_list args;
    va_start(args, format);
    char buffer[2048];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    messages.push_back({level, buffer});
  }
  void flushMessages() override { flushes++; }

  std::vector<Message> messages;
  int flushes = 0;
};

inline Message info(const std::string& text) { return {TUtils::kLevelInfo, text}; }
inline Message debug(const std::string& text) { return {TUtils::kLevelDebug, text}; }
inline Message warning(const std::string& text) { return {TUtils::kLevelWarning, text}; }
inline Message error(const std::string& text) { return {TUtils::kLevelError, text}; }

}  // namespace plugintest
