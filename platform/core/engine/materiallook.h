// What the engine shows of materials that are more than one BRDF: a multi-material's entries
// picked by the face's material ID, the front and back of a two-sided material, the layers of
// a layered BRDF mixed by their weights, and the light a light material emits. Each surface
// is the diffuse colour, highlight and emission the engine shades with.
#pragma once

#include <memory>
#include <vector>

#include "foundation/vector.h"
#include "platform/core/engine/specularlobe.h"
#include "platform/core/engine/texturetree.h"

class PluginBase;

namespace TUtils {

struct SurfaceLook {
  Color albedo{0.5f, 0.5f, 0.5f};
  std::shared_ptr<const TextureTree> albedoTexture;  // the diffuse colour where it varies; null: albedo
  SpecularLobe specular;
  Color emission;  // light given off whatever lights the surface
};

struct SidedLook {
  SurfaceLook front, back;
};

// A material's looks: one for every face, or one per material ID of a multi-material.
struct MaterialLooks {
  SidedLook base;
  std::vector<int> ids;  // the multi-material's IDs, one per entry of byId
  std::vector<SidedLook> byId;
  bool wrapIds = false;  // an ID without an entry is taken modulo the largest ID + 1
  // The look of a face of material ID id (the base for a face without one).
  const SidedLook& forFace(int id) const;
};

// The look of a material or BRDF plugin that a plain chain cannot show (one of the types
// above), every core plugin read added to deps; null for a plain chain, which plain (the
// reader of a single BRDF's colour and highlight) shows as it is.
// Whether a plugin of this type makes a material need more than one look.
bool showsComposite(const char* type);

using PlainLookFn = SurfaceLook (*)(PluginBase* plugin, std::vector<const PluginBase*>& deps);
std::shared_ptr<const MaterialLooks> readMaterialLooks(PluginBase* material, std::vector<const PluginBase*>& deps,
                                                       PlainLookFn plain);

}  // namespace TUtils
