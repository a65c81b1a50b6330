// Core interface: time and its callbacks, redraws, renderers by render setting, selection,
// viewports, command modes, exit, folders and the progress bar through the interface.
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/maxtime.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/nodeevents.h"
#include "platform/maxsdk/render.h"
#include "platform/maxsdk/renderelements.h"
#include "testsupport/host/nullrenderer.h"

#include <gtest/gtest.h>

namespace {

// Drives the host through its core interface, with MaxHost setting up what the interface is then
// asked about. Time, scene, renderers and callbacks belong to the whole process, so the fixture
// resets time and host around each test and node events before it. Callbacks are local objects
// registered by address, and a test must unregister them before they go out of scope. Path
// folders, file resolutions, progress and prompts are not reset by the fixture, so tests that use
// them do it themselves.
class ServicesCore : public ::testing::Test {
 protected:
  void SetUp() override {
    MaxTime::Reset();
    MaxHost::reset();
    MaxNodeEvents::reset();
  }
  void TearDown() override {
    MaxHost::reset();
    MaxTime::Reset();
  }
};

// Keeps the times in order of arrival, so a test can check both how often it was called and with
// what.
struct TimeRecorder : TimeChangeCallback {
  void TimeChanged(TimeValue t) override { times.push_back(t); }
  std::vector<TimeValue> times;
};
struct RedrawRecorder : RedrawViewsCallback {
  void proc(Interface* ip) override {
    ++calls;
    seen = ip;
  }
  int calls = 0;
  Interface* seen = nullptr;
};

TEST_F(ServicesCore, SetTimeTellsTimeCallbacksAndRedrawsWhenAsked) {
  Interface* ip = GetCOREInterface();
  TimeRecorder tc;
  RedrawRecorder rc;
  ip->RegisterTimeChangeCallback(&tc);
  ip->RegisterTimeChangeCallback(&tc);  // once only
  ip->RegisterRedrawViewsCallback(&rc);
  ip->SetTime(4800, FALSE);
  ip->SetTime(4800, TRUE);  // no change: no time callback, but a redraw
  ip->SetTime(160);
  // The first call changes the time without a redraw, the second only redraws, and the third does
  // both, its redraw argument being left to the default. That makes two times and two redraws; a
  // callback registered twice would have doubled the times.
  EXPECT_EQ(tc.times, (std::vector<TimeValue>{4800, 160}));
  EXPECT_EQ(ip->GetTime(), 160);
  EXPECT_EQ(MaxTime::Current(), 160);
  EXPECT_EQ(rc.calls, 2);
  EXPECT_EQ(rc.seen, ip);
  EXPECT_EQ(MaxHost::timeChangeCallbacks(), 1);
  ip->UnRegisterTimeChangeCallback(&tc);
  ip->UnRegisterRedrawViewsCallback(&rc);
  EXPECT_EQ(MaxHost::timeChangeCallbacks() + MaxHost::redrawViewsCallbacks(), 0);
  EXPECT_EQ(GetCOREInterface14(), static_cast<Interface14*>(ip));
}

// A renderer that records what the host asked.
class NullRenderer : public testsupport::NullRenderer {
 public:
  Class_ID ClassID() override { return Class_ID(0x73bab286, 0x77f8fd0c); }
};

// The Class_ID here must stay equal to the one NullRenderer reports, because the directory finds
// the class by the descriptor's id.
class NullRendererDesc : public ClassDesc2 {
 public:
  int IsPublic() override { return 1; }
  void* Create(BOOL) override { return new NullRenderer; }
  const MCHAR* ClassName() override { return u"Production"; }
  SClass_ID SuperClassID() override { return RENDERER_CLASS_ID; }
  Class_ID ClassID() override { return Class_ID(0x73bab286, 0x77f8fd0c); }
  const MCHAR* Category() override { return u""; }
};

TEST_F(ServicesCore, RenderersByRenderSettingAndTheDefaultProductionRenderer) {
  Interface* ip = GetCOREInterface();
  EXPECT_EQ(ip->GetProductionRenderer(), nullptr);  // no default class yet
  NullRendererDesc desc;
  TheDllDir().ClassDir().AddClass(&desc);
  // Only ids are given here, so the descriptor added above is what lets the host make a renderer.
  MaxHost::setDefaultRendererClass(RENDERER_CLASS_ID, desc.ClassID());
  // With false the host answers what is assigned and makes nothing; the call below, with the
  // default argument, creates the renderer.
  EXPECT_EQ(ip->GetProductionRenderer(false), nullptr);
  Renderer* prod = ip->GetProductionRenderer();
  ASSERT_NE(prod, nullptr);
  EXPECT_EQ(prod->SuperClassID(), RENDERER_CLASS_ID);
  EXPECT_EQ(ip->GetCurrentRenderer(), prod);

  NullRenderer shade;
  ip->AssignRenderer(RS_IReshade, &shade);
  // The current renderer follows the render setting, while the production renderer stays assigned
  // to its own.
  ip->ChangeRenderSetting(RS_IReshade);
  EXPECT_EQ(ip->GetCurrentRenderer(), &shade);
  EXPECT_EQ(ip->GetCurrentRenderSetting(), RS_IReshade);
  EXPECT_EQ(ip->GetRenderer(RS_Production), prod);
  EXPECT_NE(ip->GetRenderElementMgr(RS_Production), ip->GetRenderElementMgr(RS_IReshade));
  EXPECT_EQ(ip->GetRenderElementMgr(RenderSettingID(7)), nullptr);
  // The host made this renderer, but the test deletes it, while its descriptor is still
  // registered.
  delete prod;
  TheDllDir().ClassDir().RemoveClass(&desc);
}

TEST_F(ServicesCore, SceneNodesSelectionAndNodeLookups) {
  Interface* ip = GetCOREInterface();
  INode* root = ip->GetRootNode();
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(root->IsRootNode());
  // The test does not delete this node: once attached to the root it belongs to the scene and goes
  // with it at MaxHost::reset.
  INode* box = new INode;
  box->SetName(u"Box01");
  root->AttachChild(box);
  EXPECT_EQ(ip->GetINodeByName(u"Box01"), box);
  EXPECT_EQ(ip->GetINodeByName(u"Nothing"), nullptr);
  EXPECT_EQ(ip->GetINodeByHandle(box->GetHandle()), box);

  struct Sel : INodeEventCallback {
    void SelectionChanged(NodeKeyTab& t) override { count += t.Count(); }
    int count = 0;
  } sel;
  CallbackKey key = GetISceneEventManager()->RegisterCallback(&sel);
  ip->SelectNode(box);
  ip->SelectNode(box, 0);  // already selected
  EXPECT_EQ(ip->GetSelNodeCount(), 1);
  EXPECT_EQ(ip->GetSelNode(0), box);
  ip->ClearNodeSelection();
  EXPECT_EQ(ip->GetSelNodeCount(), 0);
  // Events wait until they are delivered. Selecting and clearing touched the same node in between,
  // so the callback gets one key and not two.
  MaxNodeEvents::deliverAll();
  EXPECT_EQ(sel.count, 1);  // one cycle: the node's selection changed
  GetISceneEventManager()->UnRegisterCallback(key);
  // The handle is copied now because the node no longer exists after the reset.
  const ULONG handle = box->GetHandle();
  MaxHost::reset();  // the scene goes with its nodes
  EXPECT_EQ(INode::FindByHandle(handle), nullptr);
}

TEST_F(ServicesCore, ViewportsCommandModesAndExit) {
  Interface14* ip = GetCOREInterface14();
  ViewExp& vp = ip->GetActiveViewExp();
  EXPECT_TRUE(vp.IsAlive());
  EXPECT_EQ(vp.GetViewType(), VIEW_PERSP_USER);
  ViewExp* second = MaxHost::addViewport();
  second->SetViewType(VIEW_TOP);
  second->SetPerspective(false);
  second->SetScale(0.5f);
  // The host starts with one viewport, so the added one has index 1.
  MaxHost::setActiveViewport(1);
  EXPECT_EQ(ip->GetActiveViewport(), second);
  EXPECT_FALSE(ip->GetActiveViewExp().IsPerspView());
  EXPECT_FLOAT_EQ(ip->GetActiveViewExp().GetScreenScaleFactor(Point3(1, 2, 3)), 0.5f);

  struct Modes : CommandModeChangedCallback {
    // Both modes are dereferenced, so the host has to pass a real mode for each side of a change.
    void ModeChanged(CommandMode* o, CommandMode* n) override { changes.push_back({o->Class(), n->Class()}); }
    std::vector<std::pair<int, int>> changes;
  } modes;
  ip->RegisterCommandModeChangedCallback(&modes);
  SimpleCommandMode viewMode(VIEWPORT_COMMAND, 9);
  MaxHost::setCommandMode(&viewMode);
  EXPECT_EQ(ip->GetCommandMode()->ID(), 9);
  // Null means going back to a mode of class SELECT_COMMAND, which is what the recorder gets as
  // the new mode.
  MaxHost::setCommandMode(nullptr);
  EXPECT_EQ(modes.changes,
            (std::vector<std::pair<int, int>>{{SELECT_COMMAND, VIEWPORT_COMMAND}, {VIEWPORT_COMMAND, SELECT_COMMAND}}));
  ip->UnRegisterCommandModeChangedCallback(&modes);

  struct Quit : ExitMAXCallback {
    // Any FALSE from a callback keeps the host from exiting; this one answers whatever the test
    // put in allow.
    BOOL Exit(HWND) override {
      ++calls;
      return allow;
    }
    int calls = 0;
    BOOL allow = TRUE;
  } quit;
  ip->RegisterExitMAXCallback(&quit);
  EXPECT_TRUE(MaxHost::exit());
  quit.allow = FALSE;
  EXPECT_FALSE(MaxHost::exit());
  EXPECT_EQ(quit.calls, 2);
  ip->UnRegisterExitMAXCallback(&quit);
}

TEST_F(ServicesCore, FoldersProgressAndPromptsGoThroughTheInterface) {
  Interface* ip = GetCOREInterface();
  IPathConfigMgr::GetPathConfigMgr()->reset();
  IPathConfigMgr::GetPathConfigMgr()->SetDir(APP_PLUGCFG_DIR, u"/tmp/plugcfg");
  EXPECT_EQ(MSTR(ip->GetDir(APP_PLUGCFG_DIR)), MSTR(u"/tmp/plugcfg"));
  EXPECT_EQ(MSTR(ip->GetDir(APP_SCENE_DIR)), MSTR(u""));
  IPathConfigMgr::GetPathConfigMgr()->AddMapDir(u"/maps");
  IPathConfigMgr::GetPathConfigMgr()->AddMapDir(u"/MAPS");  // the same folder
  EXPECT_EQ(ip->GetMapDirCount(), 1);

  TheProgressBar().reset();
  EXPECT_TRUE(ip->ProgressStart(u"Translating scene..", TRUE, nullptr, nullptr));
  ip->ProgressUpdate(50, TRUE, u"Translating scene.. (50.0 percent)");
  ip->SetCancel(TRUE);
  EXPECT_TRUE(ip->GetCancel());
  ip->ProgressEnd();
  EXPECT_FALSE(TheProgressBar().active());
  // The record outlives the end of the bar: start, update and end account for the three events.
  EXPECT_EQ(TheProgressBar().events().size(), 3u);
  ip->PushPrompt(u"Rendering");
  EXPECT_EQ(ThePrompts().current(), u"Rendering");
  ip->PopPrompt();
  TheProgressBar().reset();
  ThePrompts().reset();
  IPathConfigMgr::GetPathConfigMgr()->reset();
}

TEST_F(ServicesCore, FileResolutionUsesTheTableThenTheMapFolders) {
  IFileResolutionManager* fr = IFileResolutionManager::GetInstance();
  fr->reset();
  fr->addResolution(u"lens.ies", MaxSDK::AssetManagement::kPhotometricAsset, u"/lib/lens.ies");
  // The path is both input and result: it is replaced when the file is found and stays unchanged
  // when it is not.
  MSTR p(u"lens.ies");
  EXPECT_TRUE(fr->GetFullFilePath(p, MaxSDK::AssetManagement::kPhotometricAsset));
  EXPECT_EQ(p, MSTR(u"/lib/lens.ies"));
  MSTR missing(u"C:\\nowhere\\tex.png");
  EXPECT_FALSE(fr->GetFullFilePath(missing, MaxSDK::AssetManagement::kBitmapAsset));
  EXPECT_EQ(missing, MSTR(u"C:\\nowhere\\tex.png"));  // left as typed
  // A bitmap found by its file name in a map folder.
  IPathConfigMgr::GetPathConfigMgr()->reset();
  IPathConfigMgr::GetPathConfigMgr()->AddMapDir(MSTR::FromUTF8(TK_TEST_DATA).data());
  // Only the file name of this path counts. It is joined to the map folder with a slash, so the
  // folder TK_TEST_DATA has to hold services_probe.txt.
  MSTR here(u"D:\\elsewhere\\services_probe.txt");
  EXPECT_TRUE(fr->GetFullFilePath(here, MaxSDK::AssetManagement::kBitmapAsset));
  EXPECT_EQ(here.ToUTF8(), std::string(TK_TEST_DATA) + "/services_probe.txt");
  IPathConfigMgr::GetPathConfigMgr()->reset();
  fr->reset();
}

}  // namespace

namespace {

TEST(ServicesRenderElements, ManagerListsElementsOnceWithItsSwitches) {
  IRenderElementMgr* mgr = GetCOREInterface()->GetRenderElementMgr(RS_Production);
  // No fixture runs for this test, and elements left in the manager would upset the count of 2
  // below.
  mgr->RemoveAllRenderElements();
  HostRenderElement alpha(Class_ID(0x58a32517, 0x70d06c58), u"Alpha");
  HostRenderElement velocity(Class_ID(0x7E99293C, 0x0A9013C7), u"Velocity");
  EXPECT_TRUE(mgr->AppendMergedRenderElement(&alpha));
  EXPECT_FALSE(mgr->AppendMergedRenderElement(&alpha));
  EXPECT_FALSE(mgr->AppendMergedRenderElement(nullptr));
  EXPECT_TRUE(mgr->AppendMergedRenderElement(&velocity));
  ASSERT_EQ(mgr->NumRenderElements(), 2);
  EXPECT_EQ(mgr->GetRenderElement(1)->ClassID(), Class_ID(0x7E99293C, 0x0A9013C7));
  // An index one past the last element gives null, so a caller can check the result instead of the
  // range.
  EXPECT_EQ(mgr->GetRenderElement(2), nullptr);
  mgr->SetElementsActive(FALSE);
  EXPECT_FALSE(mgr->GetElementsActive());
  EXPECT_TRUE(mgr->RemoveRenderElement(&alpha));
  EXPECT_FALSE(mgr->RemoveRenderElement(&alpha));
  // The elements are locals and the manager outlives them, so it must let go of their addresses
  // before the test returns.
  mgr->RemoveAllRenderElements();
  // Switches the elements back on, since the manager keeps the setting for whatever uses it next.
  mgr->SetElementsActive(TRUE);
}

}  // namespace
