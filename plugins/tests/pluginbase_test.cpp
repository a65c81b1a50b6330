// Interface lists of plugin objects, and plugin names and descriptors.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/contract/plugindesc.h"
#include "plugins/contract/pluginbase.h"

namespace {

// A separately attached interface that records its releases in a shared log.
class LoggedInterface : public PluginInterface {
 public:
  // The log and the tag are kept as plain pointers, so both must outlive the object. The tests
  // declare the log first and pass string literals as tags.
  LoggedInterface(uint64_t id, const char* tag, std::vector<std::string>* log) : id_(id), tag_(tag), log_(log) {}
  uint64_t getInterfaceID() override { return id_; }
  PluginBase* getPlugin() override { return owner; }
  // Logs first, then lets the base class pass the object to its owner, so the log shows a release
  // even when there is no owner.
  void release() override {
    log_->push_back(tag_);
    PluginInterface::release();
  }
  // Null means that a release has nobody to hand the interface to. Tests set it directly after
  // construction.
  PluginBase* owner = nullptr;

 private:
  uint64_t id_;
  const char* tag_;
  std::vector<std::string>* log_;
};

// Counts the interfaces handed back to it.
class Owner : public PluginBase {
 public:
  // Stores the pointer and deletes nothing, because the interfaces in these tests live on the
  // stack.
  void releaseInterface(PluginInterface* iface) override { released.push_back(iface); }
  std::vector<PluginInterface*> released;
};

TEST(PluginBaseInterfaces, LookupFindsNewestOfAnIdAndSkipsNull) {
  std::vector<std::string> log;
  // The third id is the first one cut to 32 bits: 0x1122334455 without its top byte 0x11 is
  // 0x22334455.
  LoggedInterface older(0x1122334455ull, "older", &log), newer(0x1122334455ull, "newer", &log),
      low(0x22334455ull, "low", &log);
  PluginBase p;
  EXPECT_EQ(p.newInterface(0x1122334455ull), nullptr);
  EXPECT_TRUE(p.addInterface(&older, 0));
  EXPECT_TRUE(p.addInterface(nullptr, 1));  // accepted, never found
  EXPECT_TRUE(p.addInterface(&newer, 0));
  EXPECT_TRUE(p.addInterface(&low, 0));
  EXPECT_EQ(p.newInterface(0x1122334455ull), &newer);
  // All 64 bits count: the low 32 bits of the id alone are another interface.
  EXPECT_EQ(p.newInterface(0x22334455ull), &low);
  EXPECT_EQ(p.newInterface(0x33334455ull), nullptr);

  EXPECT_TRUE(p.removeInterface(&newer));
  EXPECT_EQ(p.newInterface(0x1122334455ull), &older);
  EXPECT_FALSE(p.removeInterface(&newer));  // no longer attached
  EXPECT_TRUE(p.removeInterface(nullptr));
  EXPECT_TRUE(log.empty());  // removal never releases
}

TEST(PluginBaseInterfaces, AttachedTwiceRemovedOnceIsStillFound) {
  std::vector<std::string> log;
  LoggedInterface i(7, "i", &log);
  PluginBase p;
  p.addInterface(&i, 0);
  // Each call adds an entry of its own, even for a pointer that is already attached, so it takes
  // two removals to make the interface disappear.
  p.addInterface(&i, 0);
  EXPECT_TRUE(p.removeInterface(&i));
  EXPECT_EQ(p.newInterface(7), &i);
  EXPECT_TRUE(p.removeInterface(&i));
  EXPECT_EQ(p.newInterface(7), nullptr);
}

TEST(PluginBaseInterfaces, DestructionReleasesFlaggedEntriesOldestFirst) {
  std::vector<std::string> log;
  LoggedInterface a(1, "a", &log), b(2, "b", &log), c(3, "c", &log), gone(4, "gone", &log);
  Owner owner;
  a.owner = c.owner = &owner;
  {
    PluginBase p;
    p.addInterface(&a, 1);
    p.addInterface(&gone, 1);
    p.addInterface(&b, 0);
    p.addInterface(&c, 1);
    p.removeInterface(&gone);  // detached entries are not touched later
  }
  // "b" is missing because it was attached with flag 0, "gone" because it was detached before p
  // was destroyed.
  EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(owner.released, (std::vector<PluginInterface*>{&a, &c}));
}

TEST(PluginBaseInterfaces, CopiesStartWithoutInterfaces) {
  std::vector<std::string> log;
  LoggedInterface a(1, "a", &log);
  PluginBase p;
  p.addInterface(&a, 1);
  {
    // The inner scope destroys the copy before the log is checked. Had the copy taken over the
    // flagged entry, its destructor would have logged "a".
    PluginBase copy(p);
    EXPECT_EQ(copy.newInterface(1), nullptr);
  }
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(p.newInterface(1), &a);
  // The entry has flag 1, so without this call p would release the interface when it is destroyed
  // at the end of the test.
  p.removeInterface(&a);
}

TEST(PluginBaseInterfaces, ReleaseHandsTheInterfaceToItsOwner) {
  std::vector<std::string> log;
  LoggedInterface mine(1, "mine", &log), orphan(2, "orphan", &log);
  Owner owner;
  mine.owner = &owner;
  mine.release();
  orphan.release();  // no owner: nothing to hand back
  EXPECT_EQ(owner.released, (std::vector<PluginInterface*>{&mine}));
  EXPECT_EQ(mine.getInterfaceName(), nullptr);
}

// A descriptor that counts the plugins it destroys.
class CountingDesc : public PluginDesc {
 public:
  // The id needs more than 32 bits, so a type id narrowed on its way through Plugin would not
  // compare equal below.
  uint64_t getPluginTypeID() override { return 0x123456789abcull; }
  Plugin* newPlugin(void*) override { return nullptr; }
  // Plugin::deleteThis ends up here when the plugin has a descriptor. The plugin must come from
  // new, as this deletes it.
  void deletePlugin(Plugin* p) override {
    deleted++;
    delete p;
  }
  const char* getPluginTypeName() override { return "Counting"; }
  int deleted = 0;
};

class DescribedPlugin : public Plugin {
 public:
  explicit DescribedPlugin(PluginDesc* d) : desc_(d) {}
  PluginDesc* getPluginDesc() override { return desc_; }

 private:
  PluginDesc* desc_;
};

TEST(PluginIdentity, TypeComesFromTheDescriptor) {
  Plugin bare;
  EXPECT_EQ(bare.id, 0u);
  EXPECT_EQ(bare.getPluginName(), nullptr);
  EXPECT_EQ(bare.getPluginDesc(), nullptr);
  EXPECT_EQ(bare.getPluginTypeID(), 0u);
  EXPECT_EQ(bare.getPluginTypeName(), nullptr);
  // The object is on the stack, so an attempt to delete it here would be an error.
  bare.deleteThis();  // no descriptor: nothing happens

  CountingDesc desc;
  auto* p = new DescribedPlugin(&desc);
  EXPECT_EQ(p->getPluginTypeID(), 0x123456789abcull);
  EXPECT_STREQ(p->getPluginTypeName(), "Counting");
  // The pointer is dangling after this call; only the descriptor's counter may be read.
  p->deleteThis();
  EXPECT_EQ(desc.deleted, 1);
}

TEST(PluginIdentity, NamesAreCopiedAndMayBeSetToThemselves) {
  Plugin p;
  char buffer[] = "Sphere01";
  p.setPluginName(buffer);
  buffer[0] = 'X';
  EXPECT_STREQ(p.getPluginName(), "Sphere01");
  // The argument points into the plugin's own name, so the setter must not free the old text
  // before it has copied the new one.
  p.setPluginName(p.getPluginName());
  EXPECT_STREQ(p.getPluginName(), "Sphere01");
  // An empty name is a name and reads back as "", while null removes the name.
  p.setPluginName("");
  EXPECT_STREQ(p.getPluginName(), "");
  p.setPluginName(nullptr);
  EXPECT_EQ(p.getPluginName(), nullptr);
}

}  // namespace
