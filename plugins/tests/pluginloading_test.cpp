// Loading the test plugin libraries: the messages reported, in order, the descriptors
// registered, and every failure a library can have.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/contract/pluginloading.h"
#include "plugins/tests/libs/testlib.h"
#include "plugins/tests/recordingcallback.h"

namespace {

using plugintest::debug;
using plugintest::error;
using plugintest::info;
using plugintest::Message;
using plugintest::RecordingCallback;
using plugintest::warning;
using testlib::DescCounters;

const std::string kRoot = TK_TEST_PLUGIN_DIR;
// Starts with a separator because a folder and a mask are joined by plain concatenation.
const char* const kMask = "/tesk_*.dll";

// Valid only for descriptors whose data is a DescCounters, as in the test libraries. The
// descriptor is dereferenced at once, so tests check it for null first.
DescCounters& counters(PluginDesc* d) { return *static_cast<DescCounters*>(d->getPluginDescData()); }

std::string windowsForm(std::string s) {
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

// The path loadLibrary builds for a match: the full folder in Windows form and the name.
std::string libPath(const std::string& folder, const std::string& file) {
  // Only the root is converted, so folder and file must be single names without slashes.
  return windowsForm(kRoot) + "\\" + folder + "\\" + file;
}

// The messages of loading one folder whose only library loads and attaches names.
std::vector<Message> loadedFolder(const std::string& folder, const std::string& file,
                                  const std::vector<Message>& perDescriptor) {
  // Messages about the search repeat the mask as the caller wrote it, with forward slashes;
  // messages about a found file use the Windows form built below.
  const std::string text = kRoot + "/" + folder + kMask;
  const std::string path = libPath(folder, file);
  // The first message comes from loadPlugins, the others from loadLibrary, which is why tests that
  // call loadLibrary directly do not expect the first.
  std::vector<Message> m = {info("Loading plugins from \"" + text + "\""), debug("loadLibrary(" + text + ")"),
                            debug("Loading plugin \"" + path + "\"")};
  m.insert(m.end(), perDescriptor.begin(), perDescriptor.end());
  m.push_back(debug("Plugin library \"" + path + "\" loaded"));
  // The summary counts libraries, not descriptors: "two" registers two descriptors and still
  // reports 1.
  m.push_back(info("1 plugin(s) loaded successfully"));
  return m;
}

std::vector<Message> concat(std::initializer_list<std::vector<Message>> parts) {
  std::vector<Message> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(PluginLoading, TwoFoldersTimesTwoMasksReportAndRegister) {
  DefaultPluginManager pm;
  RecordingCallback cb;
  // The first folder ends in a separator: joined with the mask it still gives one.
  const std::string folders = kRoot + "/two/;" + kRoot + "/repeat";
  // Folders form the outer loop and masks the inner one, so the order is two/tesk, two/nomatch,
  // repeat/tesk, repeat/nomatch. The value 7 reaches each attached descriptor.
  ASSERT_TRUE(TUtils::loadPlugins(&pm, folders.c_str(), "/tesk_*.dll;/nomatch_*.dll", 7, &cb));

  const std::string none1 = kRoot + "/two/nomatch_*.dll";
  const std::string none2 = kRoot + "/repeat/nomatch_*.dll";
  const std::vector<Message> expected = concat({
      loadedFolder("two", "tesk_two.dll", {debug("Found plugin \"TestAlpha\""), debug("Found plugin \"TestBeta\"")}),
      {info("Loading plugins from \"" + none1 + "\""), debug("loadLibrary(" + none1 + ")")},
      loadedFolder("repeat", "tesk_repeat.dll",
                   {warning("Duplicate plugin IDs: TestAlpha and RepeatAlpha"), debug("Found plugin \"RepeatOwn\"")}),
      {info("Loading plugins from \"" + none2 + "\""), debug("loadLibrary(" + none2 + ")"),
       info("Finished loading plugins.")},
  });
  EXPECT_EQ(cb.messages, expected);
  // There are four searches, but the two that match no file give neither a summary nor a flush.
  EXPECT_EQ(cb.flushes, 2);  // after each summary

  // The earlier descriptor keeps the id; the rejected one is neither attached nor registered.
  PluginDesc* alpha = pm.getPluginDesc("TestAlpha");
  ASSERT_NE(alpha, nullptr);
  // The braces make the argument a uint64_t, which picks the lookup by type id instead of the one
  // by name.
  EXPECT_EQ(pm.getPluginDesc(uint64_t{1001}), alpha);
  EXPECT_EQ(pm.getPluginDesc("RepeatAlpha"), nullptr);
  EXPECT_EQ(counters(alpha).attaches, 1);
  EXPECT_EQ(counters(alpha).lastAttachValue, 7);
  ASSERT_NE(pm.getPluginDesc("TestBeta"), nullptr);
  EXPECT_EQ(pm.getPluginDesc("TestBeta")->getPluginTypeID(), 1002u);
  ASSERT_NE(pm.getPluginDesc("RepeatOwn"), nullptr);
  EXPECT_EQ(pm.getPluginDesc(uint64_t{3002}), pm.getPluginDesc("RepeatOwn"));
  // A null callback just counts. The three are the system library, "two" and "repeat".
  EXPECT_EQ(pm.enumLibraries(nullptr), 3);
  // TestAlpha, TestBeta, RepeatAlpha and RepeatOwn. Listing goes through the libraries' own
  // descriptors, so it differs from what the lookups find.
  EXPECT_EQ(pm.enumPluginDescs(nullptr), 4);  // the rejected descriptor is still listed

  // Libraries are enumerated newest first, the system library last.
  struct Names : EnumPluginLibCallback {
    int process(PluginLibDesc* lib) override {
      names.push_back(lib->getName());
      // With 1 as the result the enumeration goes on to the next library.
      return 1;
    }
    std::vector<std::string> names;
  } names;
  pm.enumLibraries(&names);
  EXPECT_EQ(names.names, (std::vector<std::string>{"repeat", "two", "SystemLib"}));

  // Plugins of a library type are made through its descriptor.
  Plugin* p = pm.newPlugin("TestAlpha", nullptr, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->getPluginTypeName(), "TestAlpha");
  EXPECT_EQ(counters(alpha).created, 1);
  // The plugin goes back to the descriptor that made it, so its deleted counter rises to match
  // created.
  pm.deleteAllPlugins();
  EXPECT_EQ(counters(alpha).deleted, 1);
}

// Each case loads one folder into a fresh manager and compares the full message list. A library
// that fails adds no record, while one with rejected descriptors still counts as loaded.
TEST(PluginLoading, EachBrokenLibraryIsReportedAndSkipped) {
  struct Case {
    const char* folder;
    std::vector<Message> middle;  // after "Loading plugin", before the summary
    // The number in the summary message.
    int loaded;
    // Library records afterwards, including the system library: 1 means nothing was added, 2 means
    // the library was kept.
    int records;
  } cases[] = {
      {"noentry",
       {error("Error getting library description \"" + libPath("noentry", "tesk_noentry.dll") + "\"")},
       0,
       1},
      {"nulldesc", {error("Error loading plugin library \"" + libPath("nulldesc", "tesk_nulldesc.dll") + "\"")}, 0, 1},
      {"throws", {error("Error loading plugin library \"" + libPath("throws", "tesk_throws.dll") + "\"")}, 0, 1},
      {"throwattach",
       {debug("Found plugin \"ThrowAttachFirst\""), debug("Found plugin \"ThrowAttachSecond\""),
        error("Error loading plugin library \"" + libPath("throwattach", "tesk_throwattach.dll") + "\"")},
       0,
       1},
      {"sameid",
       {warning("Duplicate plugin IDs: SameIdSecond and SameIdFirst"),
        warning("Duplicate plugin IDs: SameIdFirst and SameIdSecond"),
        debug("Plugin library \"" + libPath("sameid", "tesk_sameid.dll") + "\" loaded")},
       1,
       2},
      {"samename",
       {debug("Found plugin \"SharedName\""), debug("Found plugin \"SharedName\""),
        debug("Plugin library \"" + libPath("samename", "tesk_samename.dll") + "\" loaded")},
       1,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    // A new manager for each case keeps ids and records of one library from affecting the next.
    DefaultPluginManager pm;
    RecordingCallback cb;
    const std::string folder = kRoot + "/" + c.folder;
    const std::string text = folder + kMask;
    // The result stays true even for a broken library, because loadLibrary reports these failures
    // itself. It is false when an exception leaves loadLibrary, as a later test shows.
    EXPECT_TRUE(TUtils::loadPlugins(&pm, folder.c_str(), kMask, 0, &cb));
    std::vector<Message> expected = {
        info("Loading plugins from \"" + text + "\""), debug("loadLibrary(" + text + ")"),
        debug("Loading plugin \"" + libPath(c.folder, std::string("tesk_") + c.folder + ".dll") + "\"")};
    expected.insert(expected.end(), c.middle.begin(), c.middle.end());
    expected.push_back(info(std::to_string(c.loaded) + " plugin(s) loaded successfully"));
    expected.push_back(info("Finished loading plugins."));
    EXPECT_EQ(cb.messages, expected);
    EXPECT_EQ(pm.enumLibraries(nullptr), c.records);
  }
}

TEST(PluginLoading, WhatStaysRegisteredAfterAFailureOrADuplicate) {
  {
    // A library that fails while its descriptors are attached keeps what it attached before.
    DefaultPluginManager pm;
    // Such a module stays loaded, so its descriptors may have been attached by earlier loads.
    EXPECT_EQ(pm.loadLibrary((kRoot + "/throwattach" + kMask).c_str(), 4242, nullptr), nullptr);
    // Found by name although its library failed and has no record, since attaching the second
    // descriptor failed after the first was registered.
    PluginDesc* first = pm.getPluginDesc("ThrowAttachFirst");
    ASSERT_NE(first, nullptr);
    // The unusual value shows that this load did the attaching. A count would not do, as earlier
    // loads of the same module may have raised it.
    EXPECT_EQ(counters(first).lastAttachValue, 4242);
    EXPECT_EQ(pm.getPluginDesc("ThrowAttachSecond"), nullptr);
    // Only the system library is listed.
    EXPECT_EQ(pm.enumLibraries(nullptr), 1);
  }
  {
    // Both descriptors of one id are rejected; same names with different ids are both kept.
    DefaultPluginManager pm;
    EXPECT_NE(pm.loadLibrary((kRoot + "/sameid" + kMask).c_str(), 0, nullptr), nullptr);
    EXPECT_NE(pm.loadLibrary((kRoot + "/samename" + kMask).c_str(), 0, nullptr), nullptr);
    // 2001 is the id both descriptors claim. Neither wins, so the lookup by id finds nothing, and
    // neither does the one by name.
    EXPECT_EQ(pm.getPluginDesc(uint64_t{2001}), nullptr);
    EXPECT_EQ(pm.getPluginDesc("SameIdFirst"), nullptr);
    PluginDesc* shared = pm.getPluginDesc("SharedName");
    ASSERT_NE(shared, nullptr);
    // A lookup by a shared name gives the descriptor with id 4001. The other one, 4002, is reached
    // by its id.
    EXPECT_EQ(shared->getPluginTypeID(), 4001u);
    ASSERT_NE(pm.getPluginDesc(uint64_t{4002}), nullptr);
    EXPECT_EQ(counters(pm.getPluginDesc(uint64_t{4002})).attaches, 1);
    // Two rejected descriptors from "sameid" and two accepted ones from "samename".
    EXPECT_EQ(pm.enumPluginDescs(nullptr), 4);
  }
}

TEST(PluginLoading, AFileThatIsNoLibraryFailsAndTheNextOneLoads) {
  DefaultPluginManager pm;
  RecordingCallback cb;
  const std::string text = kRoot + "/bad" + kMask;
  // One failed file does not make the result null: the library that did load is returned.
  PluginLibDesc* last = pm.loadLibrary(text.c_str(), 0, &cb);
  ASSERT_NE(last, nullptr);
  EXPECT_STREQ(last->getName(), "gamma");

  // The folder lists the two files in the file system's order.
  ASSERT_EQ(cb.messages.size(), 7u) << testing::PrintToString(cb.messages);
  EXPECT_EQ(cb.messages.front(), debug("loadLibrary(" + text + ")"));
  EXPECT_EQ(cb.messages.back(), info("1 plugin(s) loaded successfully"));
  const std::string bad = libPath("bad", "tesk_bad.dll");
  const std::string good = libPath("bad", "tesk_gamma.dll");
  // If the bad file comes first it takes messages 1 and 2 and the good one 3 to 5; otherwise the
  // good one takes 1 to 3 and the bad one 4 and 5.
  const bool badFirst = cb.messages[1] == debug("Loading plugin \"" + bad + "\"");
  const size_t badAt = badFirst ? 1 : 4;
  const size_t goodAt = badFirst ? 3 : 1;
  EXPECT_EQ(cb.messages[badAt], debug("Loading plugin \"" + bad + "\""));
  const Message& failure = cb.messages[badAt + 1];
  EXPECT_EQ(failure.level, TUtils::kLevelError);
  // The system's own wording follows this prefix and is left out of the comparison.
  const std::string prefix = "Error loading plugin library \"" + bad + "\": LoadLibrary failed (193): ";
  EXPECT_EQ(failure.text.compare(0, prefix.size(), prefix), 0) << failure.text;
  EXPECT_EQ(cb.messages[goodAt], debug("Loading plugin \"" + good + "\""));
  EXPECT_EQ(cb.messages[goodAt + 1], debug("Found plugin \"TestGamma\""));
  EXPECT_EQ(cb.messages[goodAt + 2], debug("Plugin library \"" + good + "\" loaded"));
  // The system library and "gamma"; the bad file leaves no record.
  EXPECT_EQ(pm.enumLibraries(nullptr), 2);
}

TEST(PluginLoading, MaskWithoutMatchesOnlySaysItStarted) {
  DefaultPluginManager pm;
  RecordingCallback cb;
  const std::string none = kRoot + "/two/nothing_*.dll";
  // Without a match there is no summary, not even one with 0, and nothing is flushed. A summary
  // with 0 means that files matched but none loaded.
  EXPECT_EQ(pm.loadLibrary(none.c_str(), 0, &cb), nullptr);
  EXPECT_EQ(cb.messages, (std::vector<Message>{debug("loadLibrary(" + none + ")")}));
  EXPECT_EQ(cb.flushes, 0);
  // A missing folder, too.
  cb.messages.clear();
  const std::string missing = kRoot + "/no_such_folder/tesk_*.dll";
  EXPECT_EQ(pm.loadLibrary(missing.c_str(), 0, &cb), nullptr);
  EXPECT_EQ(cb.messages, (std::vector<Message>{debug("loadLibrary(" + missing + ")")}));
  // A null mask or file name gives a null result, not a crash.
  EXPECT_EQ(pm.loadLibrary(nullptr, 0, &cb), nullptr);
  EXPECT_EQ(pm.loadPlugin(nullptr, 0, &cb), nullptr);
  // Without a callback nothing is reported, and loading works the same.
  EXPECT_NE(pm.loadLibrary((kRoot + "/two" + kMask).c_str(), 0, nullptr), nullptr);
  EXPECT_NE(pm.getPluginDesc("TestAlpha"), nullptr);
}

TEST(PluginLoading, AMatchWhosePathDoesNotFitIsNotLoaded) {
  // A folder whose path leaves room for the mask but not for a long file name.
  std::string folder = testing::TempDir() + "tk_longpath_XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs the string's writable buffer, and
  // folder then holds the real name.
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  // Kept because folder grows below, and the cleanup has to start from the topmost directory.
  const std::string top = folder;
  // Adds levels with names of at most 60 characters until the path has 480 or 481. From 447, for
  // example, 33 are left, so a slash and 33 letters give 481. With the 11 characters of the mask
  // that is 492.
  while (folder.size() < 480) {
    folder += "/" + std::string(std::min<size_t>(60, 480 - folder.size()), 'd');
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0) << folder;
  }
  const std::string source = kRoot + "/bad/tesk_gamma.dll";
  auto copy = [&](const std::string& name) {
    std::ifstream in(source, std::ios::binary);
    std::ofstream(folder + "/" + name, std::ios::binary) << in.rdbuf();
  };
  // 5 + 40 + 4 = 49 characters. With a folder of 480 and one separator the path has 530, above the
  // 511 checked below.
  const std::string tooLong = "tesk_" + std::string(40, 'x') + ".dll";
  copy(tooLong);
  ASSERT_GT(folder.size() + 1 + tooLong.size(), 511u);
  DefaultPluginManager pm;
  RecordingCallback cb;
  // The file matches the mask, so a summary appears, but it counts 0 and no descriptor is
  // registered.
  EXPECT_EQ(pm.loadLibrary((folder + kMask).c_str(), 0, &cb), nullptr);
  EXPECT_EQ(cb.messages.back(), info("0 plugin(s) loaded successfully"));
  EXPECT_EQ(pm.getPluginDesc("TestGamma"), nullptr);

  // The same library under a name that fits loads.
  const std::string fits = "tesk_g.dll";
  copy(fits);
  // The name has 10 characters, so even a folder of 481 gives 492. This differs from the first
  // attempt only in the length of the name.
  ASSERT_LE(folder.size() + 1 + fits.size(), 511u);
  EXPECT_NE(pm.loadLibrary((folder + kMask).c_str(), 0, &cb), nullptr);
  // The long name is still in the folder and matches again, yet it adds nothing to the count.
  EXPECT_EQ(cb.messages.back(), info("1 plugin(s) loaded successfully"));
  EXPECT_NE(pm.getPluginDesc("TestGamma"), nullptr);
  // Frees the library before its file is deleted from under it.
  EXPECT_TRUE(pm.unloadAllLibraries(0));
  std::filesystem::remove_all(top);
}

TEST(PluginLoading, LoadLibReportsTheSystemError) {
  TUtils::ErrorCode err;
  EXPECT_EQ(loadLib((kRoot + "/no_such_file.dll").c_str(), &err), nullptr);
  ASSERT_TRUE(err.error());
  EXPECT_STREQ(err.head()->name, "loadLib");
  // 126 is the Windows code for a module that was not found; 193, below, is the one for a file
  // that is not a valid executable image.
  EXPECT_EQ(err.getErrorCode(), 126);
  EXPECT_STREQ(err.head()->message, "LoadLibrary failed (126): The specified module could not be found.\r\n");

  TUtils::ErrorCode bad;
  EXPECT_EQ(loadLib((kRoot + "/bad/tesk_bad.dll").c_str(), &bad), nullptr);
  EXPECT_EQ(bad.getErrorCode(), 193);
  // 26 is the length of the prefix, so the system's text after it is not compared.
  EXPECT_EQ(std::strncmp(bad.head()->message, "LoadLibrary failed (193): ", 26), 0) << bad.head()->message;

  TUtils::ErrorCode fine;
  HMODULE m = loadLib((kRoot + "/two/tesk_two.dll").c_str(), &fine);
  ASSERT_NE(m, nullptr);
  EXPECT_FALSE(fine.error());
  EXPECT_NE(GetProcAddress(m, "getLibDesc"), nullptr);
  // Balances the loadLib call above, as no manager owns this handle.
  EXPECT_TRUE(FreeLibrary(m));
}

// Plays the manager for loadPlugins: records the texts it is given, and throws for some.
class TextRecorder : public DefaultPluginManager {
 public:
  // Records the mask before it may throw, so a failing call is in texts too. Other masks go on to
  // the real loader, which finds nothing for the made-up folders.
  PluginLibDesc* loadLibrary(const char* fileMask, int64_t value, TUtils::ProgressCallback* cb) override {
    texts.push_back(fileMask);
    if (std::strstr(fileMask, "explode")) throw TUtils::ExceptionMsg("cannot load %s", fileMask);
    return DefaultPluginManager::loadLibrary(fileMask, value, cb);
  }
  std::vector<std::string> texts;
};

// Blanks before a folder are dropped, and a run of separators shrinks to its last one:
// "dir//sub\\" with "/m" gives "dir/sub/m". Two equal separators at the very start stay, as they
// mark a network share, so "//host//x/" becomes "//host/x/". An empty folder or mask list gives no
// text at all.
TEST(PluginLoadingLists, FolderAndMaskTextsInOrder) {
  struct Case {
    const char* folders;
    const char* masks;
    std::vector<std::string> texts;
  } cases[] = {
      {"A1;B2", "/m1;/m2", {"A1/m1", "A1/m2", "B2/m1", "B2/m2"}},
      {" \t  lead", "/m", {"lead/m"}},
      {"\\\\server\\share\\\\plugins", "\\tesk_*.dll", {"\\\\server\\share\\plugins\\tesk_*.dll"}},
      {"//host//x/", "/tesk_*.dll", {"//host/x/tesk_*.dll"}},
      {"\\/mixed", "/m", {"/mixed/m"}},  // two different separators are no share prefix
      {"dir//sub\\\\", "/m", {"dir/sub/m"}},
      {"", "/m", {}},
      {"A1", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folders);
    TextRecorder pm;
    RecordingCallback cb;
    EXPECT_TRUE(TUtils::loadPlugins(&pm, c.folders, c.masks, 0, &cb));
    EXPECT_EQ(pm.texts, c.texts);
    // The real loader adds its own messages to the same callback, so the ones from loadPlugins are
    // picked out by their opening words.
    std::vector<Message> reported;
    for (const Message& m : cb.messages)
      if (m.text.rfind("Loading plugins from", 0) == 0) reported.push_back(m);
    // An assertion, because the loop below indexes both lists with one counter.
    ASSERT_EQ(reported.size(), c.texts.size());
    for (size_t i = 0; i < c.texts.size(); i++)
      EXPECT_EQ(reported[i], info("Loading plugins from \"" + c.texts[i] + "\""));
    EXPECT_EQ(cb.messages.back(), info("Finished loading plugins."));
  }
  // Empty lists report only the end.
  TextRecorder pm;
  RecordingCallback cb;
  EXPECT_TRUE(TUtils::loadPlugins(&pm, "", "", 0, &cb));
  EXPECT_TRUE(TUtils::loadPlugins(&pm, nullptr, nullptr, 0, &cb));
  // The callback was used for both calls, hence the message appears twice.
  EXPECT_EQ(cb.messages, (std::vector<Message>{info("Finished loading plugins."), info("Finished loading plugins.")}));
  // A null manager together with a null callback is accepted and counts as success.
  EXPECT_TRUE(TUtils::loadPlugins(nullptr, "A1", "/m", 0, nullptr));
}

TEST(PluginLoadingLists, AnExceptionFromOneLoadDoesNotStopTheOthers) {
  TextRecorder pm;
  RecordingCallback cb;
  const std::string folders = "explode;" + kRoot + "/two";
  // False because one load threw, although the second folder loads normally.
  EXPECT_FALSE(TUtils::loadPlugins(&pm, folders.c_str(), kMask, 0, &cb));
  ASSERT_GE(cb.messages.size(), 3u);
  EXPECT_EQ(cb.messages[0], info("Loading plugins from \"explode/tesk_*.dll\""));
  // The report is a fixed text; the message carried by the exception is not in it.
  EXPECT_EQ(cb.messages[1], error("Fatal error loading plugins."));
  EXPECT_EQ(cb.messages[2], info("Loading plugins from \"" + kRoot + "/two/tesk_*.dll\""));
  // The closing message appears even after a failed load.
  EXPECT_EQ(cb.messages.back(), info("Finished loading plugins."));
  EXPECT_NE(pm.getPluginDesc("TestAlpha"), nullptr);
}

TEST(PluginLoadedLibraries, FileNamesProcAddressesAndUnloading) {
  DefaultPluginManager pm;
  ASSERT_NE(pm.loadLibrary((kRoot + "/two" + kMask).c_str(), 3, nullptr), nullptr);
  ASSERT_NE(pm.loadLibrary((kRoot + "/repeat" + kMask).c_str(), 3, nullptr), nullptr);
  const std::string twoPath = libPath("two", "tesk_two.dll");

  // Holding a load of our own keeps the library mapped after the manager frees it, so that
  // its descriptors can still be asked what happened to them.
  HMODULE keep = LoadLibraryA(twoPath.c_str());
  ASSERT_NE(keep, nullptr);

  // getPluginFileName works from a plugin, so one is made from a library type; its file is the
  // library that holds its descriptor.
  Plugin* p = pm.newPlugin("TestBeta", nullptr, 0);
  ASSERT_NE(p, nullptr);
  char buf[600];
  ASSERT_TRUE(pm.getPluginFileName(p, buf, sizeof buf));
  EXPECT_EQ(buf, twoPath);
  // Eight bytes hold seven characters and the terminator, so a path that is too long is cut and
  // the call still succeeds.
  char small[8] = "xxxxxxx";
  ASSERT_TRUE(pm.getPluginFileName(p, small, sizeof small));
  EXPECT_EQ(std::string(small), twoPath.substr(0, 7));
  char untouched[4] = "abc";
  // With size 0 not even a terminator is written, yet the result is true.
  EXPECT_TRUE(pm.getPluginFileName(p, untouched, 0));
  EXPECT_STREQ(untouched, "abc");

  // Exports by library file name, compared exactly.
  auto entry =
      reinterpret_cast<GetLibDescFunc>(reinterpret_cast<void*>(pm.getLibraryProcAddress("tesk_two.dll", "getLibDesc")));
  ASSERT_NE(entry, nullptr);
  // The pointer comes from the library's own export and serves below as the key for unloading it.
  PluginLibDesc* two = entry();
  EXPECT_STREQ(two->getName(), "two");
  // Letter case matters here, unlike in Windows file names, and the extension belongs to the name,
  // as the next check shows.
  EXPECT_EQ(pm.getLibraryProcAddress("TESK_TWO.dll", "getLibDesc"), nullptr);
  EXPECT_EQ(pm.getLibraryProcAddress("tesk_two", "getLibDesc"), nullptr);
  EXPECT_EQ(pm.getLibraryProcAddress("tesk_two.dll", "noSuchExport"), nullptr);
  EXPECT_EQ(pm.getLibraryProcAddress("", "getLibDesc"), nullptr);
  EXPECT_EQ(pm.getLibraryProcAddress(nullptr, "getLibDesc"), nullptr);
  EXPECT_EQ(pm.getLibraryProcAddress("tesk_two.dll", nullptr), nullptr);

  // The plugin must go before its library is unloaded, since the descriptor that deletes it
  // belongs to that library.
  pm.deletePlugin(p);
  PluginDesc* alpha = pm.getPluginDesc("TestAlpha");
  ASSERT_NE(alpha, nullptr);
  EXPECT_TRUE(pm.unloadLibrary(two, 9));
  // Reading alpha is valid here only because keep still holds the module in memory.
  EXPECT_EQ(counters(alpha).detaches, 1);
  EXPECT_EQ(counters(alpha).lastDetachValue, 9);
  EXPECT_EQ(pm.getPluginDesc("TestAlpha"), nullptr);
  EXPECT_EQ(pm.getPluginDesc(uint64_t{1001}), nullptr);
  EXPECT_EQ(pm.getPluginDesc("TestBeta"), nullptr);
  // The system library and "repeat" remain.
  EXPECT_EQ(pm.enumLibraries(nullptr), 2);
  // A library that is no longer registered is refused, so a second call cannot detach its
  // descriptors twice.
  EXPECT_FALSE(pm.unloadLibrary(two, 9));
  EXPECT_EQ(pm.getLibraryProcAddress("tesk_two.dll", "getLibDesc"), nullptr);
  // The manager's load has been given back, and the one made through LoadLibraryA is the last.
  EXPECT_EQ(win32::moduleLoadCount(keep), 1);  // only ours is left
  // From here alpha and two must not be used, as the library may leave memory.
  EXPECT_TRUE(FreeLibrary(keep));

  EXPECT_TRUE(pm.unloadAllLibraries(0));
  // The system library survives unloadAllLibraries, and it lists no descriptors.
  EXPECT_EQ(pm.enumLibraries(nullptr), 1);
  EXPECT_EQ(pm.enumPluginDescs(nullptr), 0);
}

// "repeat" carries RepeatAlpha with the id 1001 of TestAlpha. Unloading must take out the entry of
// the descriptor itself: removing by id alone would lose TestAlpha, which still belongs to a
// loaded library.
TEST(PluginLoadedLibraries, UnloadingARejectedDuplicateKeepsTheOriginal) {
  DefaultPluginManager pm;
  ASSERT_NE(pm.loadLibrary((kRoot + "/two" + kMask).c_str(), 0, nullptr), nullptr);
  PluginLibDesc* repeat = pm.loadLibrary((kRoot + "/repeat" + kMask).c_str(), 0, nullptr);
  ASSERT_NE(repeat, nullptr);
  PluginDesc* alpha = pm.getPluginDesc(uint64_t{1001});
  ASSERT_NE(alpha, nullptr);
  EXPECT_TRUE(pm.unloadLibrary(repeat, 0));
  EXPECT_EQ(pm.getPluginDesc(uint64_t{1001}), alpha);
  EXPECT_EQ(pm.getPluginDesc("TestAlpha"), alpha);
  // The descriptor that was accepted from "repeat" does go with its library.
  EXPECT_EQ(pm.getPluginDesc("RepeatOwn"), nullptr);
}

}  // namespace
