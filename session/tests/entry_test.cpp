// The plug-in's entry points, class descriptor, string table, frame-buffer options and the
// material-compatibility test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "export/materials/alsurfacemtls.h"
#include "export/materials/brdfdispatch.h"
#include "export/materials/carpaintmtl.h"
#include "export/materials/hairmtl.h"
#include "export/materials/sssmtls.h"
#include "export/scene/light_transform.h"
#include "export/scene/node_export.h"
#include "export/textures/bitmaptex.h"
#include "export/textures/texexport.h"
#include "platform/core/coreinit.h"
#include "platform/maxsdk/bitmaptex.h"
#include "platform/maxsdk/describedmaps.h"
#include "platform/maxsdk/hostmtl.h"
#include "platform/prodrender/rollupseparator.h"
#include "plugins/wrapperlist.h"
#include "session/pluginentry.h"
#include "session/tests/teskjxtest.h"
#include "session/translators.h"

namespace {

// Starts each case with the library not initialised and leaves it so.
class EntryLifecycleTest : public ::testing::Test {
 protected:
  // Reason 1 is DLL_PROCESS_ATTACH, and the fixture's own address serves as a module handle that
  // is sure not to be null. The shutdown after it undoes an initialisation an earlier case may
  // have left. If the flag is still set then, the fatal assertion keeps the case body from
  // running.
  void SetUp() override {
    teskjx::DllMain(reinterpret_cast<HINSTANCE>(this), 1, nullptr);
    teskjx::LibShutdown();
    ASSERT_EQ(libInitialized, 0);
  }
  // The failure switch is process-wide and is cleared here, so a case that ends early cannot make
  // a later initialisation fail.
  void TearDown() override {
    failRollupSeparator(0);
    teskjx::LibShutdown();
  }
};

// The counters belong to the whole process, so every check is relative to the values read before
// the first call, not to zero.
TEST_F(EntryLifecycleTest, ClassesAppearOnlyBetweenInitializeAndShutdown) {
  const int coreStarts = TUtils::teskInitCount();
  const int separatorUsers = rollupSeparatorUsers(hInstance);
  EXPECT_EQ(teskjx::LibNumberClasses(), 0);
  EXPECT_EQ(teskjx::LibInitialize(), TRUE);
  EXPECT_EQ(teskjx::LibNumberClasses(), 2);
  EXPECT_EQ(TUtils::teskInitCount(), coreStarts + 1);
  EXPECT_EQ(rollupSeparatorUsers(hInstance), separatorUsers + 1);
  // A second initialisation starts nothing again.
  EXPECT_EQ(teskjx::LibInitialize(), TRUE);
  EXPECT_EQ(TUtils::teskInitCount(), coreStarts + 1);
  EXPECT_EQ(rollupSeparatorUsers(hInstance), separatorUsers + 1);
  // One shutdown is enough after two initialisations: the second one added no count that would
  // have to be paid back.
  EXPECT_EQ(teskjx::LibShutdown(), TRUE);
  EXPECT_EQ(teskjx::LibNumberClasses(), 0);
  EXPECT_EQ(TUtils::teskInitCount(), coreStarts);
  EXPECT_EQ(rollupSeparatorUsers(hInstance), separatorUsers);
}

// The failure is not visible in the return value: LibInitialize answers TRUE and the host merely
// finds zero classes. The core's count must be back at its old value, or the successful retry
// would leave it one too high.
TEST_F(EntryLifecycleTest, FailedInitializationShowsNoClassesAndUndoesTheCoreStart) {
  const int coreStarts = TUtils::teskInitCount();
  // The argument makes a single attempt fail: the second LibInitialize below succeeds without the
  // switch being cleared in between.
  failRollupSeparator(1);
  EXPECT_EQ(teskjx::LibInitialize(), TRUE);
  EXPECT_EQ(teskjx::LibNumberClasses(), 0);
  EXPECT_EQ(TUtils::teskInitCount(), coreStarts);
  // The next attempt succeeds and starts the core once.
  EXPECT_EQ(teskjx::LibInitialize(), TRUE);
  EXPECT_EQ(teskjx::LibNumberClasses(), 2);
  EXPECT_EQ(TUtils::teskInitCount(), coreStarts + 1);
}

// The plug-in's start runs every row of the translator table: the hooks and dispatch rows
// that the rows fill, emptied first, are filled again, and a second run changes nothing.
TEST_F(EntryLifecycleTest, TheStartInstallsTheTranslatorTable) {
  // Non-fatal checks let one run report every incomplete row. The label may itself be null, hence
  // the empty text in its place.
  for (const teskjx::TranslatorInstall& row : teskjx::translatorTable()) {
    EXPECT_NE(row.subsystem, nullptr);
    EXPECT_NE(row.what, nullptr);
    EXPECT_NE(row.install, nullptr) << (row.what ? row.what : "");
  }
  // Lookup keys for the map translators. The same list drives both the emptying and the check
  // afterwards, so a class added here is covered by both.
  const Class_ID mapClasses[] = {BMTEX_CLASS_ID,        SIZED_BITMAP_CLASS_ID, NORMAL_BUMP_CLASS_ID,
                                 CAMERA_MAP_CLASS_ID,   TK_MULTI_TEX_CLASS_ID, TK_TRIPLANAR_CLASS_ID,
                                 TK_HAIR_INFO_CLASS_ID, TK_COMP_TEX_CLASS_ID};
  const Class_ID materialClasses[] = {MtlClassIDs::teskMaterial(),
                                      STD_MTL_CLASS_ID,
                                      STD2_MTL_CLASS_ID,
                                      MtlClassIDs::hairMaterial(),
                                      MtlClassIDs::carPaintMaterial(),
                                      MtlClassIDs::flakesMaterial(),
                                      MtlClassIDs::stochasticFlakesMaterial(),
                                      MtlClassIDs::alSurfaceMaterial(),
                                      MtlClassIDs::pointParticleMaterial(),
                                      MtlClassIDs::scannedMaterial(),
                                      MtlClassIDs::fastSSSMaterial(),
                                      MtlClassIDs::skinMaterial()};
  // The hooks and dispatch rows are globals that an earlier case may have filled. Without this
  // emptying the checks below would pass even if the start installed nothing.
  NodeTranslators::material = nullptr;
  LightTranslators::texmap = nullptr;
  for (const Class_ID& cid : mapClasses) registerTexmapTranslator(cid, nullptr);
  for (const Class_ID& cid : materialClasses) registerBrdfTranslator(cid, BrdfTranslatorFn(nullptr));

  EXPECT_EQ(teskjx::LibInitialize(), TRUE);
  EXPECT_NE(NodeTranslators::material, nullptr);
  EXPECT_NE(LightTranslators::texmap, nullptr);
  // The first half of the class ID is added to the message, since the loop variable alone would
  // not tell which class lacks its translator.
  for (const Class_ID& cid : mapClasses) EXPECT_NE(findTexmapTranslator(cid), nullptr) << cid.PartA();
  for (const Class_ID& cid : materialClasses) EXPECT_NE(findBrdfTranslator(cid), nullptr) << cid.PartA();

  // Kept from the first run, so that the second run is compared by address and not merely for
  // being non-null.
  const NodeMaterialExportFn material = NodeTranslators::material;
  const TexmapTranslatorFn bitmap = findTexmapTranslator(BMTEX_CLASS_ID);
  // Called directly, because LibInitialize does not start things again while the library is
  // initialised and so would not prove that the table ran twice.
  teskjx::installTranslators();
  EXPECT_EQ(NodeTranslators::material, material);
  EXPECT_EQ(findTexmapTranslator(BMTEX_CLASS_ID), bitmap);
}

// LibInitialize is not called here: descriptors are handed out by index even while
// LibNumberClasses still reports 0.
TEST_F(EntryLifecycleTest, ClassDescriptorsByIndex) {
  EXPECT_EQ(teskjx::LibVersion(), 0x3A982800u);
  ClassDesc* renderer = teskjx::LibClassDesc(0);
  ASSERT_NE(renderer, nullptr);
  EXPECT_EQ(renderer->IsPublic(), 1);
  EXPECT_EQ(MSTR(renderer->ClassName()).ToUTF8(), "Tesk Jx 3.60.03");
  EXPECT_EQ(renderer->SuperClassID(), 0xF00u);
  EXPECT_EQ(renderer->ClassID(), Class_ID(0x698a4b98, 0x4edd05f5));
  EXPECT_EQ(MSTR(renderer->Category()).ToUTF8(), "Tesk");
  EXPECT_EQ(MSTR(renderer->InternalName()).ToUTF8(), "TeskJx");
  EXPECT_EQ(renderer->NumActionTables(), 1);
  EXPECT_EQ(renderer->HInstance(), hInstance);
  ClassDesc* list = teskjx::LibClassDesc(1);
  ASSERT_NE(list, nullptr);
  // Compared by address: index 1 must give the very descriptor object the accessor returns, not an
  // equal one.
  EXPECT_EQ(list, getTeskJxWrapperListClassDesc());
  EXPECT_EQ(list->SuperClassID(), 512u);
  EXPECT_EQ(list->ClassID(), Class_ID(0x031c3df9, 0x31f14790));
  // The valid indices are 0 and 1. One past the end and a negative index both give null and must
  // not reach outside the list.
  EXPECT_EQ(teskjx::LibClassDesc(2), nullptr);
  EXPECT_EQ(teskjx::LibClassDesc(-1), nullptr);
  // The compatibility test is a static interface of the descriptor.
  FPInterface* fp = renderer->GetInterface(IMTLRENDER_COMPATIBILITY_RENDERER_INTERFACEID);
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(fp->GetDesc()->internal_name.ToUTF8(), "IMtlRender_Compability_Renderer");
  EXPECT_EQ(fp->GetDesc()->flags, 0);
  // The interface is found by its ID and publishes no functions in its description, so the test
  // itself is reached through the C++ type.
  EXPECT_TRUE(fp->GetDesc()->functions.empty());
}

TEST_F(EntryLifecycleTest, StringTableNeedsTheModuleHandle) {
  ASSERT_NE(teskjx::LibDescription(), nullptr);
  EXPECT_EQ(MSTR(teskjx::LibDescription()).ToUTF8(), "Tesk Jx");
  // An ID without a table entry gives null, not an empty text, so callers have to check before
  // building a string from it.
  EXPECT_EQ(getString(99999), nullptr);
  // One buffer: a later call overwrites the text of an earlier one.
  const MCHAR* first = getString(kStringLibDescription);
  // The addresses are compared, not the texts. A caller that needs two strings at once must copy
  // the first before asking for the second.
  EXPECT_EQ(first, teskjx::LibDescription());
  // The handle is a global, so it is put back below. The checks in between are non-fatal, which
  // guarantees that the restoring line is reached.
  HINSTANCE saved = hInstance;
  hInstance = nullptr;
  EXPECT_EQ(teskjx::LibDescription(), nullptr);
  EXPECT_EQ(getString(kStringLibDescription), nullptr);
  hInstance = saved;
}

// ---- Frame-buffer options ----

struct EnvCase {
  // Also becomes the suffix of the generated test name, so it must be unique within the suite and
  // contain only characters that are valid there.
  const char* name;
  std::vector<std::pair<const char*, const char*>> env;  // value null: unset
  // The words as the caller holds them before the call; unsigned, so that patterns with the top
  // bit set can be written directly.
  uint32_t start[3];
  uint32_t expected[3];
};

// Every variable a case sets has to be listed here, because only these are cleared. One left out
// would leak into the cases that follow.
const char* const kTfbVariables[] = {"TESK_TFB_LUT",  "TESK_TFB_PIXEL_ASPECT",  "TESK_TFB_SRGB",
                                     "TESK_TFB_OCIO", "TESK_TFB_ALWAYS_ON_TOP", "TESK_TFB_ICC"};

class TfbOptionsTest : public ::testing::TestWithParam<EnvCase> {
 protected:
  void TearDown() override {
    for (const char* v : kTfbVariables) unsetenv(v);
  }
};

TEST_P(TfbOptionsTest, WordsFromTheEnvironment) {
  const EnvCase& c = GetParam();
  // Cleared before as well as after, since the environment the tests are started from may already
  // define some of them.
  for (const char* v : kTfbVariables) unsetenv(v);
  for (const auto& [name, value] : c.env) setenv(name, value, 1);
  int words[3];
  // The options are passed as int, so the bit patterns are converted here and back for the
  // comparison: 0xFFFFFFFF goes in as -1 and is compared as 0xFFFFFFFF again.
  for (int i = 0; i < 3; ++i) words[i] = static_cast<int>(c.start[i]);
  myTFBNotify().getTFBOptions(words);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(static_cast<uint32_t>(words[i]), c.expected[i])
        << c.name << " word " << i << std::hex << " 0x" << static_cast<uint32_t>(words[i]);
}

// With nothing set, the words become 0x6, 0 and 0x1480. A LUT value of "1x" adds 0x10 to the first
// (0x16), "2" adds 0x20 (0x26), while "3" and the empty text add nothing. Starting from all ones,
// the first word ends as 0xFFFFFC06: the low ten bits are rewritten to 0x006 and the upper ones
// stay. The third keeps its top 18 bits and gets 0x1480 below them, giving 0xFFFFD480.
INSTANTIATE_TEST_SUITE_P(
    EntryTfb, TfbOptionsTest,
    ::testing::Values(EnvCase{"unset", {}, {0, 0, 0}, {0x6, 0, 0x1480}},
                      EnvCase{"lut1x", {{"TESK_TFB_LUT", "1x"}}, {0, 0, 0}, {0x16, 0, 0x1480}},
                      EnvCase{"lut2", {{"TESK_TFB_LUT", "2"}}, {0, 0, 0}, {0x26, 0, 0x1480}},
                      EnvCase{"lut3", {{"TESK_TFB_LUT", "3"}}, {0, 0, 0}, {0x6, 0, 0x1480}},
                      EnvCase{"lutEmpty", {{"TESK_TFB_LUT", ""}}, {0, 0, 0}, {0x6, 0, 0x1480}},
                      EnvCase{"all",
                              {{"TESK_TFB_LUT", "1"},
                               {"TESK_TFB_PIXEL_ASPECT", "2"},
                               {"TESK_TFB_SRGB", "2"},
                               {"TESK_TFB_OCIO", "1"},
                               {"TESK_TFB_ALWAYS_ON_TOP", "2"},
                               {"TESK_TFB_ICC", "1"}},
                              {0, 0, 0},
                              {0x96, 2, 0x1480 | 0x2 | 0x10 | 0x20}},
                      // Bits the record does not name keep the core's values; the named ones are rewritten.
                      EnvCase{"coreBitsKept", {}, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, {0xFFFFFC06, 0, 0xFFFFD480}},
                      EnvCase{"coreBitsWithSwitches",
                              {{"TESK_TFB_PIXEL_ASPECT", "1"}, {"TESK_TFB_ICC", "2"}},
                              {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
                              {0xFFFFFC46, 0, 0xFFFFD4C0}}),
    [](const ::testing::TestParamInfo<EnvCase>& info) { return std::string(info.param.name); });

// Only a leading '1' or '2' counts and the rest of the text is ignored, so "2abc" gives 2 but "x1"
// gives 0.
TEST(EntryTfbSwitch, FirstCharacterDecides) {
  const struct {
    const char* value;
    int expected;
  } cases[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"2abc", 2}, {"3", 0}, {"x1", 0}, {"", 0}, {nullptr, 0}};
  for (const auto& c : cases) {
    // A null value stands for an unset variable, which is a different state from an empty one,
    // though both must give 0.
    if (c.value)
      setenv("TESK_TFB_TEST_SWITCH", c.value, 1);
    else
      unsetenv("TESK_TFB_TEST_SWITCH");
    EXPECT_EQ(MyTFBNotify::getEnvSwitch("TESK_TFB_TEST_SWITCH"), c.expected) << (c.value ? c.value : "(unset)");
  }
  unsetenv("TESK_TFB_TEST_SWITCH");
}

// ---- Material compatibility ----

// A material or map class; with the material-side interface when asked.
class TestMtlClassDesc : public ClassDesc2 {
 public:
  TestMtlClassDesc(SClass_ID sid, Class_ID cid, bool withInterface) : sid_(sid), cid_(cid) {
    // The interface is tied to this descriptor through the pointer passed in. The body runs after
    // the IDs are set, so they are already valid if they are asked for.
    if (withInterface) face_ = std::make_unique<MtlSide>(this);
  }
  int IsPublic() override { return 1; }
  // Only the descriptor is examined in these cases, so no instance is ever needed.
  void* Create(BOOL) override { return nullptr; }
  const MCHAR* ClassName() override { return u"test"; }
  SClass_ID SuperClassID() override { return sid_; }
  Class_ID ClassID() override { return cid_; }
  const MCHAR* Category() override { return u""; }

 private:
  class MtlSide : public IMtlRender_Compatibility_MtlBase {
   public:
    explicit MtlSide(ClassDesc* cd)
        : IMtlRender_Compatibility_MtlBase(IMTLRENDER_COMPATIBILITY_MTLBASE_INTERFACEID,
                                           u"IMtlRender_Compatibility_MtlBase", 0, cd, 0) {}
    // Agrees with any renderer, yet an unlisted map carrying this interface is expected to be
    // refused. The cases thus show that this answer alone does not decide.
    bool IsCompatibleWithRenderer(ClassDesc&) override { return true; }
  };
  SClass_ID sid_;
  Class_ID cid_;
  // Null when the class was built without the interface; otherwise owned here and destroyed
  // together with the descriptor.
  std::unique_ptr<MtlSide> face_;
};

// Materials are accepted by class ID alone, and the interface does not help an unlisted one. Maps
// go the other way round: without the interface they pass unlisted, with it they must be listed.
// So map 0x12345, 0x678 is compatible without the interface and incompatible with it. The last row
// shows that a listed material ID does not count for a map.
TEST(EntryCompatibility, MaterialsAndMaps) {
  const struct {
    const char* what;
    SClass_ID sid;
    Class_ID cid;
    bool withInterface;
    bool compatible;
  } cases[] = {
      {"standard material", MATERIAL_CLASS_ID, Class_ID(2, 0), false, true},
      {"listed material", MATERIAL_CLASS_ID, Class_ID(0x6113692d, 0x4e1d1282), false, true},
      {"unlisted material", MATERIAL_CLASS_ID, Class_ID(1, 0), false, false},
      {"unlisted material with interface", MATERIAL_CLASS_ID, Class_ID(1, 0), true, false},
      {"map without interface", TEXMAP_CLASS_ID, Class_ID(0x12345, 0x678), false, true},
      {"listed map with interface", TEXMAP_CLASS_ID, Class_ID(0x48480b4e, 0x62ff5a90), true, true},
      {"last listed map", TEXMAP_CLASS_ID, Class_ID(0x255b6d8c, 0x327d6190), true, true},
      {"unlisted map with interface", TEXMAP_CLASS_ID, Class_ID(0x12345, 0x678), true, false},
      {"material id as map", TEXMAP_CLASS_ID, Class_ID(2, 0), true, false},
  };
  for (const auto& c : cases) {
    // A fresh descriptor for each row, so that no interface from the row before can influence the
    // answer.
    TestMtlClassDesc cd(c.sid, c.cid, c.withInterface);
    EXPECT_EQ(teskJxRenderClassDesc().IsCompatibleWithMtlBase(cd), c.compatible) << c.what;
  }
}

// ---- Through the host ----

using EntryHostTest = TeskJxHostTest;

TEST_F(EntryHostTest, HostRegistersBothClassesAndCreatesTheRenderer) {
  // Here the module is reached as the host loaded it, by its index in the DLL directory, and not
  // through direct calls to the entry points.
  const DllDesc& dll = TheDllDir()[ownIndex_];
  EXPECT_EQ(dll.NumberOfClasses(), 2);
  EXPECT_EQ(MSTR(dll.Description()).ToUTF8(), "Tesk Jx");
  EXPECT_NE(TheDllDir().ClassDir().FindClass(REF_TARGET_CLASS_ID, TESKJX_WRAPPER_LIST_CLASS_ID), nullptr);
  TeskJxMax* r = createRenderer();
  ASSERT_NE(r, nullptr);
  MSTR name;
  r->GetClassName(name);
  EXPECT_EQ(name.ToUTF8(), "Tesk Jx 3.60.03");
  // Released through the host's own deletion call, as is usual for its reference-counted objects,
  // instead of a plain delete.
  r->DeleteMe();
}

}  // namespace
