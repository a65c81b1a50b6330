// The renderer's table materials in scene files: each class by its name gets its block, and
// its parameters by their names (values, maps from the library, switches and amounts).
#include <set>

#include "platform/maxsdk/classids.h"
#include "platform/maxsdk/tablemtl.h"
#include "platform/scenedesc/tests/scenetest.h"

using scenetest::HostTest;

namespace {

// Checks the table-driven materials from two sides. The first test loads nine of them from a scene
// file, compares each with its TableMtlClass, and then reads single values back by parameter name.
// The second goes through the list from TableMtlClasses and creates each class directly from its
// Class_ID, without a scene. In both, the class table is the reference: its id, its parameter
// count and its parameter ids are what the made material must agree with.
class SceneTableMaterials : public HostTest {};

TEST_F(SceneTableMaterials, EveryClassByNameWithItsParameters) {
  ASSERT_TRUE(Load(R"({
    "maps": {"Sparkle": {"class": "Checker"}},
    "materials": {
      "Paint": {"class": "Car Paint", "params": {"base_color": [0.5, 0, 0], "texmap_coat_bump": "Sparkle",
                "texmap_coat_bump_multiplier": -20, "base_traceReflections": false}},
      "Flakes": {"class": "Flakes", "params": {"flake_density": 0.25}},
      "Seeded": {"class": "Stochastic Flakes", "params": {"colored_flakes_option": 2, "texmap_random_color": "Sparkle"}},
      "Hair": {"class": "Hair Material", "params": {"opacity": [0.2, 0.2, 0.2], "light_multiplier": 2}},
      "Surface": {"class": "AlSurface", "params": {"sss1_radius": 3, "texmap_reflect2_bump_on": false}},
      "Dust": {"class": "Point Particle", "params": {"texmap_color": "Sparkle", "phase_function": 0.5}},
      "Scan": {"class": "Scanned Material", "params": {"file": "scans/car.scan", "param_block": [1, 2, 3]}},
      "Wax": {"class": "SSS Material", "params": {"prepass_fileName": "wax.prepass", "auto_density": true}},
      "Face": {"class": "Skin Material", "params": {"primary_reflection_color": [1, 0.5, 0.5], "scale": 2.5}}
    }})"));
  // Pairs a material's name in the file above with the class table it should have been built from.
  struct Case {
    const char* material;
    const TableMtlClass* cls;
  } cases[] = {
      {"Paint", &kCarPaintMtlClass}, {"Flakes", &kFlakesMtlClass},     {"Seeded", &kStochasticFlakesMtlClass},
      {"Hair", &kHairMtlClass},      {"Surface", &kAlSurfaceMtlClass}, {"Dust", &kPointParticleMtlClass},
      {"Scan", &kScannedMtlClass},   {"Wax", &kSSSMtlClass},           {"Face", &kSkinMtlClass},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.material);
    // The cast gives null both for a missing material and for one of another type, so one
    // assertion covers the two.
    auto* m = dynamic_cast<TableMtl*>(scene->Material(c.material));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->ClassID(), c.cls->cid);
    // Compares addresses: the material must point at the shared class table itself, not at an
    // equal copy.
    EXPECT_EQ(&m->TableClass(), c.cls);
    ASSERT_NE(m->Block(), nullptr);
    // The block has the whole table's parameters, including those the file leaves out.
    EXPECT_EQ(m->Block()->NumParams(), c.cls->count);
  }
  Texmap* sparkle = scene->Map("Sparkle");
  // The unchecked casts here and in id rely on the loop above, which has asserted the type of all
  // nine materials.
  auto block = [&](const char* material) { return static_cast<TableMtl*>(scene->Material(material))->Block(); };
  // Looks the ParamID up by the name used in the file, so the checks below do not depend on the
  // numbers in the tables.
  auto id = [&](const char* material, const char16_t* name) {
    return static_cast<TableMtl*>(scene->Material(material))->IdOf(name);
  };
  EXPECT_EQ(block("Paint")->GetColor(id("Paint", u"base_color")), Color(0.5f, 0.0f, 0.0f));
  EXPECT_EQ(block("Paint")->GetTexmap(id("Paint", u"texmap_coat_bump")), sparkle);
  // A negative amount must come through unchanged, not clamped to zero.
  EXPECT_FLOAT_EQ(block("Paint")->GetFloat(id("Paint", u"texmap_coat_bump_multiplier")), -20.0f);
  EXPECT_EQ(block("Paint")->GetInt(id("Paint", u"base_traceReflections")), 0);
  EXPECT_EQ(block("Paint")->GetInt(id("Paint", u"coat_traceReflections")), 1);  // the default
  EXPECT_FLOAT_EQ(block("Flakes")->GetFloat(id("Flakes", u"flake_density")), 0.25f);
  EXPECT_EQ(block("Seeded")->GetInt(id("Seeded", u"colored_flakes_option")), 2);
  EXPECT_EQ(block("Hair")->GetColor(id("Hair", u"opacity")), Color(0.2f, 0.2f, 0.2f));
  EXPECT_EQ(block("Surface")->GetInt(id("Surface", u"texmap_reflect2_bump_on")), 0);
  // The map given as texmap_color is also the material's sub-texmap 0.
  EXPECT_EQ(scene->Material("Dust")->GetSubTexmap(0), sparkle);
  EXPECT_EQ(MSTR(block("Scan")->GetStr(id("Scan", u"file"))).ToUTF8(), "scans/car.scan");
  EXPECT_EQ(block("Scan")->Count(id("Scan", u"param_block")), 3);
  // Time 0, then index 2: the third entry of [1, 2, 3].
  EXPECT_EQ(block("Scan")->GetInt(id("Scan", u"param_block"), 0, 2), 3);
  // The reference index comes from the class table; the file gives no coordinates for Scan, but a
  // UV generator must be there.
  ASSERT_NE(scene->Material("Scan")->GetReference(kScannedMtlClass.uvGenRef), nullptr);
  EXPECT_EQ(scene->Material("Scan")->GetReference(kScannedMtlClass.uvGenRef)->SuperClassID(), UVGEN_CLASS_ID);
  EXPECT_EQ(MSTR(block("Wax")->GetStr(id("Wax", u"prepass_fileName"))).ToUTF8(), "wax.prepass");
  EXPECT_FLOAT_EQ(block("Face")->GetFloat(id("Face", u"scale")), 2.5f);
}

// Each class's ParamIDs are unique in its block, and the stand-in makes the class from its
// Class_ID.
TEST_F(SceneTableMaterials, ClassesHaveUniqueIdsAndAreMadeByClassId) {
  for (const TableMtlClass* cls : TableMtlClasses()) {
    SCOPED_TRACE(MSTR(cls->className).ToUTF8());
    // Made anew for each class, as ids need to be unique only within one block.
    std::set<int> ids;
    // insert reports false in second when the id is already in the set, so a duplicate fails here
    // and its number is printed.
    for (int i = 0; i < cls->count; i++) EXPECT_TRUE(ids.insert(cls->params[i].id).second) << cls->params[i].id;
    ReferenceTarget* made = CreateHostObject(MATERIAL_CLASS_ID, cls->cid);
    auto* m = dynamic_cast<TableMtl*>(made);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Block()->GetDesc()->Count(), cls->count);
    // No scene holds this material, so the test deletes it itself.
    made->DeleteMe();
  }
}

}  // namespace
