// What the engine shows of fluid simulations: every simulator a fluid shader lists (the shared
// volume shader, a geometry or a mesh shader) is drawn as the smoke of its cache grid, placed by
// its "node_transform" and coloured by its "simple_color", absorbing the light behind it. The
// fluid's own shading (ramps, lights, scattering, fire) and particle shaders are not modelled.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/matrix.h"
#include "foundation/vector.h"
#include "platform/core/engine/fluidgrid.h"

class PluginBase;

namespace TUtils {

class TeskPlugin;

struct EngineFluid {
  const PluginBase* sim = nullptr;  // the simulator plugin, drawn once however often listed
  Transform toObject;               // world to grid space
  Vector lo, hi;                    // the grid's box in grid space
  Color color;
  std::shared_ptr<const FluidGrid> grid;
};

struct EngineFluids {
  std::vector<EngineFluid> fluids;
  std::vector<std::string> unmodelled;  // what the engine names once in the log
  std::vector<std::string> warnings;    // simulators it cannot show, warned about once

  // Whether plugins of type are fluid shaders, and whether they are a part a shader reads.
  static bool reads(const char* type);
  static bool isPart(const char* type);
  // Reads the simulators of one shader.
  void read(TeskPlugin* shader);
  // Adds another shader's simulators (those not held yet) and notes.
  void merge(const EngineFluids& part);
  bool empty() const { return fluids.empty(); }

  // The colour behind (with its coverage alpha) seen through the fluids along a ray before
  // the depth tmax (world units of dir).
  Color composite(const Vector& org, const Vector& dir, float tmax, const Color& behind, float* alpha) const;
};

}  // namespace TUtils
