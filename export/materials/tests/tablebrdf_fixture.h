// Fixture of the table-driven BRDF tests: the standard-material fixture with the translators
// of the table classes registered, materials of those classes made from the host stand-in's
// tables, and the rule by which a test gives every host parameter its own value.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "export/materials/alsurfacemtls.h"
#include "export/materials/brdftable.h"
#include "export/materials/carpaintmtl.h"
#include "export/materials/hairmtl.h"
#include "export/materials/sssmtls.h"
#include "export/materials/tests/estd_fixture.h"
#include "platform/maxsdk/folders.h"
#include "platform/maxsdk/maxtime.h"
#include "platform/maxsdk/tablemtl.h"

namespace tablebrdftest {

using TUtils::TeskPlugin;

// A host class, its translator and the expected files' base name.
struct TableClass {
  const char* what;
  const TableMtlClass* host;
  BrdfTranslatorFn translate;
  const BrdfTable& (*table)();
};

inline const std::vector<TableClass>& tableClasses() {
  static const std::vector<TableClass> classes = {
      {"carpaint", &kCarPaintMtlClass, exportBRDFCarPaint, carPaintTable},
      {"flakes", &kFlakesMtlClass, exportBRDFFlakes, flakesTable},
      {"stochasticflakes", &kStochasticFlakesMtlClass, exportBRDFStochasticFlakes, stochasticFlakesTable},
      {"hair", &kHairMtlClass, exportHairMaterial, hairTable},
      {"alsurface", &kAlSurfaceMtlClass, exportBRDFAlSurface, alSurfaceTable},
      {"pointparticle", &kPointParticleMtlClass, exportBSDFPointParticle, pointParticleTable},
      {"scanned", &kScannedMtlClass, exportBRDFScanned, scannedTable},
      {"fastsss", &kSSSMtlClass, exportBRDFSSS2Complex, fastSSSTable},
      {"skin", &kSkinMtlClass, exportBRDFSkinComplex, skinTable},
  };
  return classes;
}

// The dispatcher's name of the first BRDF of a material named "Mtl".
constexpr const char* kBrdfName = "Mtl@mtl_brdf_0";

class TableBrdfTest : public estdtest::StdMtlTest {
 protected:
  void SetUp() override {
    StdMtlTest::SetUp();
    for (const TableClass& c : tableClasses()) overrideBrdf(c.host->cid, c.translate);
    IFileResolutionManager::GetInstance()->reset();
    SceneExportState::stripPaths = 0;
  }
  void TearDown() override {
    IFileResolutionManager::GetInstance()->reset();
    SceneExportState::stripPaths = 0;
    SetTicksPerFrame(160);
    StdMtlTest::TearDown();
  }

  TableMtl* tableMtl(const TableMtlClass& cls, const char16_t* name = u"Mtl") {
    return own<TableMtl>(name, std::cref(cls));
  }

  // Every parameter its own value, from its ParamID: ints and switches the id, floats (and
  // amounts in percent) the id + 0.5, colours (id + 0.25, id + 0.5, id + 0.75), maps (withMaps)
  // a checker "M<id>", file names "file<id>.dat", int tables five entries id * 10 + i.
  void giveDistinctValues(TableMtl* m, bool withMaps) {
    IParamBlock2* b = m->Block();
    const TableMtlClass& cls = m->TableClass();
    for (int i = 0; i < cls.count; i++) {
      const TableMtlParam& p = cls.params[i];
      const float id = float(p.id);
      switch (p.type) {
        case TYPE_INT:
        case TYPE_BOOL: ASSERT_TRUE(b->SetValue(p.id, 0, int(p.id))); break;
        case TYPE_FLOAT: ASSERT_TRUE(b->SetValue(p.id, 0, id + 0.5f)); break;
        case TYPE_RGBA: ASSERT_TRUE(b->SetValue(p.id, 0, Color(id + 0.25f, id + 0.5f, id + 0.75f))); break;
        case TYPE_TEXMAP:
          if (withMaps) {
            ASSERT_TRUE(b->SetValue(p.id, 0, map(mapName(p.id).c_str())));
          }
          break;
        case TYPE_FILENAME: {
          const std::string file = "file" + std::to_string(p.id) + ".dat";
          ASSERT_TRUE(b->SetValue(p.id, 0, MSTR::FromUTF8(file).data()));
          break;
        }
        case TYPE_INT_TAB:
          ASSERT_TRUE(b->SetCount(p.id, 5));
          for (int k = 0; k < 5; k++) ASSERT_TRUE(b->SetValue(p.id, 0, int(p.id) * 10 + k, k));
          break;
        default: FAIL() << "no value rule for parameter " << p.id;
      }
    }
  }
  static std::u16string mapName(ParamID id) {
    const std::string n = "M" + std::to_string(id);
    return std::u16string(n.begin(), n.end());
  }

  // Sets the host parameter of that name (which must exist).
  template <class T>
  void set(TableMtl* m, const char16_t* name, T value) {
    const ParamID id = m->IdOf(name);
    ASSERT_GE(id, 0) << MSTR(name).ToUTF8();
    ASSERT_TRUE(m->Block()->SetValue(id, 0, value));
  }
  // A mapped value's map, switch and amount (percent) by the value's name.
  void setMap(TableMtl* m, const std::string& value, Texmap* map, float amountPercent, int on = 1) {
    const std::u16string base = u"texmap_" + std::u16string(value.begin(), value.end());
    set(m, base.c_str(), map);
    set(m, (base + u"_on").c_str(), on);
    set(m, (base + u"_multiplier").c_str(), amountPercent);
  }

  TeskPlugin* exportThrough(Mtl* m, NodeUpdateFlags f) { return exportBrdf(0, m, nullptr, &f, nullptr); }
};

}  // namespace tablebrdftest
