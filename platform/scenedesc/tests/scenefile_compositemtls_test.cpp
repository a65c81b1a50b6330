// Materials that hold other materials in scene files: sub-materials named from the library in
// plain and table parameters, tables of switches and IDs, and a material that would hold itself.
#include "platform/maxsdk/classids.h"
#include "platform/maxsdk/tablemtl.h"
#include "platform/scenedesc/tests/scenetest.h"

using scenetest::HostTest;

namespace {

// Uses the host fixture as it is, with no state of its own.
class SceneCompositeMaterials : public HostTest {};

// Mix names Tiles and Shielded names Mix, so composites are nested and not only filled with plain
// materials.
TEST_F(SceneCompositeMaterials, SubMaterialsByNameInTheirBlocks) {
  ASSERT_TRUE(Load(R"({
    "maps": {"Stencil": {"class": "Checker"}},
    "materials": {
      "Red": {"class": "Standard", "params": {"diffuse": [1, 0, 0]}},
      "Blue": {"class": "Standard", "params": {"diffuse": [0, 0, 1]}},
      "Tiles": {"class": "Multi/Sub-Object", "params": {"materialList": ["Red", null, "Blue"],
                "mapEnabled": [true, false, true], "materialIDList": [3, 4, 5]}},
      "Mix": {"class": "Blend", "params": {"map1": "Red", "map2": "Tiles", "mask": "Stencil", "mixAmount": 0.3}},
      "Sheet": {"class": "Double Sided", "params": {"material1": "Red", "material2": "Blue", "translucency": 20}},
      "Lamp": {"class": "Light Material", "params": {"color": [1, 0.5, 0], "directLight_on": true}},
      "Coats": {"class": "Coat Blend", "params": {"baseMtl": "Blue", "coatMtl": ["Red"], "blend": [[0.5, 0.5, 0.5]]}},
      "Shielded": {"class": "Material Wrapper", "params": {"baseMtl": "Mix", "matteSurface": true}},
      "Stored": {"class": "Material File", "params": {"filename": "lib/paint.tkmat", "mtlname": "Rouge"}}
    }})"));
  // Gives null both for a name that isn't in the library and for a material that isn't a TableMtl,
  // so the loop checks each result before using it.
  auto table = [&](const char* name) { return dynamic_cast<TableMtl*>(scene->Material(name)); };
  const struct {
    const char* name;
    const TableMtlClass* cls;
  } cases[] = {{"Tiles", &kMultiMtlClass},        {"Mix", &kBlendMtlClass},       {"Sheet", &kDoubleSidedMtlClass},
               {"Lamp", &kLightMtlClass},         {"Coats", &kCoatBlendMtlClass}, {"Shielded", &kWrapperMtlClass},
               {"Stored", &kMaterialFileMtlClass}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(table(c.name), nullptr);
    // Compared by address: a material refers to the one shared description of its class, so an
    // equal copy wouldn't pass.
    EXPECT_EQ(&table(c.name)->TableClass(), c.cls);
  }
  Mtl* red = scene->Material("Red");
  Mtl* blue = scene->Material("Blue");
  IParamBlock2* tiles = table("Tiles")->Block();
  // The null in the file counts as an entry. Dropping it would shift Blue to index 1 and pair it
  // with the wrong switch and ID.
  ASSERT_EQ(tiles->Count(0), 3);
  EXPECT_EQ(tiles->GetMtl(0, 0, 0), red);
  EXPECT_EQ(tiles->GetMtl(0, 0, 1), nullptr);
  EXPECT_EQ(tiles->GetMtl(0, 0, 2), blue);
  // Parameters are read by ID, here 1 for the switches and 3 for the material IDs, followed by
  // time and index. The second switch is false, so it reads 0.
  EXPECT_EQ(tiles->GetInt(1, 0, 1), 0);
  EXPECT_EQ(tiles->GetInt(3, 0, 2), 5);
  IParamBlock2* mix = table("Mix")->Block();
  // The slot holds the library's own material, so a later change to Tiles reaches Mix.
  EXPECT_EQ(mix->GetMtl(6, 0), scene->Material("Tiles"));
  EXPECT_EQ(mix->GetTexmap(7, 0), scene->Map("Stencil"));
  EXPECT_FLOAT_EQ(mix->GetFloat(0, 0), 0.3f);
  // Plain material parameters are the materials' sub-material slots.
  EXPECT_EQ(table("Sheet")->NumSubMtls(), 2);
  // Slots count from 0 in parameter order, so material2 is slot 1.
  EXPECT_EQ(table("Sheet")->GetSubMtl(1), blue);
  EXPECT_EQ(table("Lamp")->Block()->GetInt(7, 0), 1);
  EXPECT_EQ(table("Coats")->Block()->GetMtl(1, 0, 0), red);
  EXPECT_EQ(MSTR(table("Stored")->Block()->GetStr(0, 0)).ToUTF8(), "lib/paint.tkmat");
}

TEST_F(SceneCompositeMaterials, AMaterialThatWouldHoldItselfIsRefused) {
  // A may name B before B is defined. Once A holds B, giving A to B would close a loop, so the
  // error falls on map1 of B and not on A.
  EXPECT_EQ(Refusal(R"({"materials": {
      "Red": {"class": "Standard"},
      "A": {"class": "Blend", "params": {"map1": "Red", "map2": "B"}},
      "B": {"class": "Blend", "params": {"map1": "A"}}}})"),
            "test.json: $.materials.B.params.map1: the host refused the value");
}

}  // namespace
