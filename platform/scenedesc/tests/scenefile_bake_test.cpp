// Render elements of the production renderer's classes by name, and the bake section: the baked
// node's bake properties and elements, the texture baker, what the scene takes back when it
// goes, and the definitions it refuses.
#include "platform/maxsdk/bakeproperties.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/rendererelements.h"
#include "platform/scenedesc/tests/scenetest.h"

using namespace scenedesc;
using scenetest::HostTest;

namespace {

// Adds nothing to the host fixture; the name only groups the tests.
class SceneBake : public HostTest {};

// A class is given by its display name, and its parameters by their names in the element's block.
// A light can be named as text, because it is resolved to a node of the same scene.
TEST_F(SceneBake, ElementClassesByNameTakeTheirBlockParameters) {
  ASSERT_TRUE(Load(R"({
    "nodes": [{"name": "Key", "object": {"class": "Omni"}}],
    "renderElements": [
      {"class": "Tesk Z Depth", "name": "Depth", "params": {"zdepth_max": 250, "invert": true}},
      {"class": "Tesk Light Select", "name": "Key only", "params": {"lights": ["Key"], "mode": 3}},
      {"class": "Tesk Mapped Color 37", "name": "Last"}]
  })"));
  IRenderElement* depth = scene->RenderElement("Depth");
  ASSERT_NE(depth, nullptr);
  // The class ID proves that the display name picked the intended class; the element's own name is
  // free text from the file.
  EXPECT_EQ(depth->ClassID(), TK_ZDEPTH_ELEMENT_CLASS_ID);
  EXPECT_FLOAT_EQ(depth->GetParamBlock(0)->GetFloat(TkZDepthElement::zdepth_max), 250.0f);
  EXPECT_EQ(depth->GetParamBlock(0)->GetInt(TkZDepthElement::invert), 1);
  IRenderElement* select = scene->RenderElement("Key only");
  ASSERT_NE(select, nullptr);
  IParamBlock2* pb = select->GetParamBlock(0);
  ASSERT_EQ(pb->Count(TkLightSelectElement::lights), 1);
  // The arguments are the parameter, the time and the index in the table. The entry must be the
  // node itself and not a copy of its name.
  EXPECT_EQ(pb->GetINode(TkLightSelectElement::lights, 0, 0), scene->Node("Key"));
  EXPECT_EQ(pb->GetInt(TkLightSelectElement::mode), 3);
  // The last class of the mapped colour family, on its render channel.
  IRenderElement* last = scene->RenderElement("Last");
  EXPECT_EQ(last->ClassID(), Class_ID(0x627e5ae7, 0x6cc059e7));
  auto* face = static_cast<IRenderElementChannel*>(last->GetInterface(IRENDERELEMENT_CHANNEL_INTERFACE_ID));
  // Fatal, since an element without the channel interface returns null and the next line would
  // dereference it.
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->GetRenderChannelID(), 236);
}

TEST_F(SceneBake, BakeSectionGivesTheNodeItsPropertiesAndTheBaker) {
  ASSERT_TRUE(Load(R"({
    "nodes": [{"name": "Teapot", "object": {"class": "Box"}}, {"name": "Other", "object": {"class": "Box"}}],
    "bake": {"node": "Teapot", "mapChannel": 5, "dilations": 4,
             "elements": [{"class": "Tesk Normals", "name": "Baked normals", "filter": false},
                          {"class": "Tesk Sampler Info", "name": "Baked point"}]}
  })"));
  INode* teapot = scene->Node("Teapot");
  // The interface is asked of the node, so the settings belong to Teapot alone; Other is in the
  // scene without being baked.
  auto* face = static_cast<INodeBakeProperties*>(teapot->GetInterface(NODE_BAKE_PROPERTIES_INTERFACE));
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->GetBakeMapChannel(), 5);
  EXPECT_EQ(face->GetNDilations(), 4);
  ASSERT_EQ(face->GetNBakeElements(), 2);
  EXPECT_EQ(MSTR(face->GetBakeElement(0)->ElementName()).ToUTF8(), "Baked normals");
  // The filter is on unless the file turns it off, so false is the value worth testing.
  EXPECT_FALSE(face->GetBakeElement(0)->IsFilterEnabled());
  EXPECT_EQ(face->GetBakeElement(1)->ClassID(), TK_SAMPLER_INFO_ELEMENT_CLASS_ID);
  EXPECT_EQ(GetTextureBakeNode(), teapot);
  // The bake elements are not the production manager's.
  EXPECT_EQ(GetCOREInterface()->GetRenderElementMgr(RS_Production)->NumRenderElements(), 0);
  // Releasing the scene must clear the baker's node and empty the element list. The interface is
  // read again afterwards, so this test relies on the node outliving the scene object.
  scene.reset();
  EXPECT_EQ(GetTextureBakeNode(), nullptr);
  EXPECT_EQ(face->GetNBakeElements(), 0);
}

TEST_F(SceneBake, BakeSectionInactiveLeavesTheBakerAlone) {
  ASSERT_TRUE(Load(R"({"nodes": [{"name": "Box", "object": {"class": "Box"}}],
                       "bake": {"node": "Box", "active": false}})"));
  // An inactive section still has to name a node, but that node isn't handed to the texture baker.
  EXPECT_EQ(GetTextureBakeNode(), nullptr);
  auto* face = static_cast<INodeBakeProperties*>(scene->Node("Box")->GetInterface(NODE_BAKE_PROPERTIES_INTERFACE));
  ASSERT_NE(face, nullptr);
  // Neither value is in the file, so these are the defaults: map channel 1 and 2 dilations.
  EXPECT_EQ(face->GetBakeMapChannel(), 1);
  EXPECT_EQ(face->GetNDilations(), 2);
}

TEST_F(SceneBake, BadBakeSectionsAreRefused) {
  // The message is only the part that has to occur, mostly the path and the start of the text, so
  // lists of allowed values may change freely.
  struct Case {
    const char* bake;
    const char* message;
  } cases[] = {
      {R"({"node": "Nowhere"})", "$.bake.node: expected the name of a node in $.nodes"},
      {R"({"mapChannel": 2})", "$.bake: expected key \"node\""},
      {R"({"node": "Box", "mapChannel": 100})", "$.bake.mapChannel: expected"},
      {R"({"node": "Box", "dilations": -1})", "$.bake.dilations: expected"},
      {R"({"node": "Box", "elements": [{"class": "Box"}]})",
       "$.bake.elements[0].class: expected a renderElement class"},
      {R"({"node": "Box", "colour": 1})", "$.bake.colour: unexpected key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bake);
    const std::string message =
        Refusal(std::string(R"({"nodes": [{"name": "Box", "object": {"class": "Box"}}], "bake": )") + c.bake + "}");
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    // A refusal must leave the baker without a node, even where the node name was valid and only a
    // later key was bad.
    EXPECT_EQ(GetTextureBakeNode(), nullptr);
  }
}

}  // namespace
