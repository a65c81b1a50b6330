// The record of the calls made into the plugin scene: what it says of each call, that a
// call's own inner calls are not recorded, and that it records only the thread that asked.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/corecalllog.h"
#include "platform/core/tests/coretest.h"

namespace {

using coretest::CoreScene;
using TUtils::CoreCallLog;
using TUtils::TeskPlugin;

TEST(CoreCallLog, RecordsTheOutermostCallsOfTheThreadThatStartedIt) {
  CoreScene s;
  TeskPlugin* before = s.make("before", "Node");
  // Not recording yet.
  CoreCallLog::start();
  EXPECT_TRUE(CoreCallLog::lines().empty());

  TeskPlugin* a = s.make("a", "Node");
  TeskPlugin* mesh = s.make("mesh", "GeomStaticMesh");
  a->setParameter(s.pluginParam("geometry", mesh));
  bool existed = false;
  s.scene.newPlugin("a", "Node", existed, false, false, true);
  s.scene.rescanPlugin(a, true);
  s.scene.setReferenceCount(before, 2);
  TeskPlugin* b = s.make("b", "Node");
  s.scene.replacePlugin(before, b, true, true);
  // A deletion that takes the mesh along records one line: the rest is its inner working.
  s.scene.deletePluginAndParams(a, true);
  s.scene.deletePluginAndParams(a, true);  // no longer in the scene
  // Calls of another thread are the render side's own.
  std::thread other([&] { s.scene.commitChanges(); });
  other.join();
  s.scene.commitChanges();
  CoreCallLog::stop();
  s.scene.commitChanges();

  EXPECT_EQ(CoreCallLog::lines(), (std::vector<std::string>{
                                      "newPlugin a Node -> made",
                                      "newPlugin mesh GeomStaticMesh -> made",
                                      "newPlugin a Node keep -> existed",
                                      "rescanPlugin a recursive",
                                      "setReferenceCount before 2",
                                      "newPlugin b Node -> made",
                                      "replacePlugin before b references deleteOld",
                                      "deletePluginAndParams a recursive",
                                      "deletePluginAndParams (not in the scene) recursive",
                                      "commitChanges -> 0",
                                  }));
  CoreCallLog::clear();
}

TEST(CoreCallLog, ACommitListsTheBatchItClosed) {
  CoreScene s;
  s.make("a", "Node");
  s.scene.commitChanges();
  CoreCallLog::start();
  TeskPlugin* b = s.make("b", "Node");
  b->setParameter(s.intParam("visible", 1));
  s.scene.commitChanges();
  s.scene.commitChanges();
  CoreCallLog::stop();
  EXPECT_EQ(CoreCallLog::lines(), (std::vector<std::string>{
                                      "newPlugin b Node -> made",
                                      "commitChanges -> 1",
                                      "  create b Node",
                                      "  set b visible",
                                      "commitChanges -> 0",
                                  }));
  CoreCallLog::clear();
}

}  // namespace
