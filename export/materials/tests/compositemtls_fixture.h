// Fixture of the tests of materials that hold other materials: the standard-material fixture
// with those translators registered, host materials of the stand-in's tables, and standard
// sub-materials of a colour.
#pragma once

#include <string>

#include "export/materials/coatblend.h"
#include "export/materials/layeredmtls.h"
#include "export/materials/lightmtl.h"
#include "export/materials/mtlfile.h"
#include "export/materials/mtlwrapper.h"
#include "export/materials/mtlplugins.h"
#include "export/materials/multimtls.h"
#include "export/materials/sidedmtls.h"
#include "export/materials/tests/estd_fixture.h"
#include "export/materials/visibilitychannel.h"
#include "platform/maxsdk/classids.h"
#include "platform/maxsdk/folders.h"
#include "platform/maxsdk/tablemtl.h"

namespace compositetest {

using TUtils::TeskPlugin;

// Puts the translators of materials that hold other materials on top of the standard-material
// fixture, so that a test can export a whole tree and read the plugins it gives. A test builds
// host materials, fills their parameter blocks by ID, exports through exportTop and compares
// plugin lists as text. The materials made here go through own, so the base fixture deletes them
// when it tears down. The file resolution manager and SceneExportState outlive a single test,
// which is why both ends of a test reset them.
class CompositeMtlTest : public estdtest::StdMtlTest {
 protected:
  void SetUp() override {
    StdMtlTest::SetUp();
    overrideMaterial(MULTI_MTL_CLASS_ID, exportMtlMulti);
    overrideMaterial(INDEXED_MULTI_MTL_CLASS_ID, exportMtlMultiIndexed);
    overrideMaterial(MTL_WRAPPER_CLASS_ID, exportMtlWrapper);
    overrideMaterial(MTL_FILE_MTL_CLASS_ID, exportMtlTkmat);
    overrideBrdf(TWO_WAY_SWITCH_MTL_CLASS_ID, exportSwitchMaterial);
    overrideBrdf(INDEX_SELECT_MTL_CLASS_ID, exportIndexSelectMaterial);
    // exportLightMaterial is overloaded, the tests also calling it with a fifth bool argument, so
    // the cast picks the form the translator table takes.
    overrideBrdf(LIGHT_MTL_CLASS_ID, static_cast<BrdfNodeTranslatorFn>(exportLightMaterial));
    overrideBrdf(COAT_BLEND_MTL_CLASS_ID, exportCoatBlendMaterial);
    // The translators from here down take the flags by reference, where the table passes a
    // pointer; byPointer gives each a function of the table's form.
    overrideBrdf(RENDERER_TWO_SIDED_MTL_CLASS_ID, mtlplugins::byPointer<exportMtl2Sided>);
    overrideBrdf(TWO_SIDED_MTL_CLASS_ID, mtlplugins::byPointer<exportHostDoubleSidedMtl>);
    overrideBrdf(OVERRIDE_MTL_CLASS_ID, mtlplugins::byPointer<exportMtlOverride>);
    overrideBrdf(BUMP_MTL_CLASS_ID, mtlplugins::byPointer<exportBumpMtl>);
    overrideBrdf(BLEND_MTL_CLASS_ID, mtlplugins::byPointer<exportBlendMtl>);
    overrideBrdf(SHELLAC_MTL_CLASS_ID, mtlplugins::byPointer<exportShellacMtl>);
    overrideBrdf(DRR_MTL_CLASS_ID, mtlplugins::byPointer<exportHostLayeredApprox>);
    installMaterialVisibility();
    IFileResolutionManager::GetInstance()->reset();
    SceneExportState::motionBlur = 0;
  }
  void TearDown() override {
    IFileResolutionManager::GetInstance()->reset();
    SceneExportState::motionBlur = 0;
    // Cleared only on the way out, so that a test that sets it does not change the next one's
    // paths.
    SceneExportState::stripPaths = 0;
    StdMtlTest::TearDown();
  }

  // own takes its arguments by value; the reference wrapper makes it hand on the caller's class
  // object instead of a copy.
  TableMtl* table(const TableMtlClass& cls, const char16_t* name) { return own<TableMtl>(name, std::cref(cls)); }
  // A standard material of a diffuse colour.
  StdMat* solid(const char16_t* name, float r, float g, float b) {
    StdMat* m = own<StdMat>(name, STD2_MTL_CLASS_ID);
    m->SetDiffuse(Color(r, g, b));
    return m;
  }
  static IParamBlock2* block(Mtl* m) { return m->GetParamBlock(0); }

  // exportMaterial of m without a node, with the fixture's flags.
  TeskPlugin* exportTop(Mtl* m, INode* node = nullptr) {
    // exportMaterial gets a pointer to the flags, so a copy keeps the fixture's own unchanged for
    // the next export.
    NodeUpdateFlags f = flags;
    return exportMaterial(0, m, node, &f);
  }
  // The entries of a plugin list parameter, by scene name.
  std::string entries(TeskPlugin* p, const char* list) {
    TUtils::TeskPluginParameter* q = p ? p->getParam(list) : nullptr;
    // A null plugin and a missing parameter both read "<unset>", while a list that is there but
    // empty gives an empty string.
    if (!q) return "<unset>";
    std::string s;
    for (int i = 0; i < q->getCount(0.0); i++) {
      if (i) s += ", ";
      s += nameOf(TUtils::asTeskPlugin(q->getObject(i, 0.0, nullptr)));
    }
    return s;
  }
  std::string ints(TeskPlugin* p, const char* list) {
    TUtils::TeskPluginParameter* q = p ? p->getParam(list) : nullptr;
    if (!q) return "<unset>";
    std::string s;
    for (int i = 0; i < q->getCount(0.0); i++) s += (i ? ", " : "") + std::to_string(q->getInt(i, 0.0));
    return s;
  }
};

}  // namespace compositetest
