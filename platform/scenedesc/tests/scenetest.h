// Shared set-up of the scene description tests: a fresh host for every test.
#pragma once

#include <gtest/gtest.h>

#include "platform/maxsdk/max.h"
#include "platform/scenedesc/scenebuilder.h"
#include "platform/scenedesc/sceneedits.h"
#include "platform/scenedesc/scenefile.h"

namespace scenetest {

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetHost(); }
  void TearDown() override {
    scene.reset();
    ResetHost();
  }
  static void ResetHost() {
    SetRefMessageObserver(nullptr);
    MaxHost::reset();
    MaxTime::Reset();
    MaxNotifications::reset();
    MaxNodeEvents::reset();
  }
  static INode* Root() { return GetCOREInterface()->GetRootNode(); }
  static std::string Example(const char* name) { return std::string(TK_SOURCE_ROOT) + "/examples/" + name; }
  static std::string Data(const std::string& name) { return std::string(TK_TEST_DATA) + "/" + name; }
  // Loads a document written as JSON text; fails the test on an error.
  scenedesc::Scene* Load(const std::string& text) {
    std::string error;
    scene = scenedesc::LoadSceneText(text, "test.json", &error);
    EXPECT_TRUE(scene) << error;
    return scene.get();
  }
  // The message a document is refused with ("" when it loads).
  static std::string Refusal(const std::string& text) {
    std::string error;
    auto s = scenedesc::LoadSceneText(text, "test.json", &error);
    return s ? "" : error;
  }
  static Box3 WorldBox(INode* node) {
    ObjectState os = node->EvalWorldState(0);
    Box3 box;
    if (os.obj) {
      Matrix3 tm = node->GetObjectTM(0);
      os.obj->GetDeformBBox(0, box, &tm);
    }
    return box;
  }

  std::unique_ptr<scenedesc::Scene> scene;
};

}  // namespace scenetest
