// Changes of the view's camera while a session renders: the camera node moved or its field of
// view edited reaches the render view at the next flush in one commit; a scene camera dragged
// with the mouse or edited in a dialog waits for the edit's end; a deleted or left camera loses
// its plugin at the flush; the camera settings block's edits wait likewise.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "export/scene/pendingchanges.h"
#include "platform/maxsdk/cameras.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/geom.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/rendercameras.h"
#include "platform/maxsdk/viewport.h"
#include "session/pluginupdate.h"
#include "session/tests/sessionedits.h"
#include "session/viewchanges.h"
#include "session/viewhandlers.h"

namespace {

using TUtils::TeskPlugin;
constexpr const char* kSceneCamera = "__theSceneCamera__";

class SessionViewCameraTest : public sessiontest::SessionEditTest {
 protected:
  void TearDown() override {
    host.Stop();
    MouseManager* mouse = GetCOREInterface()->GetMouseManager();
    if (mouse) mouse->SetMouseState(0, 0, 0);
    ViewExp& vpt = GetCOREInterface()->GetActiveViewExp();
    vpt.SetViewCamera(nullptr);
    vpt.SetViewType(VIEW_PERSP_USER);
    vpt.SetAffineTM(Matrix3(1));
    if (cameraNode) cameraNode->DeleteMe();
    sessiontest::SessionEditTest::TearDown();
  }
  // A camera 30 units behind the origin looking down -z, made the active viewport's view.
  void lookThrough(HostCamera* camera) {
    cameraNode = placeNode(camera, Point3(0.0f, 0.0f, 30.0f), u"view camera");
    ViewExp& vpt = GetCOREInterface()->GetActiveViewExp();
    vpt.SetViewCamera(cameraNode);
    vpt.SetViewType(VIEW_CAMERA);
  }
  static HostCamera* physicalCamera() {
    auto* camera = new HostCamera(PHYSICAL_CAMERA_TK_CLASS_ID, u"Physical Camera");
    EXPECT_TRUE(AddRendererCameraBlock(camera));
    return camera;
  }
  static uint32_t viewDirty() { return PendingSceneChanges::global().dirty & PendingSceneChanges::kDirtyViewMask; }

  INode* cameraNode = nullptr;
};

constexpr uint32_t kSettings = PendingSceneChanges::kDirtyCameraSettings;
constexpr uint32_t kRenderView = PendingSceneChanges::kDirtyRenderView;
constexpr uint32_t kCameraObject = PendingSceneChanges::kDirtyCameraObject;

TEST_F(SessionViewCameraTest, TheViewCamerasChangesReachTheRenderViewInOneCommit) {
  auto* camera = new HostCamera();
  camera->SetFOV(0, 0.8f);
  lookThrough(camera);
  startRendering();
  ASSERT_EQ(renderer->cameraNode, cameraNode);

  struct Case {
    const char* what;
    void (*edit)(INode* node, HostCamera* camera);
    uint32_t dirty;       // the view updates recorded
    const char* changes;  // the render view's parameter that changes, or null
  } cases[] = {
      {"moved",
       [](INode* n, HostCamera*) {
         Matrix3 tm(1);
         tm.SetTrans(Point3(4.0f, 0.0f, 30.0f));
         n->SetNodeTM(0, tm);
       },
       kSettings | kCameraObject | kRenderView, "transform"},
      {"field of view", [](INode*, HostCamera* c) { c->SetFOV(0, 1.1f); }, kSettings | kCameraObject | kRenderView,
       "fov"},
      // The host tells of a change that leaves the view as it was: only the camera's own
      // updates are recorded.
      {"unchanged", [](INode* n, HostCamera*) { n->SetNodeTM(0, n->GetNodeTM(0)); }, kSettings | kCameraObject,
       nullptr},
  };
  for (const Case& c : cases) {
    const std::string transform = paramText("renderView", "transform"), fov = paramText("renderView", "fov");
    const int commits = sceneCommits();
    const int invalidated = cameraNode->InvalidateWSCalls();
    c.edit(cameraNode, camera);
    EXPECT_EQ(viewDirty(), c.dirty) << c.what;
    EXPECT_EQ(cameraNode->InvalidateWSCalls(), invalidated + 1) << c.what;
    ASSERT_TRUE(flushed()) << c.what;
    // One flush, one commit at most.
    EXPECT_LE(sceneCommits(), commits + 1) << c.what;
    const std::string name = c.changes ? c.changes : "";
    EXPECT_EQ(paramText("renderView", "transform") != transform, name == "transform") << c.what;
    EXPECT_EQ(paramText("renderView", "fov") != fov, name == "fov") << c.what;
  }
  EXPECT_NEAR(renderer->viewParams.fov, 1.1f, 1e-6f);
  EXPECT_EQ(renderer->cameraNode, cameraNode);
}

TEST_F(SessionViewCameraTest, ASceneCameraEditWaitsForTheEndOfADragOrDialogEdit) {
  HostCamera* camera = physicalCamera();
  lookThrough(camera);
  startRendering();
  ASSERT_NE(pluginOf(camera), nullptr);
  MouseManager* mouse = GetCOREInterface()->GetMouseManager();
  ASSERT_NE(mouse, nullptr);

  struct Case {
    const char* what;
    int mode, state;
    DWORD buttons;
    bool editing;  // a dialog's parameter edit runs
    bool held;
  } cases[] = {
      {"mouse drag", 1, 2, 0, false, true},
      {"mouse click", 1, 2, 0x10, false, false},
      {"mouse at rest", 0, 0, 0, false, false},
      {"dialog edit", 0, 0, 0, true, true},
  };
  // The camera object's messages as the wrapper list hands them on.
  auto tell = [&](RefMessage message) {
    PartID part = PART_ALL;
    renderer->NotifyRefChanged(FOREVER, camera, part, message);
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(flushed()) << c.what;
    mouse->SetMouseState(c.mode, c.state, c.buttons);
    if (c.editing) tell(REFMSG_BEGIN_EDIT);
    tell(REFMSG_CHANGE);
    EXPECT_EQ(viewDirty() == 0, c.held) << c.what;
    EXPECT_EQ(PluginManagerUtils::global().getRecord(camera)->pendingFlags & 1, c.held ? 1 : 0) << c.what;
    mouse->SetMouseState(0, 0, 0);
    tell(REFMSG_END_EDIT);
    EXPECT_EQ(viewDirty(), kSettings | kCameraObject) << c.what;
    EXPECT_EQ(PluginManagerUtils::global().getRecord(camera)->pendingFlags & 1, 0) << c.what;
  }
  ASSERT_TRUE(flushed());
  EXPECT_EQ(theJxRenderer().getCameraPlugin(), pluginOf(camera));
}

TEST_F(SessionViewCameraTest, ACameraTheViewLeavesOrTheHostDeletesLosesItsPluginAtTheFlush) {
  enum How { kViewportLeft, kObjectDeleted, kNodeDeleted };
  for (How how : {kViewportLeft, kObjectDeleted, kNodeDeleted}) {
    HostCamera* camera = physicalCamera();
    lookThrough(camera);
    startRendering();
    TeskPlugin* plugin = pluginOf(camera);
    ASSERT_NE(plugin, nullptr) << how;
    ASSERT_EQ(theJxRenderer().getCameraPlugin(), plugin) << how;
    const int commits = sceneCommits();

    ViewExp& vpt = GetCOREInterface()->GetActiveViewExp();
    if (how == kObjectDeleted) {
      camera->DeleteMe();
    } else if (how == kNodeDeleted) {
      cameraNode->DeleteMe();
      cameraNode = nullptr;
      // The host shows the viewport's own view again.
      vpt.SetViewCamera(nullptr);
      vpt.SetViewType(VIEW_PERSP_USER);
    } else {
      // The user looks through the viewport again.
      vpt.SetViewCamera(nullptr);
      vpt.SetViewType(VIEW_PERSP_USER);
      BroadcastNotification(NOTIFY_VIEWPORT_CHANGE, nullptr);
      EXPECT_EQ(PendingSceneChanges::global().droppedCameras.size(), 1u);
    }
    EXPECT_EQ(renderer->cameraNode, nullptr) << how;
    EXPECT_EQ(renderer->cameraPlugin, nullptr) << how;
    EXPECT_TRUE(viewDirty() & kCameraObject) << how;
    // Until the flush the engine renders through the plugin it has.
    EXPECT_NE(PluginManagerUtils::global().getPlugin(kSceneCamera), nullptr) << how;
    ASSERT_TRUE(flushed()) << how;
    EXPECT_EQ(sceneCommits(), commits + 1) << how;
    EXPECT_EQ(PluginManagerUtils::global().getPlugin(kSceneCamera), nullptr) << how;
    EXPECT_EQ(theJxRenderer().getCameraPlugin(), nullptr) << how;
    if (how == kViewportLeft) {
      EXPECT_FALSE(PluginManagerUtils::global().isInWrapperList(camera));
    }
    // The image is seen through the viewport's render view.
    EXPECT_NE(PluginManagerUtils::global().getPlugin("renderView"), nullptr) << how;
    host.Stop();
    vpt.SetViewCamera(nullptr);
    vpt.SetViewType(VIEW_PERSP_USER);
    if (cameraNode) cameraNode->DeleteMe();
    cameraNode = nullptr;
  }
  expectCleanEnd();
}

TEST_F(SessionViewCameraTest, CameraSettingsBlockEditsWaitForTheEditsEnd) {
  startRendering();
  IParamBlock2* block = renderer->productionBlock(prodparams::cameraBlock);
  ASSERT_NE(block, nullptr);
  // Recorded as the settings export records the blocks it reads.
  if (!PluginManagerUtils::global().getRecord(block))
    PluginManagerUtils::global().registerPlugin(block, nullptr, kCategorySettings, FOREVER.Start(), FOREVER.End(), 0, 0,
                                                0);
  ASSERT_TRUE(flushed());
  auto tell = [&](RefMessage message) {
    PartID part = PART_ALL;
    renderer->NotifyRefChanged(FOREVER, block, part, message);
  };
  tell(REFMSG_BEGIN_EDIT);
  tell(REFMSG_CHANGE);
  EXPECT_EQ(viewDirty(), 0u);
  tell(REFMSG_END_EDIT);
  EXPECT_EQ(viewDirty(), kSettings);
  const int commits = sceneCommits();
  ASSERT_TRUE(flushed());
  EXPECT_LE(sceneCommits(), commits + 1);
  EXPECT_EQ(viewDirty(), 0u);
}

}  // namespace
