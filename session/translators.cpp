// Installation of the texture and material translators.
#include "session/translators.h"

#include "export/materials/mtlexport.h"
#include "export/materials/stdmtl.h"
#include "export/scene/light_transform.h"
#include "export/textures/bitmaptex.h"
#include "export/textures/texexport.h"

namespace teskjx {

void installTranslators() {
  installTextureClearSteps();
  // A light's projector map goes through the texture export, which sits above the lights.
  LightTranslators::texmap = [](TimeValue t, Texmap* map, const NodeUpdateFlags& flags) {
    return exportTexmap(t, map, flags);
  };
  registerBitmapTranslators();
  installMaterialExport();
  registerStandardMaterialTranslators();
}

}  // namespace teskjx
