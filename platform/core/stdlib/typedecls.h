// The parameter declarations of the standard library's plugin types, in groups by subject.
// A type that no group names takes any parameter.
#pragma once

#include "platform/core/paramdecl.h"

namespace teskstd {

struct TypeDecl {
  const char* type;
  const TUtils::TeskParamDef* defs;
  int count;
};

#define TK_TYPE_DECL(type, defs) \
  { type, defs, static_cast<int>(sizeof defs / sizeof defs[0]) }

extern const TypeDecl kGeometryDecls[];
extern const int kGeometryDeclCount;
extern const TypeDecl kTextureDecls[];
extern const int kTextureDeclCount;
extern const TypeDecl kMaterialDecls[];
extern const int kMaterialDeclCount;
extern const TypeDecl kBrdfFamilyDecls[];
extern const int kBrdfFamilyDeclCount;
extern const TypeDecl kLightDecls[];
extern const int kLightDeclCount;
extern const TypeDecl kSettingsDecls[];
extern const int kSettingsDeclCount;
extern const TypeDecl kShadingMapDecls[];
extern const int kShadingMapDeclCount;
extern const TypeDecl kCompositeMtlDecls[];
extern const int kCompositeMtlDeclCount;
extern const TypeDecl kPatternMapDecls[];
extern const int kPatternMapDeclCount;
extern const TypeDecl kOwnLightDecls[];
extern const int kOwnLightDeclCount;
extern const TypeDecl kGeometryKindDecls[];
extern const int kGeometryKindDeclCount;
extern const TypeDecl kRenderChannelDecls[];
extern const int kRenderChannelDeclCount;
extern const TypeDecl kObjectPropertyDecls[];
extern const int kObjectPropertyDeclCount;

// The declarations of a type, or null when none of the groups names it.
const TypeDecl* findTypeDecl(const char* type);

}  // namespace teskstd
