// ActiveShade hand-over: the host gives the interactive face its objects in the host's order.
#include "platform/maxsdk/activeshade.h"
#include "platform/maxsdk/bitmap.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/node.h"
#include "testsupport/host/nullrenderer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A renderer whose interactive face records the calls it receives.
class ShadeRenderer : public testsupport::NullRenderer, public IInteractiveRender {
 public:
  void* GetInterface(ULONG id) override {
    // The cast matters because the class has two bases: converting to void* drops the type, so the
    // pointer must already address the IInteractiveRender part. Other ids fall through to the base
    // renderer.
    return id == I_RENDER_ID ? static_cast<IInteractiveRender*>(this) : Renderer::GetInterface(id);
  }
  using Renderer::GetInterface;

  void BeginSession() override {
    log += "Begin ";
    // Mid-grey gives the test a known value to read back. The fill works only if SetBitmap came
    // before BeginSession, and the guard skips it when there is no bitmap.
    if (bitmap) bitmap->Fill(BMM_Color_fl(0.5f, 0.5f, 0.5f, 1.0f));
  }
  void EndSession() override { log += "End "; }
  void SetOwnerWnd(HWND h) override {
    log += "Owner ";
    owner = h;
  }
  HWND GetOwnerWnd() const override { return owner; }
  void SetIIRenderMgr(IIRenderMgr* m) override {
    log += "Mgr ";
    mgr = m;
  }
  IIRenderMgr* GetIIRenderMgr(IIRenderMgr*) const override { return mgr; }
  void SetBitmap(Bitmap* b) override {
    log += "Bitmap ";
    bitmap = b;
  }
  Bitmap* GetBitmap(Bitmap*) const override { return bitmap; }
  void SetSceneINode(INode* n) override {
    log += "Scene ";
    scene = n;
  }
  INode* GetSceneINode() const override { return scene; }
  // The log shows which way the flag went, so the test can tell a view node from a plain view.
  void SetUseViewINode(bool b) override { log += b ? "UseNode " : "UseView "; }
  bool GetUseViewINode() const override { return false; }
  void SetViewINode(INode*) override { log += "ViewNode "; }
  INode* GetViewINode() const override { return nullptr; }
  void SetViewExp(ViewExp* v) override {
    log += "ViewExp ";
    view = v;
  }
  ViewExp* GetViewExp() const override { return view; }
  // An empty region is logged under its own word, which lets the expected string check the value
  // as well as the call.
  void SetRegion(const Box2& r) override {
    log += r.IsEmpty() ? "EmptyRegion " : "Region ";
    region = r;
  }
  const Box2& GetRegion() const override { return region; }
  void SetDefaultLights(DefaultLight*, int n) override { log += "Lights" + std::to_string(n) + " "; }
  const DefaultLight* GetDefaultLights(int& n) const override {
    n = 0;
    return nullptr;
  }
  // Unlike the other entries this one has no trailing space, so the next entry runs into it and
  // the expected log reads "ProgressBegin ".
  void SetProgressCallback(IRenderProgressCallback*) override { log += "Progress"; }
  const IRenderProgressCallback* GetProgressCallback() const override { return nullptr; }
  using testsupport::NullRenderer::Render;
  void Render(Bitmap*) override {}
  ULONG GetNodeHandle(int, int) override { return 0; }
  bool GetScreenBBox(Box2&, INode*) override { return true; }
  ActionTableId GetActionTableId() override { return 0; }
  ActionCallback* GetActionCallback() override { return nullptr; }
  void* GetRenderCallback() override { return nullptr; }
  BOOL IsRendering() override { return FALSE; }

  // Entries are appended in call order, so a single string comparison checks both which setters
  // ran and their sequence.
  std::string log;
  HWND owner = nullptr;
  IIRenderMgr* mgr = nullptr;
  Bitmap* bitmap = nullptr;
  INode* scene = nullptr;
  ViewExp* view = nullptr;
  Box2 region;
};

TEST(ServicesActiveShade, HandOverInHostOrderThenBeginAndEnd) {
  MaxHost::reset();
  GetCOREInterface()->SetRendWidth(64);
  GetCOREInterface()->SetRendHeight(32);
  MaxHost::setActiveShadeHWnd(reinterpret_cast<HWND>(0x99));
  // Baseline for the check at the end: the count must return to this value once the host and its
  // bitmap are gone.
  const int bitmapsBefore = TheManager->liveBitmaps();
  // Declared outside the inner block so that it outlives the host, which calls EndSession on it
  // when destroyed. The log can then still be read.
  ShadeRenderer r;
  {
    ActiveShadeHost host;
    ASSERT_TRUE(host.Start(&r, nullptr, nullptr, 0));
    // No view node is passed to Start, so the log has "UseView" and no "ViewNode" entry. "Begin"
    // comes last, after every setter.
    EXPECT_EQ(r.log, "Owner Mgr Bitmap Scene UseView ViewExp EmptyRegion Lights0 ProgressBegin ");
    EXPECT_EQ(r.owner, reinterpret_cast<HWND>(0x99));
    EXPECT_EQ(r.scene, GetCOREInterface()->GetRootNode());
    EXPECT_EQ(r.view, &GetCOREInterface14()->GetActiveViewExp());
    EXPECT_EQ(GetCOREInterface()->GetRenderer(RS_IReshade), &r);
    ASSERT_NE(host.bitmap(), nullptr);
    EXPECT_EQ(host.bitmap()->Width(), 64);
    EXPECT_EQ(host.bitmap()->Storage()->Type(), BMM_TRUE_64);
    BMM_Color_64 px;
    // Pixel (63, 31) is the last one of the 64 by 32 bitmap, so reading it also shows that the
    // fill reached the far corner.
    host.bitmap()->GetPixels(63, 31, 1, &px);
    // Half of the 16-bit maximum is 0.5 * 65535 = 32767.5. The tolerance of 1 accepts either
    // rounding.
    EXPECT_NEAR(px.r, 32768, 1);   // what the renderer drew
    EXPECT_FALSE(host.Start(&r));  // one session at a time
  }                                // the host ends the session when it goes
  // Only the last four characters are compared, since the hand-over entries stay in the log from
  // before.
  EXPECT_EQ(r.log.substr(r.log.size() - 4), "End ");
  // Ending the session also empties the renderer slot that held r while it ran.
  EXPECT_EQ(GetCOREInterface()->GetRenderer(RS_IReshade), nullptr);
  EXPECT_EQ(TheManager->liveBitmaps(), bitmapsBefore);
  MaxHost::reset();
}

// Plain adds nothing to the null renderer, so it offers no interactive face. Start must return
// false and leave the host not running.
TEST(ServicesActiveShade, RendererWithoutAnInteractiveFaceIsRefused) {
  struct Plain : testsupport::NullRenderer {
  } plain;
  ActiveShadeHost host;
  EXPECT_FALSE(host.Start(&plain));
  EXPECT_FALSE(host.running());
}

}  // namespace
