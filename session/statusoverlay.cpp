// The statistics lines, the memory line, colour correction and the drawing of overlay texts.
#include "session/statusoverlay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/utf.h"
#include "platform/maxsdk/bitmap.h"
#include "session/rendererparams.h"
#include "session/teskjxmax.h"

// Corrects the low three bytes one by one and leaves the top byte 0. With a gamma of exactly 1 the
// colour comes back untouched, top byte included.
uint32_t gammaCorrectColour(uint32_t colour, float gamma) {
  if (gamma == 1.0f) return colour;
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    // Scaling by 256 both ways: 128 becomes 0.5, which at gamma 2 gives 0.25 and so 64. 255 at
    // gamma 0.5 gives about 255.5 and is capped at 255.
    const float c = static_cast<float>((colour >> shift) & 0xff) / 256.0f;
    const float v = std::pow(c, gamma) * 256.0f;
    // Not a number (a gamma the user set to nonsense) counts as black.
    const int b = !(v > 0.0f) ? 0 : v >= 255.0f ? 255 : static_cast<int>(v);
    out |= static_cast<uint32_t>(b) << shift;
  }
  return out;
}

// With the host's gamma switched off the result is 1, which gammaCorrectColour treats as nothing
// to do.
float overlayDisplayGamma() { return gammaMgr.IsEnabled() ? gammaMgr.GetDisplayGamma() : 1.0f; }

std::string formatMemoryUsage(const TUtils::JxEngineMemoryStats& m) {
  // An empty string tells buildStatusLines to leave the memory line out.
  if (m.total == 0) return "";
  const uint64_t known = m.materials + m.secondMaterials + m.geometry + m.lights + m.lightCache + m.hair + m.particles;
  const struct {
    const char* name;
    uint64_t bytes;
  } items[] = {{"Mtls", m.materials + m.secondMaterials},
               {"Geo", m.geometry},
               {"Lights", m.lights},
               {"LightCache", m.lightCache},
               {"Hair", m.hair},
               {"Particles", m.particles},
               // Counts the engine reports above its total leave nothing for the rest.
               {"Other", m.total > known ? m.total - known : 0}};
  std::string line;
  for (const auto& item : items) {
    // The factor is 1/1048576, so 3145728 bytes give 3.00MB. Items of zero size are skipped: a
    // total of 5 MB with 3 MB of geometry reads "Geo 3.00MB, Other 2.00MB".
    const float mb = static_cast<float>(item.bytes) * 9.536743e-7f;
    if (!(mb > 0.0f)) continue;
    char text[64];
    std::snprintf(text, sizeof text, "%s %.02fMB", item.name, static_cast<double>(mb));
    line += text;
    if (std::strcmp(item.name, "Other") != 0) line += ", ";
  }
  return line;
}

std::string formatSpeedLine(uint32_t elapsedMs, double pathsPerSecond) {
  // For 3725000 ms s is 3725, which makes h 1, m 2 (62 minutes modulo 60) and sec 5, shown as "1h
  // 2m 5.0s". Leading units that are zero are left out.
  const float s = static_cast<float>(elapsedMs) * 0.001f;
  const int h = static_cast<int>(std::floor(s * 0.00027777778f));
  const int m = static_cast<int>(std::floor(std::fmod(s * 0.016666668f, 60.0f)));
  const double sec = static_cast<double>(std::fmod(s, 60.0f));
  const double kpaths = pathsPerSecond * 0.001;
  char text[1024];
  if (h > 0)
    std::snprintf(text, sizeof text, "%.3f KPaths/s, %ih %im %2.1fs elapsed", kpaths, h, m, sec);
  else if (m > 0)
    std::snprintf(text, sizeof text, "%.3f KPaths/s, %im %2.1fs elapsed", kpaths, m, sec);
  else
    std::snprintf(text, sizeof text, "%.3f KPaths/s, %2.1fs elapsed", kpaths, sec);
  return text;
}

std::vector<std::string> buildStatusLines(const TeskJxMax& r) {
  std::vector<std::string> lines;
  char text[1024];
  const int engine = RendererParams(r.pblock).getInt(jxparams::engine_type);
  const char* engineName = engine == jxparams::engineCPU      ? "CPU"
                           : engine == jxparams::engineOpenCL ? "OpenCL"
                           : engine == jxparams::engineCUDA   ? "CUDA"
                                                              : "[Unknown]";
  std::snprintf(text, sizeof text, "%s%s %s", "Tesk Jx ", engineName, kStatusVersion);
  lines.emplace_back(text);
  const TUtils::JxEngineStats& st = r.stats;
  lines.push_back(formatSpeedLine(st.elapsedMs, st.pathsPerSecond));
  std::snprintf(text, sizeof text, "%i paths/pixel reached, %i passes", static_cast<int>(st.pathsPerPixel),
                static_cast<int>(st.passes));
  lines.emplace_back(text);
  std::snprintf(text, sizeof text, "%f noise threshold", static_cast<double>(st.noiseThreshold));
  lines.emplace_back(text);
  // The engine reports at most as many devices as its record holds.
  const uint32_t devices = std::min<uint32_t>(st.numDevices, sizeof st.devices / sizeof st.devices[0]);
  // A completed image drops the device lines, but the memory line below depends only on the device
  // count and stays.
  if (!r.imageCompleted)
    for (uint32_t i = 0; i < devices; i++) {
      const TUtils::JxEngineDeviceStats& d = st.devices[i];
      // The copy is one byte longer than the field, so a name that fills the field without a
      // terminating zero still ends properly.
      char name[sizeof d.name + 1];
      std::memcpy(name, d.name, sizeof d.name);
      name[sizeof d.name] = 0;
      std::snprintf(text, sizeof text, "%s: %.0f%% use, %.2f GB free", name, static_cast<double>(d.usePercent),
                    static_cast<double>(static_cast<float>(d.freeMB) / 1024.0f));
      lines.emplace_back(text);
    }
  if (devices > 0) {
    std::string memory = formatMemoryUsage(st.memory);
    if (!memory.empty()) lines.push_back(std::move(memory));
  }
  return lines;
}

// ---- Drawing ----

HFONT createOverlayFont() {
  LOGFONTW font{};
  // A negative height asks GDI for the height of the characters, not of the whole cell.
  font.lfHeight = -11;
  font.lfWeight = 400;
  font.lfCharSet = 0;
  font.lfQuality = 4;
  const char16_t face[] = u"Arial";
  std::memcpy(font.lfFaceName, face, sizeof face);
  return CreateFontIndirectW(&font);
}

void measureOverlayLines(const std::vector<OverlayLine>& lines, int& width, int& height) {
  width = height = 0;
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT font = createOverlayFont();
  HGDIOBJ old = SelectObject(dc, font);
  for (const OverlayLine& l : lines) {
    SIZE size{};
    GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(l.text.c_str()), static_cast<int>(l.text.size()), &size);
    width = std::max(width, static_cast<int>(size.cx));
    height += size.cy;
  }
  // GDI objects must not be deleted while selected into a device context, so the old font goes
  // back first.
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
}

// Frees the bitmap, and with it the memory pixels points to, so both are reset together. The last
// size is carried over. An overlay that is already empty is fine.
void deleteOverlay(TeskJxOverlay& o) {
  if (o.handle) DeleteObject(o.handle);
  const int lastWidth = o.lastWidth, lastHeight = o.lastHeight;
  o = TeskJxOverlay{};
  o.lastWidth = lastWidth, o.lastHeight = lastHeight;
}

// The new bitmap passes to the overlay, which holds it until deleteOverlay. If the layout is empty
// or the bitmap can't be made, the overlay stays empty.
void drawOverlay(TeskJxOverlay& o, const std::vector<OverlayLine>& lines, uint32_t outline,
                 const OverlayLayout& layout) {
  deleteOverlay(o);
  if (layout.width <= 0 || layout.height <= 0) return;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = layout.width;
  info.bmiHeader.biHeight = -layout.height;  // top down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dib || !bits) {
    if (dib) DeleteObject(dib);
    DeleteDC(dc);
    return;
  }
  // Rows of 32-bit pixels need no padding, so a 200 by 50 overlay is exactly 40000 bytes.
  std::memset(bits, 0, static_cast<size_t>(layout.width) * static_cast<size_t>(layout.height) * 4);
  HGDIOBJ oldBitmap = SelectObject(dc, dib);
  HFONT font = createOverlayFont();
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetBkColor(dc, 0);
  const UINT format = layout.alignRight ? DT_RIGHT : 0;
  // Draws all lines once, shifted by dx and dy, in the given colour or, with null, in each line's
  // own.
  auto pass = [&](int dx, int dy, const uint32_t* colour) {
    int y = layout.top;
    for (const OverlayLine& l : lines) {
      SIZE size{};
      const auto* text = reinterpret_cast<LPCWSTR>(l.text.c_str());
      const int count = static_cast<int>(l.text.size());
      GetTextExtentPoint32W(dc, text, count, &size);
      SetTextColor(dc, colour ? *colour : l.colour);
      // Both edges move by dx, so right-aligned text shifts by the same amount as left-aligned
      // text.
      RECT rect{layout.left + dx, y + dy, (layout.alignRight ? layout.right : layout.width) + dx,
                y + dy + static_cast<LONG>(size.cy)};
      DrawTextW(dc, text, count, &rect, format);
      y += size.cy;
    }
  };
  // Eight passes, one for each neighbouring pixel, make the outline. The unshifted pass has to
  // come last so that the text lies on top.
  for (int dy = -1; dy <= 1; dy++)
    for (int dx = -1; dx <= 1; dx++)
      if (dx || dy) pass(dx, dy, &outline);
  pass(0, 0, nullptr);
  // GDI may batch its drawing calls; they have to be finished before the pixels are read directly
  // through o.pixels.
  GdiFlush();
  SelectObject(dc, oldFont);
  DeleteObject(font);
  // Takes the bitmap out of the device context, so that it outlives the context and deleteOverlay
  // can delete it later.
  SelectObject(dc, oldBitmap);
  DeleteDC(dc);
  o.handle = dib;
  o.pixels = static_cast<uint32_t*>(bits);
  o.width = layout.width;
  o.height = layout.height;
}
