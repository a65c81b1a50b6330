// Fuzzes the engine's reader of fluid simulator cache grids.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/core/engine/fluidgrid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TUtils::FluidGrid grid;
  std::string error;
  if (TUtils::parseFluidGrid(reinterpret_cast<const char*>(data), size, &grid, &error)) {
    // Every cell the grid claims is there to read.
    const size_t cells = size_t(grid.cells[0]) * size_t(grid.cells[1]) * size_t(grid.cells[2]);
    if (grid.density.size() != cells) __builtin_trap();
    float sum = 0.0f;
    for (int z = 0; z < grid.cells[2]; z++)
      for (int y = 0; y < grid.cells[1]; y++)
        for (int x = 0; x < grid.cells[0]; x++) sum += grid.at(x, y, z);
    if (!(sum >= 0.0f)) __builtin_trap();
  }
  return 0;
}
