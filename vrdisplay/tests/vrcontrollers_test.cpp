// The VR controllers: the poll's change rules, the properties' bits, and the dispatch of the
// callback scripts, against the fake Oculus runtime's input states.
#include "vrdisplay/vrcontrollers.h"

#include <gtest/gtest.h>

#include "platform/headsets/fakelibovrcontrol.h"
#include "platform/maxsdk/maxscript.h"
#include "vrdisplay/tests/testsupport.h"

namespace {

using vrtest::fakeFunction;
using vrtest::fakeLibOVRLibrary;

class VRControllersTest : public ::testing::Test {
 protected:
  // Order matters here: the runtime's folder has to be set before ovr_Initialize looks for the
  // library, and the fake is reset before a session is made so that nothing set by an earlier test
  // remains.
  void SetUp() override {
    setenv("LIBOVR_DLL_DIR", TK_FAKE_LIBOVR_DIR, 1);
    fakeFunction<FakeOVRResetFn>(fakeLibOVRLibrary(), "fakeovr_reset")();
    ovrInitParams params{};
    ASSERT_TRUE(OVR_SUCCESS(ovr_Initialize(&params)));
    ASSERT_TRUE(OVR_SUCCESS(ovr_Create(&session, nullptr)));
    vrControllers().runtime = session;
    // The controllers are the process's: start each test from disconnected, zero states.
    for (int i = 0; i < 4; i++) getVRController(i)->setNotifyCallback(u"", 0.1f);
    // Polling while disconnected brings in zero states, and the dispatch then makes them the
    // previous ones and clears pending changes. The last call connects both touch controllers
    // without a poll, so the first poll in a test sees them go from disconnected to connected.
    setConnected(0);
    pollVRControllers();
    dispatchVRControllerCallbacks();
    setConnected(ovrControllerType_LTouch | ovrControllerType_RTouch);
  }
  void TearDown() override {
    // Cleared before the session is destroyed, because vrControllers() outlives the test and would
    // otherwise keep a dead session.
    vrControllers().runtime = nullptr;
    ovr_Destroy(session);
    ovr_Shutdown();
  }
  // Reads the configuration, changes one field and writes it back, so the fake's other settings
  // survive.
  void setConnected(unsigned types) {
    FakeOVRConfig c;
    fakeFunction<FakeOVRGetConfigFn>(fakeLibOVRLibrary(), "fakeovr_getConfig")(&c);
    c.connectedControllers = types;
    fakeFunction<FakeOVRSetConfigFn>(fakeLibOVRLibrary(), "fakeovr_setConfig")(&c);
  }
  void setInput(int type, const ovrInputState& s) {
    fakeFunction<FakeOVRSetInputFn>(fakeLibOVRLibrary(), "fakeovr_setInput")(type, &s, ovrSuccess);
  }
  // Reads a property by its id, the way a script call arrives. It uses EXPECT because an ASSERT
  // cannot be used in a function that returns a value.
  FPValue property(VRControllerMixinInterface* c, FunctionID id) {
    FPValue v;
    EXPECT_EQ(c->Invoke(id, v), FPS_OK);
    return v;
  }
  ovrSession session = nullptr;
};

TEST_F(VRControllersTest, PollReportsChangesByTheRules) {
  VRControllerMixinInterface* left = getVRController(0);
  left->setNotifyCallback(u"print 1", 0.1f);
  ovrInputState base{};
  // Nonzero starting values let the cases step from a held trigger and a tilted stick as well as
  // from rest.
  base.IndexTrigger[0] = 0.5f;
  base.Thumbstick[1].x = 0.3f;
  setInput(ovrControllerType_LTouch, base);
  EXPECT_TRUE(pollVRControllers());  // connected now, triggers left 0
  // Makes base the previous state, which the cases below are compared with.
  dispatchVRControllerCallbacks();
  struct Case {
    const char* what;
    void (*change)(ovrInputState&);
    bool changed;
  };
  // With the threshold at 0.1, a trigger going from 0.5 to 0.55 moves 0.05 and is ignored, while
  // 0.65 moves 0.15 and counts. The size of the step matters and not its sign: a stick going from
  // 0 to -0.15 counts too.
  const Case cases[] = {
      {"nothing", [](ovrInputState&) {}, false},
      {"below the threshold", [](ovrInputState& s) { s.IndexTrigger[0] = 0.55f; }, false},
      {"past the threshold", [](ovrInputState& s) { s.IndexTrigger[0] = 0.65f; }, true},
      {"a grip past it", [](ovrInputState& s) { s.HandTrigger[1] = 0.2f; }, true},
      {"a thumbstick y past it", [](ovrInputState& s) { s.Thumbstick[0].y = -0.15f; }, true},
      {"reaching exactly 0", [](ovrInputState& s) { s.Thumbstick[1].x = 0.0f; }, true},
      {"a button", [](ovrInputState& s) { s.Buttons = 1u << 8; }, true},
      {"a touch only", [](ovrInputState& s) { s.Touches = 1u << 3; }, false},
  };
  for (const Case& c : cases) {
    // Each case changes a fresh copy, so the cases do not build on each other.
    ovrInputState s = base;
    c.change(s);
    setInput(ovrControllerType_LTouch, s);
    EXPECT_EQ(pollVRControllers(), c.changed) << c.what;
    EXPECT_EQ(left->changed(), c.changed) << c.what;
    dispatchVRControllerCallbacks();
    // Going back to base is itself a change after most cases. It has to be polled and dispatched
    // here, or it would still be pending when the next case expects none.
    setInput(ovrControllerType_LTouch, base);
    pollVRControllers();
    dispatchVRControllerCallbacks();
  }
  // Leaving exactly 0 counts however small the step: 0.05 -> 0.
  base.HandTrigger[0] = 0.05f;
  setInput(ovrControllerType_LTouch, base);
  pollVRControllers();
  dispatchVRControllerCallbacks();
  base.HandTrigger[0] = 0.0f;
  setInput(ovrControllerType_LTouch, base);
  // The step of 0.05 is below the threshold, so only the rule about exact zero can report it.
  EXPECT_TRUE(pollVRControllers());
  dispatchVRControllerCallbacks();
  // A disconnect flips connected and reads zeros.
  setConnected(ovrControllerType_RTouch);
  EXPECT_TRUE(pollVRControllers());
  EXPECT_FALSE(property(left, VRControllerMixinInterface::kConnected).b);
  // The fake still holds 0.5 for this trigger, so the zero comes from the disconnect and not from
  // the input.
  EXPECT_FLOAT_EQ(left->currentState().IndexTrigger[0], 0.0f);
}

// SetUp left the script empty, which keeps the poll at false although the connection, a button and
// a trigger all differ from before.
TEST_F(VRControllersTest, WithoutACallbackNothingChangesButThePropertiesFollow) {
  VRControllerMixinInterface* right = getVRController(1);
  ovrInputState s{};
  s.Buttons = 1u << 0;
  s.IndexTrigger[1] = 0.9f;
  setInput(ovrControllerType_RTouch, s);
  EXPECT_FALSE(pollVRControllers());
  EXPECT_TRUE(property(right, VRControllerMixinInterface::kConnected).b);
  EXPECT_TRUE(property(right, VRControllerMixinInterface::kFirstButton).b);  // buttonA
  // Both triggers come back in one table indexed like the runtime's array, so the 0.9 set in
  // IndexTrigger[1] is found at position 1.
  FPValue triggers = property(right, VRControllerMixinInterface::kIndexTriggers);
  ASSERT_EQ(triggers.f_tab->Count(), 2);
  EXPECT_FLOAT_EQ((*triggers.f_tab)[1], 0.9f);
}

TEST_F(VRControllersTest, PropertiesReadTheirButtonAndTouchBits) {
  VRControllerMixinInterface* left = getVRController(0);
  // The position is the property's offset from kFirstButton and the value is its bit in Buttons:
  // kFirstButton + 4 reads bit 8.
  const int buttonBits[] = {0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  // These are not in rising order: kFirstTouch + 10 reads bit 5, after bit 12 at offset 9.
  // Reordering the properties means reordering this table.
  const int touchBits[] = {0, 1, 2, 3, 4, 8, 9, 10, 11, 12, 5, 6, 13, 14};
  const char16_t* names[] = {u"buttonA", u"buttonHome", u"touchA", u"touchLThumbUp"};
  // Sets one bit at a time and reads all 17 properties, so both a wrong bit and a bit shared by
  // two properties would show. No dispatch is needed, as properties follow the poll.
  for (int i = 0; i < 17; i++) {
    ovrInputState s{};
    s.Buttons = 1u << buttonBits[i];
    setInput(ovrControllerType_LTouch, s);
    pollVRControllers();
    for (int j = 0; j < 17; j++)
      EXPECT_EQ(property(left, static_cast<FunctionID>(VRControllerMixinInterface::kFirstButton + j)).b, i == j) << i;
  }
  for (int i = 0; i < 14; i++) {
    ovrInputState s{};
    s.Touches = 1u << touchBits[i];
    setInput(ovrControllerType_LTouch, s);
    pollVRControllers();
    for (int j = 0; j < 14; j++)
      EXPECT_EQ(property(left, static_cast<FunctionID>(VRControllerMixinInterface::kFirstTouch + j)).b, i == j) << i;
  }
  EXPECT_EQ(left->FindFn(names[0]), VRControllerMixinInterface::kFirstButton);
  // The last button sits directly before the first touch, so the two id ranges must stay adjacent.
  EXPECT_EQ(left->FindFn(names[1]), VRControllerMixinInterface::kFirstTouch - 1);
  EXPECT_EQ(left->FindFn(names[2]), VRControllerMixinInterface::kFirstTouch);
  EXPECT_EQ(left->FindFn(names[3]), VRControllerMixinInterface::kLastProperty);
  EXPECT_EQ(left->FindFn(u"setNotifyCallback"), VRControllerMixinInterface::kSetNotifyCallback);
  FPValue none;
  EXPECT_EQ(left->Invoke(37, none), FPS_NO_SUCH_FUNCTION);
  // Valid indexes run from 0 to 3; outside them the result is null, which callers have to expect.
  EXPECT_EQ(getVRController(4), nullptr);
  EXPECT_EQ(getVRController(-1), nullptr);
  EXPECT_EQ(left->GetDesc()->internal_name, MSTR(u"VRController_LTouch"));
  EXPECT_EQ(getVRController(3)->typeBit(), static_cast<unsigned>(ovrControllerType_XBox));
}

TEST_F(VRControllersTest, DispatchRunsEachChangedControllersScriptOnce) {
  // The left controller gets its script and threshold through Invoke and the right one by a direct
  // call, so both ways of setting a callback are covered.
  FPParams params;
  params.params.resize(2);
  params[0].LoadString(u"vrChanged 0");
  params[1].LoadFloat(0.2f);
  FPValue result;
  ASSERT_EQ(getVRController(0)->Invoke(VRControllerMixinInterface::kSetNotifyCallback, result, &params), FPS_OK);
  getVRController(1)->setNotifyCallback(u"vrChanged 1", 0.2f);
  // The log of runs is shared by the process, so the test counts from its present size.
  const size_t before = MaxScript::runs().size();
  ovrInputState s{};
  s.Buttons = 2;
  setInput(ovrControllerType_LTouch, s);
  EXPECT_TRUE(pollVRControllers());
  EXPECT_TRUE(pollVRControllers());  // still pending: one run per dispatch
  dispatchVRControllerCallbacks();
  const auto runs = MaxScript::runs();
  ASSERT_EQ(runs.size(), before + 2);  // both connected: the right one changed too
  EXPECT_FALSE(getVRController(0)->changed());
  dispatchVRControllerCallbacks();
  // The first dispatch used up the pending changes, so a second one with no poll between runs
  // nothing.
  EXPECT_EQ(MaxScript::runs().size(), before + 2);
  // The previous state is now the current one: the same input is no change.
  EXPECT_FALSE(pollVRControllers());
  // Without a runtime the poll and the dispatch do nothing.
  vrControllers().runtime = nullptr;
  // Releasing the button would count as a change if it were read, so the false below comes from
  // the missing runtime.
  s.Buttons = 0;
  setInput(ovrControllerType_LTouch, s);
  EXPECT_FALSE(pollVRControllers());
}

}  // namespace
