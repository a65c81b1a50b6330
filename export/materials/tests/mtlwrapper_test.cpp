// The wrapper material with the visibility channel of a material-select element, and the
// material file material.
#include <gtest/gtest.h>

#include "export/materials/tests/compositemtls_fixture.h"
#include "platform/maxsdk/renderelement.h"

namespace {

using namespace compositetest;

class WrapperMtls : public CompositeMtlTest {
 protected:
  // A material-select element named name whose block has parameter 8 and, with deep, 51.
  IRenderElement* element(const char16_t* name, bool deep) {
    auto* e = new HostRenderElement(MTL_SELECT_ELEMENT_CLASS_ID, u"Material Select");
    e->SetElementName(name);
    ParamBlockDesc2* d = NewHostBlockDesc(0, deep ? u"selectDeep" : u"select");
    const float zero[3] = {0, 0, 0};
    AddHostTableParam(d, 8, u"colorMapping", TYPE_BOOL, zero);
    AddHostTableParam(d, 23, u"material", TYPE_MTL, zero);
    if (deep) AddHostTableParam(d, 51, u"deep", TYPE_BOOL, zero);
    e->AddParamBlock(d, 0);
    elements_.push_back(e);
    return e;
  }
  void TearDown() override {
    for (IRenderElement* e : elements_) e->DeleteMe();
    CompositeMtlTest::TearDown();
  }
  std::vector<IRenderElement*> elements_;
};

TEST_F(WrapperMtls, WrapperWithVisibilityChannelDump) {
  Mtl* red = solid(u"Red", 0.9f, 0.1f, 0.1f);
  TableMtl* wrapper = table(kWrapperMtlClass, u"Matte");
  IParamBlock2* pb = wrapper->Block();
  pb->SetValue(0, 0, red);
  pb->SetValue(2, 0, 0.5f);
  pb->SetValue(5, 0, 0);  // caustics given: off, whatever the multiplier
  pb->SetValue(7, 0, 3.0f);
  pb->SetValue(12, 0, Color(0.1f, 0.2f, 0.3f));
  IRenderElement* select = element(u"Red parts", true);
  select->GetParamBlock(0)->SetValue(8, 0, 1);
  visibilityElementMap()[wrapper] = select;
  TeskPlugin* result = exportTop(wrapper);
  EXPECT_EQ(nameOf(result), "Matte@mtl_0_visibility");
  TeskPlugin* layer = ref(result, "brdf");
  EXPECT_EQ(entries(layer, "brdfs"), "Matte@mtl_0");
  // The channel has the render-element export's name for the element.
  const std::string channelName = renderElementPluginName(select).ptr();
  EXPECT_EQ(channelName.rfind("Red parts@RE_", 0), 0u) << channelName;
  EXPECT_EQ(entries(layer, "channels"), channelName);
  TeskPlugin* matte = plugin("Matte@mtl_0");
  EXPECT_FLOAT_EQ(floatOf(matte, "generate_caustics"), 0.0f);
  EXPECT_FLOAT_EQ(floatOf(matte, "receive_caustics"), 3.0f);
  EXPECT_FLOAT_EQ(floatOf(matte, "generate_gi"), 0.5f);
  expectGolden(dump(), "mtl_wrapper_visibility.txt");

  // Again without the replace switch: the base is translated again, the wrapper and the
  // channel are left as they are.
  pb->SetValue(2, 0, 0.25f);
  NodeUpdateFlags f = flags;
  EXPECT_EQ(exportMtlWrapper(0, wrapper, "Matte@mtl_0", &f), matte);
  EXPECT_FLOAT_EQ(floatOf(matte, "generate_gi"), 0.5f);
  EXPECT_EQ(exportVisibilityChannel(select, &f), plugin(channelName.c_str()));
}

TEST_F(WrapperMtls, ChannelWithoutDeepOutput) {
  IRenderElement* plain = element(u"Flat", false);
  NodeUpdateFlags f = flags;
  TeskPlugin* channel = exportVisibilityChannel(plain, &f);
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(param(channel, "enableDeepOutput"), "<unset>");
  EXPECT_EQ(intOf(channel, "color_mapping"), 0);
}

TEST_F(WrapperMtls, MaterialFileDump) {
  IFileResolutionManager::GetInstance()->addResolution(u"paint.tkmat", 7, u"/projects/car/materials/paint.tkmat");
  SceneExportState::stripPaths = 1;  // the file is resolved all the same
  TableMtl* found = table(kMaterialFileMtlClass, u"Found");
  found->Block()->SetValue(0, 0, u"paint.tkmat");
  found->Block()->SetValue(1, 0, u"Rouge \u00e9t\u00e9");
  TableMtl* missing = table(kMaterialFileMtlClass, u"Missing");
  missing->Block()->SetValue(0, 0, u"lost/gone.tkmat");
  missing->Block()->SetValue(1, 0, u"Any");
  TeskPlugin* f1 = exportTop(found);
  TeskPlugin* f2 = exportTop(missing);
  EXPECT_EQ(typeOf(f1), "MtlTkmat");
  EXPECT_EQ(param(f1, "filename"), "string \"/projects/car/materials/paint.tkmat\"");
  EXPECT_EQ(param(f2, "filename"), "string \"lost/gone.tkmat\"");
  expectGolden(dump(), "mtl_file.txt");
}

}  // namespace
