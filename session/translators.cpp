// Installation of the texture and material translators.
#include "session/translators.h"

#include "export/materials/mtlexport.h"
#include "export/materials/stdmtl.h"
#include "export/textures/bitmaptex.h"
#include "export/textures/texexport.h"

namespace teskjx {

void installTranslators() {
  installTextureClearSteps();
  registerBitmapTranslators();
  installMaterialExport();
  registerStandardMaterialTranslators();
}

}  // namespace teskjx
