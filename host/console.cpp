// The terminal output of tkjxhost: log lines and the progress bar.
#include "host/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace tkjxhost {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kBarCells = 30;

int terminalColumns() {
  winsize ws{};
  if (ioctl(2, TIOCGWINSZ, &ws) == 0 && ws.ws_col >= 20) return ws.ws_col;
  return 80;
}

}  // namespace

std::string BarText(const std::string& label, double fraction, const std::string& text, int width) {
  if (!(fraction > 0.0)) fraction = 0.0;
  if (fraction > 1.0) fraction = 1.0;
  const int filled = int(fraction * kBarCells + 0.5);
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", int(fraction * 100.0 + 0.5));
  std::string s =
      label + " [" + std::string(size_t(filled), '#') + std::string(size_t(kBarCells - filled), '.') + "] " + percent;
  if (!text.empty()) s += "  " + text;
  // One column is left free: a line that fills the terminal would wrap on some terminals.
  if (width > 1 && int(s.size()) > width - 1) s.resize(size_t(width - 1));
  return s;
}

Console::Console(bool barWanted) : enabled_(barWanted && isatty(2)), shared_(enabled_ && isatty(1)) {}

Console::~Console() { clearBar(); }

void Console::line(const char* format, ...) {
  if (shown_ && shared_) {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
  }
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void Console::bar(const std::string& label, double fraction, const std::string& text) {
  if (!enabled_) return;
  pending_ = BarText(label, fraction, text, terminalColumns());
  const Clock::time_point now = Clock::now();
  if (shown_ && now - lastDraw_ < kRedrawInterval) return;
  // A bar taken off by a log line comes back at the next drawing time too.
  if (!shown_ && lastDraw_ != Clock::time_point() && now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  draw();
}

void Console::draw() {
  std::fprintf(stderr, "\r%s\033[K", pending_.c_str());
  std::fflush(stderr);
  shown_ = true;
}

void Console::clearBar() {
  if (!enabled_ || !shown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}

}  // namespace tkjxhost
