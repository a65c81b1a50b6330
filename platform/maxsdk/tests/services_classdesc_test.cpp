// Class directory: plug-in entry points, CreateInstance by super class and Class_ID, action
// tables registered with their class, parameter blocks made by the descriptor.
#include "platform/maxsdk/actions.h"
#include "platform/maxsdk/classdesc.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/paramblock2.h"

#include <gtest/gtest.h>

namespace {

// Builds a small plug-in library from free functions and two descriptors and runs it through the
// class directory. AddDll takes the table of entry points; CreateInstance then finds a descriptor
// by super class and Class_ID, and its Create makes a Widget. The globals record what the entry
// points were asked and are shared by the tests. The fixture therefore unloads libraries, clears
// the directory and resets the action manager before and after each test.
int gCreated = 0;

// Has a single reference, number 0, which holds its parameter block. That is the slot through
// which a descriptor can give it a block.
class Widget : public ReferenceTarget {
 public:
  explicit Widget(Class_ID id) : id_(id) { ++gCreated; }
  Class_ID ClassID() override { return id_; }
  SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int i) override { return i == 0 ? block : nullptr; }
  void SetReference(int i, RefTargetHandle t) override {
    // The cast is unchecked, so reference 0 may be given only a parameter block or null.
    if (i == 0) block = static_cast<IParamBlock2*>(t);
  }
  IParamBlock2* block = nullptr;

 private:
  Class_ID id_;
};

// The super class is a constructor argument and need not match the Widget made, which always
// answers REF_TARGET_CLASS_ID. This lets tests register one id under several super classes.
class WidgetDesc : public ClassDesc2 {
 public:
  WidgetDesc(Class_ID id, SClass_ID super, ActionTable* table = nullptr) : id_(id), super_(super), table_(table) {}
  int IsPublic() override { return 1; }
  void* Create(BOOL) override { return new Widget(id_); }
  const MCHAR* ClassName() override { return u"Widget"; }
  SClass_ID SuperClassID() override { return super_; }
  Class_ID ClassID() override { return id_; }
  const MCHAR* Category() override { return u"Test"; }
  const MCHAR* InternalName() override { return u"Widget"; }
  int NumActionTables() override { return table_ ? 1 : 0; }
  ActionTable* GetActionTable(int i) override { return i == 0 ? table_ : nullptr; }

 private:
  Class_ID id_;
  SClass_ID super_;
  ActionTable* table_;
};

// A library linked into the test: its entry points as a plug-in exports them.
WidgetDesc gLibDesc0(Class_ID(0x698a4b98, 0x4edd05f5), REF_TARGET_CLASS_ID);
WidgetDesc gLibDesc1(Class_ID(0x031c3df9, 0x31f14790), REF_TARGET_CLASS_ID);
int gInitialized = 0, gShutdown = 0, gDllMainReason = -1;
HINSTANCE gHandle = nullptr;
ULONG gVersion = VERSION_3DSMAX;

BOOL libDllMain(HINSTANCE h, ULONG reason, LPVOID) {
  gHandle = h;
  gDllMainReason = static_cast<int>(reason);
  return TRUE;
}
const MCHAR* libDescription() { return u"Test library"; }
// Reports no classes until libInitialize has run, so a loader that counts them too early finds 0
// and the test's expectation of 2 fails.
int libNumberClasses() { return gInitialized ? 2 : 0; }
ClassDesc* libClassDesc(int i) { return i == 0 ? &gLibDesc0 : (i == 1 ? &gLibDesc1 : nullptr); }
ULONG libVersion() { return gVersion; }
int libInitialize() {
  gInitialized = 1;
  return TRUE;
}
int libShutdown() {
  ++gShutdown;
  gInitialized = 0;
  return TRUE;
}

const DllEntryPoints kEntry = {libDllMain, libDescription, libNumberClasses, libClassDesc,
                               libVersion, libInitialize,  libShutdown};

class ServicesClassDesc : public ::testing::Test {
 protected:
  void SetUp() override {
    TheDllDir().UnloadAll();
    TheDllDir().ClassDir().Clear();
    TheActionManager()->reset();
    // The counters are cleared after the unloading above, because unloading a library can still
    // call libShutdown and raise gShutdown.
    gCreated = 0;
    gShutdown = 0;
    gVersion = VERSION_3DSMAX;
  }
  void TearDown() override {
    TheDllDir().UnloadAll();
    TheDllDir().ClassDir().Clear();
    TheActionManager()->reset();
  }
};

TEST_F(ServicesClassDesc, LoadedLibraryClassesAreCreatedByIdAndLeaveAtUnload) {
  std::string error;
  HINSTANCE h = reinterpret_cast<HINSTANCE>(0x1234);
  int index = TheDllDir().AddDll(u"teskjx2013.dlr", h, kEntry, &error);
  ASSERT_EQ(index, 0) << error;
  EXPECT_EQ(gHandle, h);
  // 1 is DLL_PROCESS_ATTACH, the reason Windows gives a library when it is loaded.
  EXPECT_EQ(gDllMainReason, 1);
  EXPECT_EQ(TheDllDir()[0].NumberOfClasses(), 2);
  EXPECT_EQ(MSTR(TheDllDir()[0].Description()), MSTR(u"Test library"));

  auto* w =
      static_cast<Widget*>(GetCOREInterface()->CreateInstance(REF_TARGET_CLASS_ID, Class_ID(0x031c3df9, 0x31f14790)));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->ClassID(), Class_ID(0x031c3df9, 0x31f14790));
  // The directory entry counts the instances made through it, so it has to be asked while the
  // widget is alive.
  EXPECT_EQ(TheDllDir().ClassDir().FindClassEntry(REF_TARGET_CLASS_ID, w->ClassID())->NumInstances(), 1);
  delete w;
  // Wrong super class, unknown id: nothing made.
  EXPECT_EQ(CreateInstance(RENDERER_CLASS_ID, Class_ID(0x031c3df9, 0x31f14790)), nullptr);
  EXPECT_EQ(CreateInstance(REF_TARGET_CLASS_ID, Class_ID(1, 2)), nullptr);
  // Widget's constructor does the counting, so 1 shows that neither failed request got as far as
  // Create.
  EXPECT_EQ(gCreated, 1);

  EXPECT_TRUE(TheDllDir().UnloadDll(0));
  EXPECT_EQ(gShutdown, 1);
  EXPECT_EQ(CreateInstance(REF_TARGET_CLASS_ID, Class_ID(0x031c3df9, 0x31f14790)), nullptr);
  EXPECT_FALSE(TheDllDir().UnloadDll(0));  // already unloaded
}

TEST_F(ServicesClassDesc, LibrariesForAnotherVersionOrWithoutEntryPointsAreRefused) {
  std::string error;
  gVersion = 0x3A982700;
  EXPECT_EQ(TheDllDir().AddDll(u"old.dlr", nullptr, kEntry, &error), -1);
  EXPECT_NE(error.find("version"), std::string::npos);
  DllEntryPoints partial = kEntry;
  partial.libClassDesc = nullptr;
  // With the right version back, the missing entry point is the only reason left for a refusal.
  gVersion = VERSION_3DSMAX;
  EXPECT_EQ(TheDllDir().AddDll(u"partial.dlr", nullptr, partial, &error), -1);
  EXPECT_EQ(TheDllDir().Count(), 0);
  EXPECT_EQ(TheDllDir().LoadDll("/nonexistent/plugin.dlr", &error), -1);
  EXPECT_FALSE(error.empty());
}

TEST_F(ServicesClassDesc, DuplicateClassIsRefusedButSameIdInAnotherSuperClassIsNot) {
  WidgetDesc a(Class_ID(0x200, 0), MATERIAL_CLASS_ID);
  WidgetDesc b(Class_ID(0x200, 0), TEXMAP_CLASS_ID);  // the host has both (multi-material, checker)
  WidgetDesc c(Class_ID(0x200, 0), MATERIAL_CLASS_ID);
  ClassDirectory& dir = TheDllDir().ClassDir();
  EXPECT_TRUE(dir.AddClass(&a));
  EXPECT_TRUE(dir.AddClass(&b));
  // The pair of super class and id decides: this is a different object from the first descriptor,
  // but its pair is already taken.
  EXPECT_FALSE(dir.AddClass(&c));
  EXPECT_EQ(dir.FindClass(TEXMAP_CLASS_ID, Class_ID(0x200, 0)), &b);
  EXPECT_TRUE(dir.RemoveClass(&a));
  EXPECT_EQ(dir.FindClass(MATERIAL_CLASS_ID, Class_ID(0x200, 0)), nullptr);
}

TEST_F(ServicesClassDesc, ActionTablesOfAClassAreRegisteredWithItAndLeaveWithIt) {
  ActionTable table(0x16090901, 0x16090901, MSTR(u"teskjx action table"));
  WidgetDesc d(Class_ID(5, 6), RENDERER_CLASS_ID, &table);
  // Nothing registers the table by hand; adding the class is enough, since the descriptor offers
  // the table through GetActionTable.
  TheDllDir().ClassDir().AddClass(&d);
  IActionManager* am = GetCOREInterface()->GetActionManager();
  EXPECT_EQ(am->FindTable(0x16090901), &table);
  // The table belongs to its library: when the class goes, the manager must not keep it.
  TheDllDir().ClassDir().RemoveClass(&d);
  EXPECT_EQ(am->FindTable(0x16090901), nullptr);
}

TEST_F(ServicesClassDesc, MakeAutoParamBlocksAndResetGiveTheOwnerItsBlocks) {
  WidgetDesc d(Class_ID(7, 8), REF_TARGET_CLASS_ID);
  // Passing the descriptor here is what adds the description to it. P_AUTO_CONSTRUCT asks for a
  // block to be made for each owner, and the last 0 is the number of the reference that receives
  // it, the only one Widget accepts.
  ParamBlockDesc2 pbd(0, u"params", 0, &d, P_AUTO_CONSTRUCT, 0);
  pbd.AddParam(1, u"depth", TYPE_INT).Default(5);
  EXPECT_EQ(d.NumParamBlockDescs(), 1);
  EXPECT_EQ(d.GetParamBlockDescByID(0), &pbd);
  EXPECT_EQ(d.GetParamBlockDescByID(3), nullptr);
  Widget w(Class_ID(7, 8));
  d.MakeAutoParamBlocks(&w);
  ASSERT_NE(w.block, nullptr);
  EXPECT_EQ(w.block->GetInt(1), 5);
  // 9 differs from the default, so reading 5 again shows that Reset restored the value.
  w.block->SetValue(1, 0, 9);
  d.Reset(&w);
  EXPECT_EQ(w.block->GetInt(1), 5);
  d.InvalidateUI(1);
  EXPECT_EQ(d.invalidatedUI(), std::vector<int>{1});
  // Drops the reference to the block while widget, description and descriptor all still exist; as
  // locals they are destroyed in the reverse of that order of creation.
  w.DeleteAllRefsFromMe();
}

}  // namespace
