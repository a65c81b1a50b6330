// Replacing a plugin that was made anew under its name: its predecessor has left the scene
// already, and the plugins that referred to it follow the new one all the same.
#include "platform/core/tests/coretest.h"

namespace {

using coretest::CoreScene;
using TUtils::TeskPlugin;

TEST(CoreSceneReplaceAnew, ReferencesToTheDepartedPluginFollowTheNewOne) {
  CoreScene s;
  // Replaced plugins live on while an engine may still read them, so addresses stay apart.
  s.scene.setDeleteFromPluginManagerAndFactory(false);
  TeskPlugin* old = s.make("gi_settings", "SettingsGI");
  TeskPlugin* user = s.make("engine", "SettingsJxEngine");
  user->setParameter(s.pluginParam("gi", old));
  s.scene.commitChanges();
  s.queue.clearBuffer();

  bool existed = true;
  TeskPlugin* made = s.scene.newPlugin("gi_settings", "SettingsGI", existed, true, false, false);
  ASSERT_NE(made, nullptr);
  ASSERT_NE(made, old);
  EXPECT_FALSE(existed);
  EXPECT_EQ(s.scene.getPluginInfo(old), nullptr);  // gone from the scene
  EXPECT_EQ(user->getParam("gi")->getObject(0, 0.0, nullptr), old);

  s.scene.replacePlugin(old, made, true, true);
  EXPECT_EQ(user->getParam("gi")->getObject(0, 0.0, nullptr), made);
  EXPECT_EQ(s.scene.getPlugin("gi_settings"), made);  // the new plugin is not deleted
  s.scene.commitChanges();
  // The commit sends the changes in the order the plugins were made.
  EXPECT_EQ(s.bufferText(), "delete gi_settings\nset engine gi\ncreate gi_settings SettingsGI\ncommit\n");
  s.pm.deletePlugin(old);
}

}  // namespace
