// What tkjxhost shows on the terminal: log lines on standard output and, when standard error is
// a terminal, one progress-bar line below them. A log line first clears the bar, so the log
// scrolls above it; the bar is drawn at most ten times a second.
#pragma once

#include <chrono>
#include <string>

namespace tkjxhost {

class Console {
 public:
  // barWanted: the user did not ask for quiet; the bar shows only on a terminal.
  explicit Console(bool barWanted);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // A log line (printf-style, without the line break).
  void line(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The bar: a label, the part done (0 to 1) and a text after it. Drawn when 100 ms have passed
  // since the last drawing; otherwise kept for the next call.
  void bar(const std::string& label, double fraction, const std::string& text);
  // Takes the bar off the terminal (before the run ends or hands the terminal on).
  void clearBar();
  bool barEnabled() const { return enabled_; }

 private:
  using Clock = std::chrono::steady_clock;
  void draw();
  bool enabled_;
  bool shared_;  // log lines reach the bar's terminal
  bool shown_ = false;
  Clock::time_point lastDraw_;
  std::string pending_;  // the bar's text to draw
};

// The bar's text: "[#####.....]  42%" and the caller's details, cut to width columns.
std::string BarText(const std::string& label, double fraction, const std::string& text, int width);

}  // namespace tkjxhost
