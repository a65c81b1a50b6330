// The engine's reader of proxy mesh files (OBJ text): any input gives a mesh whose faces all
// name vertices it holds, or an error.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/core/engine/geomkinds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TUtils::TriangleSoup mesh;
  std::string error;
  if (TUtils::parseObjMesh(reinterpret_cast<const char*>(data), size, mesh, &error)) {
    if (mesh.faces.size() % 3 != 0) std::abort();
    for (int f : mesh.faces)
      if (f < 0 || size_t(f) >= mesh.verts.size()) std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
