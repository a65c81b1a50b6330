// The texts drawn over the interactive image: the statistics lines, the memory line, the
// display-gamma correction of their colours and the drawing of text lines into a 32-bit
// overlay (red in the lowest byte, as GDI writes a 0xRRGGBB colour).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/jxengine.h"
#include "platform/win32/gdi.h"

class TeskJxMax;
struct TeskJxOverlay;

// Colours of the overlay texts (0xRRGGBB).
constexpr uint32_t kStatisticsColour = 0xE5CC19;
constexpr uint32_t kOutlineColour = 0x404040;
constexpr uint32_t kNonPhysicalColour = 0x40FF40;
constexpr uint32_t kUnsupportedColour = 0xFF4040;

// The version the first status line names.
constexpr const char* kStatusVersion = "3.60.03";

// Each 8-bit component c becomes (c / 256)^gamma * 256, clamped and truncated; gamma 1 keeps
// the colour.
uint32_t gammaCorrectColour(uint32_t colour, float gamma);
// The host's display gamma when its gamma correction is on, else 1.
float overlayDisplayGamma();

// "Mtls 1.00MB, Geo 2.00MB, Other 0.50MB": every category above zero; empty when the total is 0.
std::string formatMemoryUsage(const TUtils::JxEngineMemoryStats& memory);
// The speed and time line: "%.3f KPaths/s, [%ih ][%im ]%2.1fs elapsed".
std::string formatSpeedLine(uint32_t elapsedMs, double pathsPerSecond);
// The statistics lines of the renderer, top down: engine and version, speed and time, paths
// and passes, noise threshold, one line per device until the image is complete, memory.
std::vector<std::string> buildStatusLines(const TeskJxMax& renderer);

// One line of overlay text.
struct OverlayLine {
  std::u16string text;
  uint32_t colour;  // 0xRRGGBB, corrected already
};

// How the lines are laid out in the overlay.
struct OverlayLayout {
  int width = 0, height = 0;  // of the DIB
  int left = 0, top = 0;      // of the text rectangle
  int right = 0;              // of the text rectangle (DT_RIGHT only)
  bool alignRight = false;
};

// The overlay font: Arial, 11 pixels, antialiased.
HFONT createOverlayFont();
// The size the lines take in the overlay font: the widest line and the sum of the heights.
void measureOverlayLines(const std::vector<OverlayLine>& lines, int& width, int& height);
// Replaces o by a cleared DIB of the layout's size with the lines drawn in: first their outline
// at the eight neighbour offsets, then the text. Leaves o empty when the DIB cannot be made.
void drawOverlay(TeskJxOverlay& o, const std::vector<OverlayLine>& lines, uint32_t outline,
                 const OverlayLayout& layout);
// Frees o's DIB and empties it.
void deleteOverlay(TeskJxOverlay& o);
