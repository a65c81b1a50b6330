// The cache file of a fluid simulator as the engine reads it: a text grid of smoke densities.
//
//   zovgrid 1
//   size NX NY NZ        cells per axis, each 1..kFluidGridMaxCells
//   cell S               the edge of a cell in scene units, above 0
//   density              optional: NX*NY*NZ values follow, x fastest, then y, then z
//   v v v ...
//
// The grid stands on its origin: x and y centred, z from 0 up. Without densities every cell
// holds 1. Densities are kept within 0..kFluidGridMaxDensity (NaN reads as 0).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace TUtils {

constexpr int kFluidGridMaxCells = 256;         // per axis
constexpr size_t kFluidGridMaxTotal = 1 << 22;  // cells in all
constexpr float kFluidGridMaxCellSize = 1.0e6f;
constexpr float kFluidGridMaxDensity = 1000.0f;

struct FluidGrid {
  int cells[3] = {0, 0, 0};
  float cellSize = 1.0f;
  std::vector<float> density;  // cells[0] * cells[1] * cells[2] values

  float at(int x, int y, int z) const {
    return density[(size_t(z) * size_t(cells[1]) + size_t(y)) * size_t(cells[0]) + size_t(x)];
  }
};

// Parses a grid text; false with a message (the grid untouched) when it is not one.
bool parseFluidGrid(const char* text, size_t size, FluidGrid* grid, std::string* error);
// Reads and parses a file (at most 64 MB).
bool readFluidGridFile(const std::string& path, FluidGrid* grid, std::string* error);

}  // namespace TUtils
