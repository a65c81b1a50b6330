// Fluid simulators as smoke: read from the fluid shaders and their caches, marched per ray.
#include "platform/core/engine/fluidvolume.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "platform/core/teskplugin.h"

namespace TUtils {

namespace {

// Steps of a march through one grid, and the absorption of density 1 over one cell.
constexpr int kMaxSteps = 96;
constexpr float kAbsorptionPerCell = 2.0f;

bool startsWith(const char* s, const char* prefix) { return s && std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// What follows the stem must match exactly. "ZovShaderSimVol" passes, while "ZovShaderSim" leaves
// an empty rest and fails, which keeps the simulators apart from the shaders that list them.
bool isShaderType(const char* type) {
  for (const char* stem : {"ZovariFDSim", "ZovShaderSim"})
    if (startsWith(type, stem)) {
      const char* rest = type + std::strlen(stem);
      return std::strcmp(rest, "Vol") == 0 || std::strcmp(rest, "Geom") == 0 || std::strcmp(rest, "Mesh") == 0;
    }
  return false;
}

bool isSimType(const char* type) {
  return type && (std::strcmp(type, "ZovariFDSim") == 0 || std::strcmp(type, "ZovShaderSim") == 0);
}

TeskPlugin* pluginAt(TeskPluginParameter* q, int i) {
  PluginBase* p = q->getObject(i, 0.0, nullptr);
  return p ? asTeskPlugin(p) : nullptr;
}

// The cell of a distance along an axis, within the grid (a distance that is not a number
// gives cell 0).
int cellOf(float distance, float cellSize, int cells) {
  const float c = distance / cellSize;
  if (!(c > 0.0f)) return 0;
  // The far face belongs to the last cell. With 4 cells of size 2, distance 5 gives 2.5 and so
  // cell 2, and distance 8 gives 4 and so cell 3. Comparing before the cast also keeps huge
  // distances out of the int conversion.
  return c >= float(cells - 1) ? cells - 1 : int(c);
}

Transform transformOf(TeskPluginParameter* q) {
  if (!q || q->getType(0, 0.0) != kParamTransform) return Transform::identity();
  const PreciseTransform t = q->getTransform(0, 0.0);
  return Transform(t.m, t.offs.toVector());
}

}  // namespace

bool EngineFluids::reads(const char* type) { return isShaderType(type); }

// A plain prefix test, wider than reads(): it also holds for the simulators themselves and for the
// shader types that reads() accepts.
bool EngineFluids::isPart(const char* type) { return startsWith(type, "ZovariFD") || startsWith(type, "ZovShader"); }

void EngineFluids::read(TeskPlugin* shader) {
  TeskPluginParameter* list = shader ? shader->getParam("zovari_sim") : nullptr;
  if (!list) return;
  std::vector<TeskPlugin*> sims;
  const int n = list->getCount(0.0);
  // A negative count marks a single value instead of a list, so the one simulator is taken from
  // index 0.
  if (n < 0) {
    if (TeskPlugin* p = pluginAt(list, 0)) sims.push_back(p);
  } else {
    for (int i = 0; i < n; i++)
      if (TeskPlugin* p = pluginAt(list, i)) sims.push_back(p);
  }
  for (TeskPlugin* sim : sims) {
    if (!isSimType(pluginTypeName(sim))) {
      unmodelled.push_back("Fluid particle shaders are not shown.");
      continue;
    }
    const char* name = sim->getPluginName();
    TeskPluginParameter* cacheParam = sim->getParam("cache");
    TeskPlugin* cache = cacheParam ? pluginAt(cacheParam, 0) : nullptr;
    TeskPluginParameter* pathParam = cache ? cache->getParam("cache_path") : nullptr;
    const char* path = pathParam && pathParam->getType(0, 0.0) == kParamString ? pathParam->getString(0, 0.0) : nullptr;
    auto grid = std::make_shared<FluidGrid>();
    std::string error = "it has no cache file";
    std::string file = path ? path : "";
    std::replace(file.begin(), file.end(), '\\', '/');
    // An empty path skips the read, so error keeps its preset text; otherwise the reader replaces
    // it with its own reason.
    if (file.empty() || !readFluidGridFile(file, grid.get(), &error)) {
      warnings.push_back(std::string("The fluid simulator \"") + (name ? name : "") + "\" is not shown: its cache \"" +
                         file + "\" cannot be read (" + error + ").");
      continue;
    }
    EngineFluid f;
    f.sim = sim;
    const Transform toWorld = transformOf(sim->getParam("node_transform"));
    Matrix inv = toWorld.m;
    // Rays are brought into grid space through the inverse, so a simulator whose matrix has none
    // is left out.
    if (!inv.makeInverse()) continue;
    f.toObject.m = inv;
    // World = m * grid + offs, solved for grid. With a scale of 2 and an offset of 10, world 14
    // gives 0.5 * 14 - 5 = 2.
    f.toObject.offs = -(inv * toWorld.offs);
    const float sx = float(grid->cells[0]) * grid->cellSize, sy = float(grid->cells[1]) * grid->cellSize;
    f.lo = Vector(-sx * 0.5f, -sy * 0.5f, 0.0f);
    f.hi = Vector(sx * 0.5f, sy * 0.5f, float(grid->cells[2]) * grid->cellSize);
    f.color = Color(0.5f, 0.5f, 0.5f);
    if (TeskPluginParameter* c = sim->getParam("simple_color")) {
      if (c->getType(0, 0.0) == kParamAColor) {
        const AColor a = c->getAColor(0, 0.0);
        f.color = Color(a.r, a.g, a.b);
      } else if (c->getType(0, 0.0) == kParamColor) {
        f.color = c->getColor(0, 0.0);
      }
    }
    f.grid = std::move(grid);
    fluids.push_back(std::move(f));
  }
  if (!fluids.empty())
    unmodelled.push_back("Fluid simulators are shown as smoke of their simple colour; their shading is not modelled.");
}

void EngineFluids::merge(const EngineFluids& part) {
  for (const EngineFluid& f : part.fluids) {
    bool held = false;
    // The list grows during the merge, so a simulator repeated within part is also added once.
    // Identity is the plugin pointer, not the name or the cache path.
    for (const EngineFluid& g : fluids) held = held || g.sim == f.sim;
    if (!held) fluids.push_back(f);
  }
  for (auto [to, from] : {std::pair(&unmodelled, &part.unmodelled), std::pair(&warnings, &part.warnings)})
    for (const std::string& n : *from)
      if (std::find(to->begin(), to->end(), n) == to->end()) to->push_back(n);
}

Color EngineFluids::composite(const Vector& org, const Vector& dir, float tmax, const Color& behind,
                              float* alpha) const {
  // The segments of the ray inside each grid, nearest first.
  struct Segment {
    const EngineFluid* fluid;
    float t0, t1;
    Vector o, d;
  };
  std::vector<Segment> segments;
  for (const EngineFluid& f : fluids) {
    const Vector o = f.toObject.transformPoint(org);
    // The direction keeps the length the transform gives it. A given t therefore marks the same
    // point in world and grid space, and tmax can bound the segment without conversion.
    const Vector d = f.toObject.transformVector(dir);
    float t0 = 0.0f, t1 = tmax;
    const float os[3] = {o.x, o.y, o.z}, ds[3] = {d.x, d.y, d.z};
    const float lo[3] = {f.lo.x, f.lo.y, f.lo.z}, hi[3] = {f.hi.x, f.hi.y, f.hi.z};
    bool hit = true;
    for (int a = 0; a < 3 && hit; a++) {
      // A ray parallel to this pair of faces does not cross them, and dividing by its component
      // would blow up. It only has to start between them.
      if (std::fabs(ds[a]) < 1e-20f) {
        hit = os[a] >= lo[a] && os[a] <= hi[a];
        continue;
      }
      float ta = (lo[a] - os[a]) / ds[a], tb = (hi[a] - os[a]) / ds[a];
      if (ta > tb) std::swap(ta, tb);
      // Each axis narrows the interval to the part between its two faces. Starting from 0 and tmax
      // drops what lies behind the origin or beyond the surface already hit.
      t0 = std::max(t0, ta);
      t1 = std::min(t1, tb);
      hit = t0 < t1;
    }
    if (hit) segments.push_back({&f, t0, t1, o, d});
  }
  if (segments.empty()) return behind;
  std::sort(segments.begin(), segments.end(), [](const Segment& a, const Segment& b) { return a.t0 < b.t0; });
  Color light;
  float transmittance = 1.0f;
  for (const Segment& s : segments) {
    const FluidGrid& g = *s.fluid->grid;
    const float len = (s.t1 - s.t0) * s.d.length();
    // About one step per cell crossed: a length of 5 through cells of size 2 gives 3 steps. Long
    // paths stop at kMaxSteps and take longer steps instead.
    const int steps = std::clamp(int(len / g.cellSize) + 1, 1, kMaxSteps);
    const float dt = (s.t1 - s.t0) / float(steps);
    const float stepLength = len / float(steps);
    // Once less than a thousandth of the light behind gets through, the rest is skipped;
    // transmittance carries over, so later segments are skipped too.
    for (int i = 0; i < steps && transmittance > 1e-3f; i++) {
      const Vector p = s.o + s.d * (s.t0 + (float(i) + 0.5f) * dt);
      const int x = cellOf(p.x - s.fluid->lo.x, g.cellSize, g.cells[0]);
      const int y = cellOf(p.y - s.fluid->lo.y, g.cellSize, g.cells[1]);
      const int z = cellOf(p.z - s.fluid->lo.z, g.cellSize, g.cells[2]);
      // Exponential falloff, measured in cells and not in scene units, so scaling the cell size
      // leaves the smoke equally dense. Density 1 over one whole cell absorbs 1 - exp(-2), about
      // 0.86.
      const float absorbed = 1.0f - std::exp(-g.at(x, y, z) * kAbsorptionPerCell * stepLength / g.cellSize);
      light = light + s.fluid->color * (transmittance * absorbed);
      transmittance *= 1.0f - absorbed;
    }
  }
  *alpha = 1.0f - transmittance * (1.0f - *alpha);
  return light + behind * transmittance;
}

}  // namespace TUtils
