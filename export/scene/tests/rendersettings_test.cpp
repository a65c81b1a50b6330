// Finding the production renderer and reading the settings the scene export takes from it.
#include <gtest/gtest.h>

#include "export/scene/rendersettings.h"
#include "export/scene/tests/exporttest.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/render.h"
#include "platform/maxsdk/viewport.h"
#include "testsupport/host/nullrenderer.h"

namespace {

using exporttest::ExportTest;

// A renderer of a given class, with the production renderer's camera block 10 and options
// block 14 (when asked for) and a hidden renderer as its reference 1.
class FakeRenderer : public testsupport::NullRenderer {
 public:
  // These values are both the reference numbers and the subscripts of refs_, so renumbering one
  // moves the slot everywhere.
  enum { kOptionsRef = 0, kHiddenRef = 1, kCameraRef = 2 };

  // Without blocks both block slots stay null, and GetParamBlockByID then gives null for 10 and
  // 14. With them, the parameters are added to each description before a block is created from it.
  FakeRenderer(Class_ID id, const MCHAR* className, bool withBlocks) : id_(id), className_(className) {
    if (!withBlocks) return;
    cameraDesc_.AddParam(98, u"fov_override", TYPE_INT);
    cameraDesc_.AddParam(99, u"fov", TYPE_FLOAT);
    optionsDesc_.AddParam(227, u"hidden_lights", TYPE_INT);
    ReplaceReference(kCameraRef, CreateParameterBlock2(&cameraDesc_, this));
    ReplaceReference(kOptionsRef, CreateParameterBlock2(&optionsDesc_, this));
  }
  // The references are released here and not left to the base class: in a base destructor the
  // virtual calls would no longer reach the overrides below, and refs_ would not be visited.
  ~FakeRenderer() override { DeleteAllRefsFromMe(); }

  Class_ID ClassID() override { return id_; }
  // The version test depends on this text: the expected version is what follows the last space of
  // the class name.
  void GetClassName(MSTR& s) override { s = className_; }
  int NumRefs() override { return 3; }
  RefTargetHandle GetReference(int i) override { return i >= 0 && i < 3 ? refs_[i] : nullptr; }
  // The pointer is only stored; an index outside 0 to 2 is ignored.
  void SetReference(int i, RefTargetHandle t) override {
    if (i >= 0 && i < 3) refs_[i] = t;
  }
  // The downcasts hold because the constructor puts nothing but parameter blocks into these two
  // slots. A null slot stays null through the cast.
  IParamBlock2* GetParamBlockByID(BlockID id) override {
    if (id == 10) return static_cast<IParamBlock2*>(refs_[kCameraRef]);
    if (id == 14) return static_cast<IParamBlock2*>(refs_[kOptionsRef]);
    return nullptr;
  }

  IParamBlock2* camera() { return GetParamBlockByID(10); }
  IParamBlock2* options() { return GetParamBlockByID(14); }
  // The hidden renderer is held, not owned: SetReference only.
  void hide(Renderer* r) { refs_[kHiddenRef] = r; }

 private:
  Class_ID id_;
  MSTR className_;
  // The descriptions are members so that they outlive the blocks made from them: the destructor's
  // body releases the blocks before any member is destroyed.
  ParamBlockDesc2 cameraDesc_{10, u"camera", 0, nullptr, 0, kCameraRef};
  ParamBlockDesc2 optionsDesc_{14, u"options", 0, nullptr, 0, kOptionsRef};
  RefTargetHandle refs_[3] = {};
};

// The first class is accepted as it is; the second only leads to the renderer in its reference 1,
// which must then be of the first class.
const Class_ID kProduction(kProductionRendererClassA, kProductionRendererClassB);
const Class_ID kInteractive(kInteractiveRendererClassA, kInteractiveRendererClassB);

class ExportSettingsTest : public ExportTest {
 protected:
  // The current renderer is kept by the core interface and not by the fixture, so without this
  // reset it would carry over into the next test.
  void TearDown() override {
    GetCOREInterface()->AssignCurRenderer(nullptr);
    ExportTest::TearDown();
  }
  void use(Renderer* r) { GetCOREInterface()->AssignCurRenderer(r); }
};

// The lookup is taken through each route in turn: no renderer, the production class itself, the
// interactive class with an empty, a matching and a foreign hidden renderer, and a foreign class
// used directly.
TEST_F(ExportSettingsTest, ProductionRendererDirectlyOrBehindTheInteractiveOne) {
  FakeRenderer production(kProduction, u"Tesk Renderer 3.60.03", true);
  FakeRenderer interactive(kInteractive, u"Tesk Jx", false);
  // This one has both parameter blocks, so its rejection below can only come from its class ID.
  FakeRenderer other(Class_ID(1, 2), u"Scanline", true);
  use(nullptr);
  EXPECT_EQ(getProductionRenderer(), nullptr);
  use(&production);
  EXPECT_EQ(getProductionRenderer(), &production);
  use(&interactive);
  EXPECT_EQ(getProductionRenderer(), nullptr);  // nothing hidden behind it yet
  interactive.hide(&production);
  EXPECT_EQ(getProductionRenderer(), &production);
  interactive.hide(&other);
  EXPECT_EQ(getProductionRenderer(), nullptr);
  use(&other);
  EXPECT_EQ(getProductionRenderer(), nullptr);
  // Locals are destroyed in reverse order, so other goes before interactive. Clearing the slot
  // keeps the destructor of interactive from visiting a renderer that is already gone.
  interactive.hide(nullptr);
}

// The option is 1 when there is no renderer or the renderer has no options block; otherwise it is
// parameter 227 of block 14.
TEST_F(ExportSettingsTest, HiddenLightsOption) {
  use(nullptr);
  EXPECT_EQ(getHiddenLightsOption(), 1);
  FakeRenderer bare(kProduction, u"Tesk Renderer 3.60.03", false);
  use(&bare);
  EXPECT_EQ(getHiddenLightsOption(), 1);
  FakeRenderer production(kProduction, u"Tesk Renderer 3.60.03", true);
  use(&production);
  // The 0 is tested first because it differs from the fallback of 1, which shows that the block
  // was really read.
  production.options()->SetValue(227, 0, 0);
  EXPECT_EQ(getHiddenLightsOption(), 0);
  production.options()->SetValue(227, 0, 1);
  EXPECT_EQ(getHiddenLightsOption(), 1);
}

// The size counts the terminator: with 5, "1.50.SP4" is cut to the four characters "1.50", and
// with 1 only the terminator fits. No renderer, or a name without a space, gives "0", cut in the
// same way.
TEST_F(ExportSettingsTest, ProductionRendererVersionIsAlwaysTerminated) {
  FakeRenderer versioned(kProduction, u"Tesk Renderer 1.50.SP4", false);
  FakeRenderer spaceless(kProduction, u"TeskRenderer", false);
  struct Case {
    Renderer* renderer;
    int size;
    std::u16string expected;
  };
  const Case cases[] = {
      {nullptr, 8, u"0"},   {&versioned, 32, u"1.50.SP4"}, {&versioned, 5, u"1.50"}, {&versioned, 2, u"1"},
      {&versioned, 1, u""}, {&spaceless, 8, u"0"},         {&spaceless, 1, u""},     {nullptr, 2, u"0"},
  };
  for (const Case& c : cases) {
    use(c.renderer);
    // The buffer is longer than the largest size in the table, 32, so buf[c.size] is a valid
    // element that must still hold its fill character.
    WCHAR buf[40];
    for (WCHAR& w : buf) w = u'#';
    getProductionRendererVersion(buf, c.size);
    EXPECT_EQ(std::u16string(buf), c.expected) << c.size;
    EXPECT_EQ(buf[c.size], u'#') << "written past the buffer at size " << c.size;
  }
  // Nothing for a size of 0 or a null buffer.
  WCHAR one[1] = {u'#'};
  getProductionRendererVersion(one, 0);
  EXPECT_EQ(one[0], u'#');
  getProductionRendererVersion(nullptr, 8);
}

TEST_F(ExportSettingsTest, ViewFovFromTheCameraOverride) {
  ViewParams view;
  view.fov = 0.5f;
  use(nullptr);
  EXPECT_EQ(getViewFov(view, 0), 0.5f);
  FakeRenderer production(kProduction, u"Tesk Renderer 3.60.03", true);
  use(&production);
  // The angle is set while the switch, parameter 98, is still 0, so the first check shows that an
  // angle alone does not replace the view's 0.5.
  production.camera()->SetValue(99, 0, 90.0f);
  EXPECT_EQ(getViewFov(view, 0), 0.5f);  // override off
  production.camera()->SetValue(98, 0, 1);
  // The block holds degrees and the result is in radians: 90 * pi / 180 = 1.5707964. The exact
  // comparison also pins the order of the float multiplications, which the tolerance in the next
  // check would not.
  EXPECT_EQ(getViewFov(view, 160), 90.0f * 3.1415927f * 0.0055555557f);
  EXPECT_NEAR(getViewFov(view, 160), 1.5707964f, 1e-6f);
}

}  // namespace
