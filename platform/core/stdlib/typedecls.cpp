// Lookup of a type's parameter declarations among the groups.
#include "platform/core/stdlib/typedecls.h"

#include <cstring>

namespace teskstd {

// The result points into a group's own table, not into the local groups array, so it stays valid
// after the return.
const TypeDecl* findTypeDecl(const char* type) {
  if (!type) return nullptr;
  const struct {
    const TypeDecl* decls;
    int count;
  } groups[] = {
      {kGeometryDecls, kGeometryDeclCount},     {kTextureDecls, kTextureDeclCount},
      {kMaterialDecls, kMaterialDeclCount},     {kBrdfFamilyDecls, kBrdfFamilyDeclCount},
      {kLightDecls, kLightDeclCount},           {kSettingsDecls, kSettingsDeclCount},
      {kShadingMapDecls, kShadingMapDeclCount}, {kCompositeMtlDecls, kCompositeMtlDeclCount},
      {kPatternMapDecls, kPatternMapDeclCount},
      {kOwnLightDecls, kOwnLightDeclCount},
      {kGeometryKindDecls, kGeometryKindDeclCount},
      {kRenderChannelDecls, kRenderChannelDeclCount},
      {kObjectPropertyDecls, kObjectPropertyDeclCount},
  };
  // Groups are scanned in the order listed and the first exact, case-sensitive match wins, so a
  // type named twice gets the earlier rows. A new group must be added to this array to be
  // searched.
  for (const auto& g : groups)
    for (int i = 0; i < g.count; i++)
      if (std::strcmp(g.decls[i].type, type) == 0) return &g.decls[i];
  return nullptr;
}

}  // namespace teskstd
