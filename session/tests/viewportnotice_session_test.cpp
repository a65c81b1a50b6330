// The image-complete notice after viewport changes: one the view does not follow (the field
// of view of a viewport that looks through a camera) needs nothing of the scene, and the
// complete image is reported again at once; one it follows is reported once the engine has
// rendered it.
#include <functional>

#include <gtest/gtest.h>

#include "platform/maxsdk/cameras.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/maxscript.h"
#include "platform/maxsdk/notify.h"
#include "platform/maxsdk/viewport.h"
#include "session/pluginupdate.h"
#include "session/tests/sessionedits.h"

namespace {

class ViewportNoticeTest : public sessiontest::SessionEditTest {
 protected:
  void SetUp() override {
    sessiontest::SessionEditTest::SetUp();
    auto* cam = new HostCamera(Class_ID(LOOKAT_CAM_CLASS_ID, 0), u"Target Camera");
    camera = new INode();
    camera->SetName(u"cam");
    camera->SetObjectRef(cam);
    GetCOREInterface()->GetRootNode()->AttachChild(camera);
    MaxScript::defineFunction(u"teskJxImageComplete", [this](Value**, int) -> Value* {
      notices++;
      return &ok;
    });
  }
  void TearDown() override {
    host.Stop();
    MaxScript::undefine(u"teskJxImageComplete");
    ViewExp& vpt = GetCOREInterface()->GetActiveViewExp();
    vpt.SetViewCamera(nullptr);
    vpt.SetViewType(VIEW_PERSP_USER);
    vpt.SetAffineTM(Matrix3(1));
    if (camera) camera->DeleteMe();
    sessiontest::SessionEditTest::TearDown();
  }
  // The host's viewport edit: the change, its notification and the redraw.
  static void viewportEdit(const std::function<void(ViewExp&)>& change) {
    ViewExp& vpt = GetCOREInterface()->GetActiveViewExp();
    change(vpt);
    BroadcastNotification(NOTIFY_VIEWPORT_CHANGE, nullptr);
    GetCOREInterface()->RedrawViews(GetCOREInterface()->GetTime());
  }

  INode* camera = nullptr;
  int notices = 0;
};

TEST_F(ViewportNoticeTest, AViewportChangeThatNeedsNothingReportsTheCompleteImageAgain) {
  ViewExp& vpt = GetCOREInterface()->GetActiveViewExp();
  vpt.SetViewCamera(camera);
  vpt.SetViewType(VIEW_CAMERA);
  startRendering();
  ASSERT_TRUE(waitFor([&] { return notices == 1; })) << notices;
  const int commits = sceneCommits();

  // Through the camera the viewport's own field of view is not the view's.
  viewportEdit([](ViewExp& v) { v.SetFOV(0.3f); });
  EXPECT_FALSE(PendingSceneChanges::global().anyPending());
  EXPECT_EQ(notices, 2);
  EXPECT_EQ(sceneCommits(), commits);

  // A user view's field of view is the view's: reported once the engine shows it.
  viewportEdit([&](ViewExp& v) {
    v.SetViewCamera(nullptr);
    v.SetViewType(VIEW_PERSP_USER);
  });
  EXPECT_TRUE(PendingSceneChanges::global().anyPending());
  EXPECT_EQ(notices, 2);
  ASSERT_TRUE(flushed());
  EXPECT_EQ(sceneCommits(), commits + 1);
  EXPECT_TRUE(waitFor([&] { return notices == 3; })) << notices;
  host.Stop();
  expectCleanEnd();
}

}  // namespace
