// Scene files with the renderer's shader, colour-pipeline and Ptex classes: block 0 by name,
// a shader's own parameters declared as block 1 and enumerated in their declared order as
// typed host values, the interfaces each class answers, and the Ptex map's three blocks.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/maxsdk/pipelinemaps.h"
#include "platform/maxsdk/shaderclasses.h"
#include "platform/scenedesc/tests/scenetest.h"

namespace {

// Loads two small scenes from JSON text and reads the resulting maps and materials back through
// the host's own calls: parameter blocks, references and interfaces. The fixture adds nothing to
// HostTest, which resets the host around each test and keeps the loaded scene in its scene member.
// Both tests assert the load first, because the lookups after it go through that member. Collect
// is the callback handed to the tweak accessor; it turns an enumeration into a list the test can
// compare in one step.
class SceneShaderClasses : public scenetest::HostTest {};

// Every parameter the enumeration hands over, as "name:type".
struct Collect : TweakAccessorInterface::EnumerateCallback {
  // The parameter is recorded before the limit is tested, so the one that makes this return false
  // is still in the list. With stopAfter = 2 the calls return true (1 < 2), then false (2 < 2),
  // and two entries remain.
  bool onParameter(const TweakParameter& p) override {
    seen.push_back(std::string(p.name) + ":" + std::to_string(p.value.type));
    if (p.value.type == TYPE_TEXMAP) maps.push_back(static_cast<Texmap*>(p.value.ptr));
    return int(seen.size()) < stopAfter;
  }
  std::vector<std::string> seen;
  std::vector<Texmap*> maps;
  // Far more than the five parameters declared below, so an unchanged Collect runs to the end.
  int stopAfter = 1000;
};

// The declared ids 5, 2, 9, 3, 4 are deliberately unsorted: ordering by id would put scale first
// and tint last, so the expected list can only come from the declared order.
TEST_F(SceneShaderClasses, ShaderParametersAreBlockOneInDeclaredOrder) {
  ASSERT_TRUE(Load(R"({
    "classes": {"Wood OSL": {"superClass": "texmap", "classId": ["0x0a8f5db2", "0x12b03f34"],
                "blocks": [{"id": 1, "params": [{"id": 5, "name": "grain", "type": "texmap"},
                                                {"id": 2, "name": "scale", "type": "float", "default": 2},
                                                {"id": 9, "name": "tint", "type": "rgba"},
                                                {"id": 3, "name": "on", "type": "bool"},
                                                {"id": 4, "name": "label", "type": "string"}]}]}},
    "maps": {"Grain": {"class": "Noise"},
             "Wood": {"class": "Wood OSL", "params": {"shader_file": "wood.osl", "include_path": "inc",
                      "grain": "Grain", "scale": 3}},
             "Plain": {"class": "OSL Map"}, "Glsl": {"class": "GLSL Map", "params": {"clamp_result": 5}}},
    "materials": {"Mdl": {"class": "MDL Material", "params": {"mdl_module": "::m", "mdl_data": [1, 2, 3, 4]}},
                  "Osl": {"class": "OSL Material"}, "Gl": {"class": "GLSL Material"}}
  })"));
  Texmap* wood = scene->Map("Wood");
  EXPECT_EQ(MSTR(wood->GetParamBlockByID(0)->GetStr(OslTex::shader_file)).ToUTF8(), "wood.osl");
  auto* tweaks = static_cast<TweakAccessorInterface*>(wood->GetInterface(TWEAK_ACCESSOR_INTERFACE_ID));
  ASSERT_NE(tweaks, nullptr);
  Collect all;
  tweaks->enumerateParameters(all);
  // The number after each name is the type code of the declared type, so grain, a texmap, gives
  // 15. The nodes tint, on and label get no value in the file and are enumerated all the same.
  EXPECT_EQ(all.seen, (std::vector<std::string>{"grain:15", "scale:0", "tint:8194", "on:4", "label:8"}));
  // The value is the library's own Grain map, compared by pointer, not a second map of the same
  // class.
  EXPECT_EQ(all.maps, std::vector<Texmap*>{scene->Map("Grain")});
  Collect first;
  first.stopAfter = 2;
  tweaks->enumerateParameters(first);
  EXPECT_EQ(first.seen.size(), 2u) << "false stops the enumeration";

  auto* include = static_cast<ShaderIncludePathInterface*>(wood->GetInterface(kShaderIncludePathInterface));
  ASSERT_NE(include, nullptr);
  EXPECT_STREQ(include->getPath(0), "inc");
  EXPECT_EQ(scene->Map("Plain")->GetInterface(TWEAK_ACCESSOR_INTERFACE_ID), nullptr) << "no block 1, no enumeration";
  EXPECT_EQ(scene->Map("Glsl")->GetInterface(kShaderIncludePathInterface), nullptr);
  // The file says nothing about coordinates for Plain, yet reference 1 already holds a UV
  // generator.
  EXPECT_EQ(scene->Map("Plain")->GetReference(1)->SuperClassID(), UVGEN_CLASS_ID);

  Mtl* mdl = scene->Material("Mdl");
  EXPECT_EQ(mdl->GetReference(2)->SuperClassID(), UVGEN_CLASS_ID);
  auto* data = static_cast<MdlDataInterface*>(mdl->GetInterface(kMdlDataInterface));
  ASSERT_NE(data, nullptr);
  // fillRecord is given no length, so the buffer must have the full kMdlRecordSize bytes.
  unsigned char record[kMdlRecordSize];
  data->fillRecord(record);
  // Each number of mdl_data takes four bytes, low byte first: 1 becomes 1, 0, 0, 0 and 2 becomes
  // 2, 0, 0, 0.
  EXPECT_EQ(std::vector<int>(record, record + 8), (std::vector<int>{1, 0, 0, 0, 2, 0, 0, 0}));
  EXPECT_NE(mdl->GetInterface(kMtlDisplacementHolderInterface), nullptr);
  EXPECT_EQ(scene->Material("Osl")->GetInterface(kMtlDisplacementHolderInterface), nullptr);
  EXPECT_EQ(scene->Material("Osl")->GetReference(1)->SuperClassID(), UVGEN_CLASS_ID);
  EXPECT_NE(scene->Material("Gl")->GetParamBlockByID(0), nullptr);
}

TEST_F(SceneShaderClasses, PipelineAndPtexMapsByName) {
  ASSERT_TRUE(Load(R"({
    "maps": {"Base": {"class": "Checker"},
             "Lut": {"class": "LUT", "params": {"basemap": "Base", "file": "a.cube"}},
             "Ocio": {"class": "OCIO", "params": {"context_keys": ["A", "B"], "context_on": [1, 0],
                      "cdl_slope": [1, 2, 3], "use_family_colorspaces": true}},
             "Icc": {"class": "ICC", "params": {"render_intent": 2}},
             "Ptex": {"class": "Ptex", "params": {"ptex_file": "head.ptx", "ifl_start_frame": 4, "gamma_mode": 2}}}
  })"));
  // The basemap parameter is also what the map reports as its sub-texmap 0.
  EXPECT_EQ(scene->Map("Lut")->GetSubTexmap(0), scene->Map("Base"));
  IParamBlock2* ocio = scene->Map("Ocio")->GetParamBlock(0);
  EXPECT_EQ(ocio->Count(OcioTex::context_keys), 2);
  // The arguments after the id are the time and the table index. Index 1 of [1, 0] is 0, while
  // reading index 0 by mistake would give 1.
  EXPECT_EQ(ocio->GetInt(OcioTex::context_on, 0, 1), 0);
  EXPECT_FLOAT_EQ(ocio->GetPoint3(OcioTex::cdl_slope).y, 2.0f);
  EXPECT_EQ(scene->Map("Icc")->GetParamBlock(0)->GetInt(IccTex::render_intent), 2);
  Texmap* ptex = scene->Map("Ptex");
  // An assertion, since blocks 1 and 2 are dereferenced below.
  ASSERT_EQ(ptex->NumParamBlocks(), 3);
  EXPECT_EQ(MSTR(ptex->GetParamBlock(0)->GetStr(PtexTex::file)).ToUTF8(), "head.ptx");
  // The file lists the Ptex parameters in one flat params object; the loader finds the block that
  // owns each name, here block 1 for this one and block 2 for gamma_mode.
  EXPECT_EQ(ptex->GetParamBlock(1)->GetInt(PtexTex::ifl_start_frame), 4);
  EXPECT_EQ(ptex->GetParamBlock(2)->GetInt(PtexTex::gamma_mode), 2);
  // GetParamBlock takes a position, not an id; for the last block the two agree.
  EXPECT_EQ(ptex->GetParamBlock(2)->ID(), 2);
}

}  // namespace
