// Reading fluid grid texts: every number checked before it sizes anything.
#include "platform/core/engine/fluidgrid.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace TUtils {

namespace {

// Pulls a whole file into memory and walks it once as a stream of words separated by white space,
// so line breaks carry no meaning. readFluidGridFile loads the bytes and hands them to
// parseFluidGrid, which asks its Words cursor for items in the fixed order of the format. The
// result is built in a local grid and moved out at the end, so a failure at either stage leaves
// the caller's grid as it was.
constexpr long kMaxFileBytes = 64L << 20;

// A cursor over the text that reads words and numbers separated by white space.
class Words {
 public:
  Words(const char* text, size_t size) : p_(text), end_(text + size) {}
  bool word(std::string* out) {
    skip();
    const char* b = p_;
    while (p_ < end_ && !space(*p_)) p_++;
    out->assign(b, size_t(p_ - b));
    return !out->empty();
  }
  bool number(double* out) {
    std::string w;
    if (!word(&w)) return false;
    char* stop = nullptr;
    errno = 0;
    *out = std::strtod(w.c_str(), &stop);
    // The number must use up the whole word, so "12x" fails. errno is cleared beforehand because
    // strtod sets it on a range error but does not reset it on success. The words "nan" and "inf"
    // pass here and are left to the callers' range checks.
    return stop && *stop == 0 && errno != ERANGE;
  }
  bool atEnd() {
    skip();
    return p_ >= end_;
  }

 private:
  static bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  void skip() {
    while (p_ < end_ && space(*p_)) p_++;
  }
  const char* p_;
  const char* end_;
};

bool fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

}  // namespace

bool parseFluidGrid(const char* text, size_t size, FluidGrid* grid, std::string* error) {
  if (!text) return fail(error, "no text");
  Words in(text, size);
  std::string w;
  double v = 0.0;
  if (!in.word(&w) || w != "zovgrid" || !in.number(&v) || v != 1.0) return fail(error, "not a zovgrid 1 text");
  FluidGrid g;
  if (!in.word(&w) || w != "size") return fail(error, "expected \"size\"");
  size_t total = 1;
  for (int a = 0; a < 3; a++) {
    // NaN differs from its own floor and infinity exceeds the upper bound, so what reaches the
    // cast to int is a whole number that fits.
    if (!in.number(&v) || v != std::floor(v) || v < 1.0 || v > double(kFluidGridMaxCells))
      return fail(error, "grid sizes must be whole numbers from 1 to " + std::to_string(kFluidGridMaxCells));
    g.cells[a] = int(v);
    // Three sizes of at most 256 multiply to at most 16,777,216, so the product cannot overflow
    // before it is checked.
    total *= size_t(g.cells[a]);
  }
  if (total > kFluidGridMaxTotal)
    return fail(error, "the grid has more than " + std::to_string(kFluidGridMaxTotal) + " cells");
  if (!in.word(&w) || w != "cell" || !in.number(&v) || !(v > 0.0 && v <= double(kFluidGridMaxCellSize)))
    return fail(error, "expected \"cell\" and a cell size above 0 and at most 1e6");
  g.cellSize = float(v);
  if (in.atEnd()) {
    g.density.assign(total, 1.0f);
  } else {
    if (!in.word(&w) || w != "density") return fail(error, "expected \"density\" or the end");
    g.density.reserve(total);
    while (g.density.size() < total) {
      if (!in.number(&v))
        return fail(error,
                    "expected " + std::to_string(total) + " densities, found " + std::to_string(g.density.size()));
      // Out-of-range densities are clamped instead of refused: -3 becomes 0, 2500 becomes 1000.
      float d = std::isnan(v) ? 0.0f : float(std::fmin(std::fmax(v, 0.0), double(kFluidGridMaxDensity)));
      g.density.push_back(d);
    }
    if (!in.atEnd()) return fail(error, "more than " + std::to_string(total) + " densities");
  }
  *grid = std::move(g);
  return true;
}

bool readFluidGridFile(const std::string& path, FluidGrid* grid, std::string* error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return fail(error, std::strerror(errno));
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    if (text.size() + n > size_t(kMaxFileBytes)) {
      std::fclose(f);
      return fail(error, "larger than 64 MB");
    }
    text.append(buf, n);
  }
  const bool bad = std::ferror(f) != 0;
  std::fclose(f);
  if (bad) return fail(error, "read error");
  return parseFluidGrid(text.data(), text.size(), grid, error);
}

}  // namespace TUtils
