// The renderer's message log: entries with their expiry and overflow rules, and the log and
// statistics overlays drawn from it (or handed to the frame-buffer window's text overlay).
#include <algorithm>
#include <climits>

#include "foundation/utf.h"
#include "platform/core/framebuffer.h"
#include "platform/maxsdk/bitmap.h"
#include "platform/prodrender/rendprog.h"
#include "platform/win32/clock.h"
#include "platform/win32/messages.h"
#include "session/imagedelivery.h"
#include "session/statusoverlay.h"
#include "session/teskjxmax.h"

namespace {

// Messages collect in a bounded log and are drawn, like the renderer's status lines, into the
// frame buffer window's text overlay if there is one, otherwise into a pixel overlay. Adding,
// replacing and expiring entries all end in redrawLogOverlay when a redraw is due. That method
// takes no lock itself: its callers here hold logLock, because it walks the log. The statistics
// are rebuilt from the renderer on each redraw, under their own statsLock.
constexpr size_t kLogLimit = 16;
constexpr size_t kLogTextLimit = 256;
// Style values of the frame buffer's text lines.
constexpr int kLogStyle = 1, kStatisticsStyle = 2;

TeskJxLogEntry makeEntry(const MCHAR* text, DWORD keep, DWORD replaceable, int colour, DWORD kind) {
  TeskJxLogEntry e;
  e.text = text ? std::u16string(text) : std::u16string();
  if (e.text.size() > kLogTextLimit) e.text.resize(kLogTextLimit);
  e.time = GetTickCount();
  e.keep = keep;
  e.replaceable = replaceable;
  // Colour -1 asks for the default: light grey for an entry with a nonzero keep, white for one
  // that expires.
  e.colour = colour == -1 ? (keep ? 0xC0C0C0u : 0xFFFFFFu) : static_cast<DWORD>(colour);
  e.kind = kind;
  return e;
}

// The message delay in ticks: not a number or negative is none, and one past what a tick count
// holds is the longest it holds.
DWORD delayTicks(float seconds) {
  const double ms = double(seconds) * 1000.0;
  // The negated test also catches NaN, which fails every comparison. The upper bound is tested
  // before the cast, because converting a double too large for a DWORD is undefined. 2.5 seconds
  // give 2500 ticks.
  return !(ms > 0.0) ? 0 : ms >= double(UINT32_MAX) ? UINT32_MAX : static_cast<DWORD>(ms);
}

TUtils::TFBTextOverlay* frameBufferText() { return activeTFB ? activeTFB->getTextOverlay() : nullptr; }

std::string utf8Of(const std::u16string& text) {
  // Three bytes per UTF-16 unit are enough: a single unit needs at most three, a surrogate pair
  // four for its two units. The extra byte is for the terminator.
  std::string out(text.size() * 3 + 1, '\0');
  const int n = TUtils::utf16ToUtf8(text.c_str(), out.data(), static_cast<int>(out.size()));
  out.resize(n > 0 ? std::strlen(out.c_str()) : 0);
  return out;
}

std::u16string wideOf(const std::string& text) {
  // A UTF-8 byte never yields more than one UTF-16 unit, so the byte count plus a terminator is
  // enough. The string is then cut at its first zero.
  std::u16string out(text.size() + 1, u'\0');
  TUtils::utf8ToUtf16(text.c_str(), out.data(), static_cast<int>(out.size()));
  out.resize(std::char_traits<char16_t>::length(out.c_str()));
  return out;
}

}  // namespace

void TeskJxMax::logMessage(const MCHAR* text, int redraw, DWORD keep, DWORD replaceable, int colour, DWORD kind) {
  // The render program's log is written before logLock is taken. The text goes through "%s" so
  // that a percent sign in it is not read as a format.
  if (TkMAXRendProg* prog = getMaxRendProg()) {
    char utf8[1024];
    TUtils::utf16ToUtf8(text ? text : u"", utf8, sizeof(utf8));
    prog->logMessage(0, kind ? TUtils::kLevelWarning : TUtils::kLevelInfo, "%s", utf8);
  }
  TUtils::CriticalSectionLock lock(&logLock);
  TeskJxLogEntry entry = makeEntry(text, keep, replaceable, colour, kind);
  // A replaceable last entry is overwritten whatever the new one is, so a run of progress messages
  // takes up one slot.
  if (!log.empty() && log.back().replaceable) {
    log.back() = std::move(entry);
  } else {
    // At 16 entries the oldest one with keep 0 or 2 makes room. Other keep values are never
    // dropped here, so if no entry qualifies the log grows past the limit.
    if (log.size() >= kLogLimit)
      for (auto it = log.begin(); it != log.end(); ++it)
        if (it->keep == 0 || it->keep == 2) {
          log.erase(it);
          break;
        }
    log.push_back(std::move(entry));
  }
  if (redraw) redrawLogOverlay();
}

void TeskJxMax::replaceLastMessage(const MCHAR* text) {
  {
    // The lock ends with this block, before the fallback to logMessage, which takes it itself.
    TUtils::CriticalSectionLock lock(&logLock);
    if (!log.empty() && log.back().replaceable) {
      // The new entry is not replaceable, so the next message is appended after it.
      log.back() = makeEntry(text, 0, 0, -1, 0);
      redrawLogOverlay();
      return;
    }
  }
  logMessage(text, 1, 0, 0, -1, 0);
}

void TeskJxMax::purgeMessages() {
  // An entry's age is an unsigned difference, which survives the tick counter's wrap to zero: time
  // 0xFFFFFFF0 and now 0x10 give 32.
  const DWORD now = GetTickCount();
  const DWORD delay = delayTicks(messageDelay);
  TUtils::CriticalSectionLock lock(&logLock);
  bool removed = false;
  for (auto it = log.begin(); it != log.end();) {
    // Entries are in arrival order: the first one still young ends the walk.
    if (now - it->time <= delay) break;
    // Past the delay, keep 0 always goes. A kept warning of kind 1 or 2 stays only while its
    // switch is on. Keep 2 outlives the delay but can still be dropped when the log is full.
    const bool stays = it->keep != 0 && (it->kind != 1 || warnUnsupportedOn) && (it->kind != 2 || warnNonPhysicalOn);
    if (stays) {
      ++it;
    } else {
      it = log.erase(it);
      removed = true;
    }
  }
  if (removed) redrawLogOverlay();
}

void TeskJxMax::redrawLogOverlay() {
  deleteOverlay(logOverlay);
  const float gamma = overlayDisplayGamma();
  if (TUtils::TFBTextOverlay* text = frameBufferText()) {
    if (log.empty()) {
      text->clearLines(0);
      return;
    }
    std::vector<TUtils::TFBTextLine> lines;
    for (const TeskJxLogEntry& e : log)
      lines.push_back({utf8Of(e.text), gammaCorrectColour(e.colour, gamma), kLogStyle});
    text->setLines(lines.data(), static_cast<int>(lines.size()), kLogStyle);
    return;
  }
  std::vector<OverlayLine> lines;
  for (const TeskJxLogEntry& e : log) lines.push_back({e.text, gammaCorrectColour(e.colour, gamma)});
  int width = 0, height = 0;
  measureOverlayLines(lines, width, height);
  width++, height++;
  // The overlay keeps the previous drawing's size, so that the text it replaces is covered once
  // more when the log shrinks.
  OverlayLayout layout;
  layout.width = std::max(width, logOverlay.lastWidth);
  layout.height = std::max(height, logOverlay.lastHeight);
  // The text's own size is stored, not the enlarged one, so the larger area is covered just once:
  // widths 300, 100, 100 are drawn 300, 300, 100 wide.
  logOverlay.lastWidth = width, logOverlay.lastHeight = height;
  drawOverlay(logOverlay, lines, gammaCorrectColour(kOutlineColour, gamma), layout);
  if (imageDataArrived || productionMode || !bitmap || !logOverlay.handle) return;
  // Before the first rows arrive the overlay goes straight into the ActiveShade bitmap, black
  // where it has no text.
  const int w = std::min(logOverlay.width, bitmap->Width() - offsetX);
  // The far edges are clipped here and negative positions are skipped in the loops. An offset
  // beyond the bitmap makes the limit negative, and nothing is written.
  const int h = std::min(logOverlay.height, bitmap->Height() - offsetY);
  for (int y = 0; y < h; y++) {
    if (y + offsetY < 0) continue;
    for (int x = 0; x < w; x++) {
      if (x + offsetX < 0) continue;
      const uint32_t p = logOverlay.pixels[static_cast<size_t>(y) * static_cast<size_t>(logOverlay.width) + size_t(x)];
      BMM_Color_64 c{};
      // The pixel is read first so that the members not set below keep the bitmap's values.
      bitmap->GetPixels(x + offsetX, y + offsetY, 1, &c);
      // The low byte is red. Multiplying by 256 scales 8 bits to 16: 255 becomes 65280, which
      // still fits a WORD.
      c.r = static_cast<WORD>((p & 0xff) * 256);
      c.g = static_cast<WORD>(((p >> 8) & 0xff) * 256);
      c.b = static_cast<WORD>(((p >> 16) & 0xff) * 256);
      bitmap->PutPixels(x + offsetX, y + offsetY, 1, &c);
    }
  }
  // Posted rather than sent, so the caller, which holds logLock, does not wait for the window's
  // thread.
  if (ownerWnd) PostMessageW(ownerWnd, kImageUpdatedMessage, 0, 0);
}

void TeskJxMax::redrawStatistics() {
  TUtils::CriticalSectionLock lock(&statsLock);
  deleteOverlay(statsOverlay);
  TUtils::TFBTextOverlay* text = frameBufferText();
  if (!showStatisticsOn) {
    if (text) text->clearLines(kStatisticsStyle);
    return;
  }
  const float gamma = overlayDisplayGamma();
  const uint32_t colour = gammaCorrectColour(kStatisticsColour, gamma);
  const uint32_t outline = gammaCorrectColour(kOutlineColour, gamma);
  const std::vector<std::string> status = buildStatusLines(*this);
  if (text) {
    std::vector<TUtils::TFBTextLine> lines;
    for (const std::string& s : status) lines.push_back({s, colour, kStatisticsStyle});
    text->setLines(lines.data(), static_cast<int>(lines.size()), kStatisticsStyle);
    return;
  }
  std::vector<OverlayLine> lines;
  for (const std::string& s : status) lines.push_back({wideOf(s), colour});
  int width = 0, height = 0;
  measureOverlayLines(lines, width, height);
  OverlayLayout layout;
  // The two extra pixels leave a margin of one on each side: a measured width of 200 gives a
  // layout of 202 with the text between 1 and 201.
  layout.width = width + 2;
  layout.height = height + 2;
  layout.left = 1;
  layout.top = 1;
  layout.right = layout.width - 1;
  layout.alignRight = true;
  drawOverlay(statsOverlay, lines, outline, layout);
}
