// The smaller services: texture cache and caching set-up, HDRI release, particle kinds and
// render states, render-node expansion, the popup menu base and the tracking service.
#include <gtest/gtest.h>

#include "platform/maxsdk/max.h"
#include "platform/prodrender/entry.h"
#include "platform/prodrender/particlestate.h"
#include "platform/prodrender/popupmenu.h"
#include "platform/prodrender/rendernodes.h"
#include "platform/prodrender/rendprog.h"
#include "platform/prodrender/sharedinstances.h"
#include "platform/prodrender/texturecache.h"

namespace {

// Checks the helpers around the renderer one at a time, each through its public calls and without
// rendering a scene. The texture cache, the registry of particle classes and the tracking service
// keep their state for the whole process, so the tests clear it, compare with an earlier value or
// undo what they registered. Node expansion and the popup menu work on local objects instead. The
// log of the progress object serves as evidence of what the cache did.
constexpr size_t kMB = 1024 * 1024;

TEST(ProdTextureCache, LimitDropsTheOldestAndClearEmpties) {
  LibInitialize();
  TkMAXRendProg* prog = getMaxRendProg();
  clearTextureCache(nullptr);
  // A limit of 0 means no limit, so the 9 MB added below stay whole. The null progress object
  // means that nothing is logged.
  setTextureCacheMemLimit(0, nullptr);
  // Only the addresses matter, as cache keys. The values are never read.
  int a, b, c;
  textureCacheAdd(&a, "a.exr", 3 * kMB);
  textureCacheAdd(&b, "b.exr", 3 * kMB);
  textureCacheAdd(&c, "c.exr", 3 * kMB);
  EXPECT_EQ(textureCacheStats().entries, 3);
  // A successful lookup also renews the entry, so the order from oldest to newest becomes b, c, a.
  EXPECT_TRUE(textureCacheLookup(&a));  // a is now the newest
  const int lines = prog->getNumLogLines();
  // Three entries of 3 MB exceed 7 MB. Dropping the oldest, b, leaves 6 MB, which fits, so a and c
  // stay.
  setTextureCacheMemLimit(7, prog);
  TextureCacheStats s = textureCacheStats();
  EXPECT_EQ(s.limitMB, 7);
  EXPECT_EQ(s.entries, 2);
  EXPECT_EQ(s.bytes, 6 * kMB);
  EXPECT_FALSE(textureCacheLookup(&b));
  EXPECT_TRUE(textureCacheLookup(&c));
  ASSERT_EQ(prog->getNumLogLines(), lines + 1);
  EXPECT_STREQ(prog->getLogText(lines), "Texture cache memory limit 7 MB (1 textures dropped)");
  // Adding beyond the limit drops the oldest again.
  textureCacheAdd(&b, "b.exr", 3 * kMB);
  EXPECT_EQ(textureCacheStats().entries, 2);
  // The lookup of c above had renewed it, which left a as the oldest. Adding b made 9 MB again, so
  // a had to go.
  EXPECT_FALSE(textureCacheLookup(&a));
  // An HDRI map's image goes on release.
  releaseHDRIMapBitmapHandle(reinterpret_cast<Texmap*>(&b));
  EXPECT_FALSE(textureCacheLookup(&b));
  EXPECT_EQ(textureCacheStats().entries, 1);
  clearTextureCache(prog);
  EXPECT_EQ(textureCacheStats().entries, 0);
  EXPECT_EQ(textureCacheStats().bytes, 0u);
  EXPECT_STREQ(prog->getLogText(prog->getNumLogLines() - 1), "Texture cache cleared: 1 textures, 3.0 MB");
  setTextureCacheMemLimit(-5, nullptr);
  // A negative limit is stored as 0, which is the unlimited setting.
  EXPECT_EQ(textureCacheStats().limitMB, 0);
}

TEST(ProdTextureCache, SetupCountsTheRendersUsingTheCache) {
  int renderer, sequence;
  // Other users of the cache may be active in the same process, so the test compares with this
  // number and not with zero.
  const int before = textureCacheStats().activeRenders;
  TUtils::SetupForTextureCaching holder{&renderer, &sequence, 0};
  EXPECT_EQ(holder.setup(), 1);
  EXPECT_EQ(holder.setup(), 1);  // once per holder
  EXPECT_EQ(textureCacheStats().activeRenders, before + 1);
  holder.remove();
  // A holder takes part at most once: two setups raised the count by one, and the second removal
  // must not lower it again.
  holder.remove();
  EXPECT_EQ(textureCacheStats().activeRenders, before);
  TUtils::SetupForTextureCaching none{nullptr, nullptr, 0};
  // Without a renderer and a sequence the setup is refused with 0.
  EXPECT_EQ(none.setup(), 0);
}

TEST(ProdParticles, KindsByClassAndRenderStates) {
  // The two ids share their first half, so a lookup that ignored the second half would take the
  // plain object for a particle system.
  const Class_ID flow(0x5a7a1b2c, 0x11), other(0x5a7a1b2c, 0x12);
  registerParticleSystemClass(flow, kParticleFlow);
  INode* p = new INode();
  p->SetObjectRef(new HostGeomObject(flow, u"PF Source"));
  INode* q = new INode();
  q->SetObjectRef(CreateDerivedObject(new HostGeomObject(flow, u"PF Source")));  // below modifiers
  INode* plain = new INode();
  plain->SetObjectRef(new HostGeomObject(other, u"Box"));
  EXPECT_EQ(isParticleSystem(p), kParticleFlow);
  EXPECT_EQ(isParticleSystem(q), kParticleFlow);
  EXPECT_EQ(isParticleSystem(plain), kParticleNone);
  EXPECT_EQ(isParticleSystem(nullptr), kParticleNone);
  // Render state around taking the render mesh, as the exporter does.
  const int previous = setParticleSysRenderState(p, kParticleRenderState);
  EXPECT_EQ(previous, kParticleViewportState);
  EXPECT_EQ(getParticleSysRenderState(p), kParticleRenderState);
  EXPECT_EQ(setParticleSysRenderState(p, previous), kParticleRenderState);
  EXPECT_EQ(getParticleSysRenderState(p), kParticleViewportState);
  // On a node that is no particle system the setter changes nothing: it answers with the viewport
  // state, and the getter still gives that afterwards.
  EXPECT_EQ(setParticleSysRenderState(plain, kParticleRenderState), kParticleViewportState);
  EXPECT_EQ(getParticleSysRenderState(plain), kParticleViewportState);
  // Registering a class as kParticleNone removes its kind. Nodes follow at once because the kind
  // is looked up on each query, and later tests find the registry without this class.
  registerParticleSystemClass(flow, kParticleNone);
  EXPECT_EQ(isParticleSystem(p), kParticleNone);
  p->DeleteMe();
  q->DeleteMe();
  plain->DeleteMe();
}

TEST(ProdRenderNodes, GroupHeadsExpandToTheirMembers) {
  INode* head = new INode();
  head->SetGroupHead(TRUE);
  INode* inner = new INode();
  inner->SetGroupHead(TRUE);
  INode* a = new INode();
  INode* b = new INode();
  INode* lone = new INode();
  head->AttachChild(a);
  head->AttachChild(inner);
  inner->AttachChild(b);
  INodeTab tab;
  tab.AppendNode(head);
  tab.AppendNode(lone);
  tab.AppendNode(a);  // already there: not repeated
  // Three entries become five: the heads stay in the table, the missing members inner and b go to
  // the end, and a keeps its single place. Nested groups are opened as well, which is how b gets
  // in.
  TUtils::expandRenderNodesTab(tab, nullptr);
  ASSERT_EQ(tab.Count(), 5);
  EXPECT_EQ(tab[0], head);
  EXPECT_EQ(tab[1], lone);
  EXPECT_EQ(tab[2], a);
  EXPECT_EQ(tab[3], inner);
  EXPECT_EQ(tab[4], b);
  // Takes the whole group with it, including a, inner and b. The lone node has no parent here and
  // needs its own deletion.
  head->DeleteTree();
  lone->DeleteMe();
}

TEST(ProdPopupMenu, FlagsDragsAndWheel) {
  IPRMaxPopupMenu menu;
  auto* owner = reinterpret_cast<HWND>(0x50);
  menu.init(owner, nullptr, nullptr);
  EXPECT_EQ(menu.getOwnerWnd(), owner);
  EXPECT_FALSE(menu.realZoom || menu.viewNavigation || menu.paused || menu.busy);
  // Without a mode the window keeps its events.
  EXPECT_EQ(menu.onMouseWheel(120, 0, 0), 1);
  // A result of 1 leaves the event to the window, and 0 means the menu has used it.
  EXPECT_EQ(menu.onMButtonDown(1, 1, 0), 1);
  menu.onButtonDown(IPRMaxPopupMenu::kButtonLeft, 10, 10, 0);
  EXPECT_FALSE(menu.hasMouseCapture());
  EXPECT_EQ(menu.onMouseMove(20, 20, 0), 1);

  menu.setViewNavigation(true);
  // Alt and the left button orbit.
  menu.onKeyDown(IPRMaxPopupMenu::kKeyAlt);
  menu.onButtonDown(IPRMaxPopupMenu::kButtonLeft, 10, 10, 0);
  EXPECT_TRUE(menu.hasMouseCapture());
  EXPECT_TRUE(menu.busy);
  EXPECT_EQ(menu.onMouseMove(15, 8, 0), 0);
  // The release point counts too: from (10, 10) to (17, 8) gives 7 and -2, although the last move
  // ended at (15, 8).
  menu.onButtonUp(IPRMaxPopupMenu::kButtonLeft, 17, 8, 0);
  EXPECT_FALSE(menu.busy);
  EXPECT_EQ(menu.orbitX(), 7);
  EXPECT_EQ(menu.orbitY(), -2);
  menu.onKeyUp(IPRMaxPopupMenu::kKeyAlt);
  // The middle button pans; losing the focus ends the drag.
  EXPECT_EQ(menu.onMButtonDown(0, 0, 0), 0);
  menu.onMouseMove(4, 3, 0);
  menu.onFocusLost();
  EXPECT_FALSE(menu.hasMouseCapture());
  // Losing the focus ends the drag but keeps the movement made so far.
  EXPECT_EQ(menu.panX(), 4);
  EXPECT_EQ(menu.panY(), 3);
  // Wheel notches: dolly with navigation, zoom with real zoom; partial notches wait.
  EXPECT_EQ(menu.onMouseWheel(60, 0, 0), 0);
  EXPECT_EQ(menu.dollySteps(), 0);
  // The rest of 60 from the window is carried over, and 60 more from the popup complete one notch
  // of 120. Both entries therefore share one remainder.
  menu.onPopupWheel(60, 0, 0);
  EXPECT_EQ(menu.dollySteps(), 1);
  menu.setRealZoom(true);
  menu.onMouseWheel(-240, 0, 0);
  // Two full notches of 120 backwards give -2. With real zoom on, the wheel changes the zoom and
  // no longer the dolly.
  EXPECT_EQ(menu.zoomSteps(), -2);
  // The double click sets the zoom back to 0 and is consumed.
  EXPECT_EQ(menu.onLButtonDblClk(0, 0, 0), 0);
  EXPECT_EQ(menu.zoomSteps(), 0);
  // The right button of the popup face opens the menu.
  menu.onPopupButtonDown(IPRMaxPopupMenu::kButtonRight, 0, 0, 0);
  EXPECT_EQ(menu.menuOpened(), 1);
  auto* tfb = reinterpret_cast<TUtils::TeskTFB*>(0x60);
  menu.addToTFB(tfb);
  EXPECT_EQ(menu.getTFB(), tfb);
  menu.remove();
  EXPECT_EQ(menu.getTFB(), nullptr);
}

TEST(ProdSharedInstances, TrackingServiceAnswersItsInterface) {
  LibInitialize();
  TkRenderSharedInstances* shared = getTkRenderSharedInstances();
  ASSERT_NE(shared, nullptr);
  PluginBase* service = shared->tracking;
  // The service is shared and may hold records from earlier use, and the indexes below need an
  // empty list.
  shared->tracking->reset();
  auto* face = static_cast<ITkFeatureTracking*>(service->newInterface(0x782aa866));
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->getInterfaceID(), 0x782aa866u);
  EXPECT_EQ(face->getPlugin(), service);
  EXPECT_EQ(service->newInterface(0x1234), nullptr);
  face->track(1400);
  // The second argument is the value. The call above left it out, which is recorded as -1.
  face->track(1441, 3);
  // The records belong to the service and not to the interface, so they can still be read after
  // the release.
  face->release();
  ASSERT_EQ(shared->tracking->numTracked(), 2);
  EXPECT_EQ(shared->tracking->trackedCode(0), 1400);
  EXPECT_EQ(shared->tracking->trackedValue(0), -1);
  EXPECT_EQ(shared->tracking->trackedCode(1), 1441);
  EXPECT_EQ(shared->tracking->trackedValue(1), 3);
}

}  // namespace
