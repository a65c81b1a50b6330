// Helpers of the end-to-end tests: tkjxhost run as a user runs it (its exit code and its
// terminal output), temporary and fixture paths, and images read back with libpng.
#pragma once

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/shell.h"

namespace hosttest {

// The exit code and what the program wrote, standard output and standard error together.
using HostRun = testsupport::CommandResult;

inline HostRun runHost(const std::vector<std::string>& args) {
  std::string cmd = testsupport::shellQuote(TKJXHOST_PATH);
  for (const std::string& a : args) cmd += " " + testsupport::shellQuote(a);
  return testsupport::runCommand(cmd + " 2>&1");
}

// The same run from folder dir (for names relative to the current folder).
inline HostRun runHostIn(const std::string& dir, const std::vector<std::string>& args) {
  std::string cmd = "cd " + testsupport::shellQuote(dir) + " && " + testsupport::shellQuote(TKJXHOST_PATH);
  for (const std::string& a : args) cmd += " " + testsupport::shellQuote(a);
  return testsupport::runCommand(cmd + " 2>&1");
}

// The same run sent signal (a name kill knows: INT, TERM) after seconds, then again after
// againAfter seconds when that is not negative. The exit code is the program's own, or 128
// plus the signal's number when a signal ended it.
inline HostRun runHostSignalled(const std::vector<std::string>& args, const std::string& signal, double seconds,
                                double againAfter = -1.0) {
  std::string cmd = testsupport::shellQuote(TKJXHOST_PATH);
  for (const std::string& a : args) cmd += " " + testsupport::shellQuote(a);
  std::string script = cmd + " 2>&1 & pid=$!; sleep " + std::to_string(seconds) + "; kill -" + signal + " $pid";
  if (againAfter >= 0) script += "; sleep " + std::to_string(againAfter) + "; kill -" + signal + " $pid";
  script += "; wait $pid";
  return testsupport::runCommand(script);
}

inline std::string tempPath(const std::string& name) {
  return ::testing::TempDir() + "tkjxhost_" + std::to_string(getpid()) + "_" + name;
}

inline std::string dataFile(const std::string& name) { return std::string(TK_TEST_DATA) + "/" + name; }

inline bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A mean colour, 0..1 per channel.
struct Rgb {
  double r = 0, g = 0, b = 0;
};

// An RGB image read back by libpng (8-bit RGBA as tkjxhost writes it).
struct Image {
  int width = 0, height = 0;
  std::vector<float> rgb;  // 0..1 per channel
  float at(int x, int y, int c) const { return rgb[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)]; }
  float luminance(int x, int y) const { return 0.2126f * at(x, y, 0) + 0.7152f * at(x, y, 1) + 0.0722f * at(x, y, 2); }
  // Mean luminance of a rectangle.
  float mean(int x0, int y0, int x1, int y1) const {
    double sum = 0;
    int n = 0;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++, n++) sum += luminance(x, y);
    return n ? float(sum / n) : 0.0f;
  }
  // Mean colour of a rectangle.
  Rgb meanRgb(int x0, int y0, int x1, int y1) const {
    Rgb m;
    int n = 0;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++, n++) {
        m.r += at(x, y, 0);
        m.g += at(x, y, 1);
        m.b += at(x, y, 2);
      }
    if (n) m.r /= n, m.g /= n, m.b /= n;
    return m;
  }
  // The share of the image's pixels whose colour holds inside(r, g, b), 0..1.
  template <class Inside>
  double share(Inside inside) const {
    int count = 0;
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) count += inside(at(x, y, 0), at(x, y, 1), at(x, y, 2)) ? 1 : 0;
    return width && height ? count / (double(width) * height) : 0.0;
  }
};

// The PNG's pixels in a libpng format (PNG_FORMAT_RGB composes alpha over black).
inline bool readPngBytes(const std::string& path, uint32_t format, std::vector<uint8_t>& bytes, int& width,
                         int& height) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = format;
  bytes.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return false;
  width = int(image.width);
  height = int(image.height);
  return true;
}

inline bool readPng(const std::string& path, Image& out) {
  std::vector<uint8_t> bytes;
  if (!readPngBytes(path, PNG_FORMAT_RGB, bytes, out.width, out.height)) return false;
  out.rgb.resize(bytes.size());
  for (size_t i = 0; i < bytes.size(); i++) out.rgb[i] = float(bytes[i]) / 255.0f;
  return true;
}

// The lines of text that hold each needle, in the order given; the first missing one or "".
inline std::string missingInOrder(const std::string& text, const std::vector<std::string>& needles) {
  size_t at = 0;
  for (const std::string& n : needles) {
    size_t found = text.find(n, at);
    if (found == std::string::npos) return n;
    at = found + n.size();
  }
  return "";
}

}  // namespace hosttest
