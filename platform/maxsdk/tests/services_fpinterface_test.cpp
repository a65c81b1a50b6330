// Function publishing: FPValue copies and ownership, dispatch by id with the no-such-function
// result, mixin descriptions, core and class interface lookups.
#include "platform/maxsdk/classdesc.h"
#include "platform/maxsdk/fpinterface.h"

#include <gtest/gtest.h>

namespace {

TEST(ServicesFPValue, CopiesAreDeepAndHandSetPayloadsAreNotFreed) {
  static_assert(sizeof(FPValue) == 16);
  FPValue s;
  s.LoadString(u"VRController_LTouch");
  FPValue copy = s;
  s.Free();
  EXPECT_EQ(s.type, int(TYPE_VOID));
  EXPECT_EQ(MSTR(copy.s), MSTR(u"VRController_LTouch"));

  Tab<Point2> sticks;
  Point2 p[2] = {Point2(0.5f, -0.5f), Point2(1.0f, 0.0f)};
  sticks.Append(2, p);
  FPValue t;
  t.LoadPoint2Tab(sticks);
  FPValue t2;
  t2 = t;
  EXPECT_EQ(t2.type, TYPE_POINT2_TAB_BV);
  EXPECT_NE(t2.p2_tab, t.p2_tab);
  EXPECT_EQ((*t2.p2_tab)[0], Point2(0.5f, -0.5f));
  EXPECT_EQ(t2.p2_tab->Count(), 2);

  // A payload set by hand is referred to, not owned.
  static const MCHAR kText[] = u"literal";
  FPValue hand;
  hand.type = TYPE_STRING;
  hand.s = kText;
  hand.Free();  // must not delete the literal
  FPValue tabs;
  Tab<int> bits;
  int on[3] = {1, 0, 1};
  bits.Append(3, on);
  tabs.LoadIntTab(bits, true);
  EXPECT_EQ(tabs.type, int(TYPE_BOOL_TAB_BV));
  EXPECT_EQ(tabs.i_tab->Header()->count, 3);  // {count, capacity, elements} as the host lays it out
}

const Interface_ID kMixinID(0x7171539b, 0x4c9b2c97);

// A mixin with four read-only interface properties (ids 0 to 3) and one function (id 4).
class Controllers : public FPMixinInterface {
 public:
  Interface_ID GetID() override { return kMixinID; }
  FPInterface* controllers[4] = {};

 protected:
  FPStatus _dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams*) override {
    if (fid < 0 || fid > 3) return FPS_NO_SUCH_FUNCTION;
    result.LoadInterface(controllers[fid]);
    return FPS_OK;
  }
};

class Desc : public ClassDesc2 {
 public:
  int IsPublic() override { return 1; }
  void* Create(BOOL) override { return nullptr; }
  const MCHAR* ClassName() override { return u"Tesk Jx"; }
  SClass_ID SuperClassID() override { return RENDERER_CLASS_ID; }
  Class_ID ClassID() override { return Class_ID(0x698a4b98, 0x4edd05f5); }
  const MCHAR* Category() override { return u"Tesk"; }
};

TEST(ServicesFPInterface, MixinDispatchesByIdAndAnswersNoSuchFunction) {
  Desc cd;
  FPInterfaceDesc desc(kMixinID, u"teskjxmax_interface", 0, &cd, FP_MIXIN);
  const MCHAR* names[4] = {u"vrControllerLTouch", u"vrControllerRTouch", u"vrControllerRemote", u"vrControllerXBox"};
  for (int i = 0; i < 4; ++i) desc.AppendProperty(static_cast<FunctionID>(i), FP_NO_FUNCTION, names[i], TYPE_INTERFACE);
  Controllers c;
  FPInterfaceDesc pad(Interface_ID(0xFFFFFFFF, 0xFFFFFFFF), u"VRController_XBox", 0, nullptr, FP_MIXIN);
  c.controllers[3] = &pad;

  EXPECT_EQ(c.GetDesc(), &desc);
  EXPECT_EQ(c.FindFn(u"VRCONTROLLERXBOX"), 3);
  EXPECT_EQ(c.FindFn(u"missing"), FP_NO_FUNCTION);
  FPValue r;
  EXPECT_EQ(c.Invoke(3, r), FPS_OK);
  EXPECT_EQ(r.type, TYPE_INTERFACE);
  EXPECT_EQ(r.fpi, &pad);
  EXPECT_EQ(c.Invoke(4, r), FPS_NO_SUCH_FUNCTION);
  EXPECT_EQ(desc.FindProperty(2)->setter_ID, FP_NO_FUNCTION);
  // The class lists the description, and the host finds it by class.
  EXPECT_EQ(cd.GetInterface(kMixinID), &desc);
  EXPECT_EQ(cd.GetInterface(u"TESKJXMAX_INTERFACE"), &desc);
  TheDllDir().ClassDir().AddClass(&cd);
  EXPECT_EQ(GetInterface(RENDERER_CLASS_ID, cd.ClassID(), kMixinID), &desc);
  EXPECT_EQ(GetInterface(RENDERER_CLASS_ID, Class_ID(1, 1), kMixinID), nullptr);
  TheDllDir().ClassDir().RemoveClass(&cd);
}

TEST(ServicesFPInterface, CoreInterfacesRegisterForTheirLife) {
  // An id of no host interface: the host's own core interfaces (its exposure control and layer
  // manager) stay registered for the process once any test has reset the host.
  const Interface_ID id(0x5e7a11c0, 0x2b4d9f31);
  EXPECT_EQ(GetCOREInterface(id), nullptr);
  {
    FPStaticInterface core(id, u"pluginCoreInterface", 0, nullptr, FP_CORE);
    EXPECT_EQ(GetCOREInterface(id), &core);
  }
  EXPECT_EQ(GetCOREInterface(id), nullptr);
  // A static interface of a class, with no functions: any call is "no such function".
  FPStaticInterface compat(Interface_ID(0x25d24114, 0x0dbe505f), u"IMtlRender_Compability_Renderer", 0, nullptr, 0);
  FPValue r;
  EXPECT_EQ(compat.Invoke(0, r), FPS_NO_SUCH_FUNCTION);
  EXPECT_EQ(compat.GetDesc(), &compat);
}

}  // namespace
