// The plug-in as the host loads it: entry points, the renderer class through the class
// directory, its blocks with their defaults, its interfaces and its production render.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "foundation/exceptions.h"
#include "platform/maxsdk/max.h"
#include "platform/prodrender/entry.h"
#include "platform/prodrender/prodrenderer.h"
#include "platform/prodrender/rendprog.h"
#include "platform/prodrender/rollupseparator.h"
#include "platform/prodrender/sharedinstances.h"
#include "platform/win32/windows.h"

namespace {

// Loads the library the way the host does, once for the whole suite.
class ProdRendererTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the tests share one loaded library. A
  // negative index means the load failed, and the assertion then prints the text that LoadDll left
  // in error.
  static void SetUpTestSuite() {
    std::string error;
    index_ = TheDllDir().LoadDll(TK_PRODRENDER_PATH, &error);
    ASSERT_GE(index_, 0) << error;
  }
  static void TearDownTestSuite() {
    TheDllDir().UnloadDll(index_);
    LibInitialize();  // the other suites of this program use the objects
  }
  // Asks the class directory for the renderer by superclass and class id instead of constructing
  // it directly. The static_cast is unchecked, so it holds only while this id pair belongs to
  // TkProductionRenderer. The caller owns the result and ends it with DeleteThis.
  static TkProductionRenderer* create() {
    return static_cast<TkProductionRenderer*>(CreateInstance(RENDERER_CLASS_ID, TKRENDER_CLASS_ID));
  }
  static int index_;
};
// Stays -1 until the set-up stores the slot of the library, so 0 can count as a valid slot.
int ProdRendererTest::index_ = -1;

TEST_F(ProdRendererTest, LoadsThroughItsEntryPoints) {
  const DllDesc& dll = TheDllDir()[index_];
  EXPECT_TRUE(dll.loaded());
  // The renderer, then the geometry classes.
  EXPECT_EQ(dll.NumberOfClasses(), 5);
  EXPECT_EQ(LibNumberClasses(), 5);
  EXPECT_EQ(MSTR(dll.Description()).ToUTF8(), "Tesk Adv renderer for 3ds Max 2013");
  ClassDesc* cd = TheDllDir().ClassDir().FindClass(RENDERER_CLASS_ID, TKRENDER_CLASS_ID);
  ASSERT_NE(cd, nullptr);
  // The directory must hand back the very descriptor the library gives for index 0, so the
  // renderer has to stay first in the class list.
  EXPECT_EQ(cd, LibClassDesc(0));
  // The five classes have the indexes 0 to 4, which makes 5 the first one past the end. It has to
  // give null.
  EXPECT_EQ(LibClassDesc(5), nullptr);
  EXPECT_EQ(LibVersion(), VERSION_3DSMAX);
  // LibInitialize made the objects the session imports.
  EXPECT_NE(getMaxRendProg(), nullptr);
  ASSERT_NE(getTkRenderSharedInstances(), nullptr);
  EXPECT_NE(getTkRenderSharedInstances()->tracking, nullptr);
}

// The geometry classes make objects whose blocks the scene export reads by id.
TEST_F(ProdRendererTest, GeometryClassesMakeObjectsWithTheirBlocks) {
  // One row per geometry class: its two ids, the number of blocks expected, then one integer
  // parameter of block 0 with its default. The third row, for example, expects two blocks and
  // reads parameter 2 of the first one as 8.
  struct Case {
    SClass_ID sid;
    Class_ID cid;
    int blocks;
    ParamID id;
    int def;
  } cases[] = {{OSM_CLASS_ID, Class_ID(0x765f3fe6, 0x15716c20), 1, 11, 1},
               {GEOMOBJECT_CLASS_ID, Class_ID(0x6cf53873, 0x1ff85498), 1, 18, 10000},
               {GEOMOBJECT_CLASS_ID, Class_ID(0x527763c6, 0x26b35193), 2, 2, 8},
               {GEOMOBJECT_CLASS_ID, Class_ID(0x0a4746ae, 0x53c62a88), 1, 9, 100}};
  for (const Case& c : cases) {
    auto* o = static_cast<ReferenceTarget*>(CreateInstance(c.sid, c.cid));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->SuperClassID(), c.sid);
    EXPECT_EQ(o->NumParamBlocks(), c.blocks);
    ASSERT_NE(o->GetParamBlock(0), nullptr);
    EXPECT_EQ(o->GetParamBlock(0)->GetInt(c.id), c.def);
    // Every turn makes its own object, so it is deleted here before the next row.
    o->DeleteMe();
  }
}

TEST_F(ProdRendererTest, ClassNameEndsInTheVersion) {
  Renderer* r = create();
  ASSERT_NE(r, nullptr);
  MSTR name;
  r->GetClassName(name);
  std::string text = name.ToUTF8();
  // Takes the four characters after the last space, so a name ending in " 1.50" yields "1.50".
  // Text after those four characters is not compared, and a version containing a space would break
  // the search.
  EXPECT_EQ(text.substr(text.rfind(' ') + 1, 4), "1.50");
  EXPECT_EQ(r->SuperClassID(), RENDERER_CLASS_ID);
  r->DeleteThis();
}

// Blocks by id with the defaults the plug-in's readers rely on.
TEST_F(ProdRendererTest, BlocksReadByIdWithTheirDefaults) {
  TkProductionRenderer* r = create();
  ASSERT_NE(r, nullptr);
  // Block ids are not consecutive: 1, 3 and 8 are left out. Readers must therefore go by id and
  // not by position.
  for (BlockID id : {2, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23})
    EXPECT_NE(r->GetParamBlockByID(id), nullptr) << "block " << id;
  EXPECT_EQ(r->GetParamBlockByID(1), nullptr);
  EXPECT_EQ(r->GetParamBlockByID(8), nullptr);
  // The list above names twenty ids, so a count of twenty also shows that there is no block
  // besides them. A new block needs both an entry in the list and a higher count.
  EXPECT_EQ(r->NumParamBlocks(), 20);

  struct IntCase {
    BlockID block;
    ParamID id;
    int value;
  };
  // Each entry is block id, parameter id and default, so {4, 17, 3} expects parameter 17 of block
  // 4 to start as 3. A changed default in the plug-in has to be changed here too.
  const IntCase ints[] = {
      {10, 76, 2},  // geometry samples: 2 means none
      {10, 65, 0},  {10, 98, 0},     {11, 127, 0}, {14, 153, 1}, {14, 156, 1}, {14, 218, 0}, {14, 227, 1}, {16, 234, 0},
      {15, 170, 1}, {15, 176, 0},    {15, 274, 0}, {4, 15, 0},   {4, 17, 3},   {2, 317, 0},  {2, 6, 1},    {11, 247, 0},
      {11, 182, 2}, {23, 357, 4000}, {23, 358, 0}, {18, 208, 0}, {5, 26, -3},  {20, 2, 4},   {19, 34, 1},  {12, 94, 1},
  };
  for (const IntCase& c : ints) {
    IParamBlock2* pb = r->GetParamBlockByID(c.block);
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(pb->GetParameterType(c.id), TYPE_INT) << c.block << "/" << c.id;
    // No row expects -12345, so a GetValue that reports success without writing v fails the
    // comparison below.
    int v = -12345;
    Interval valid = FOREVER;
    EXPECT_TRUE(pb->GetValue(c.id, 0, v, valid)) << c.block << "/" << c.id;
    EXPECT_EQ(v, c.value) << c.block << "/" << c.id;
  }
  struct FloatCase {
    BlockID block;
    ParamID id;
    float value;
  };
  // Same layout as the integer table, but the type check asks for TYPE_FLOAT, so a parameter moved
  // between the two kinds fails even if its value still matches.
  const FloatCase floats[] = {
      {10, 73, 0.5f}, {10, 99, 45.0f}, {10, 162, 0.5f}, {4, 57, 1.0f}, {4, 298, 100000.0f},
      {9, 265, 1.0f}, {12, 97, 0.01f}, {14, 231, 0.0f}, {2, 7, 1.5f},  {16, 193, 4.0f},
  };
  for (const FloatCase& c : floats) {
    IParamBlock2* pb = r->GetParamBlockByID(c.block);
    EXPECT_EQ(pb->GetParameterType(c.id), TYPE_FLOAT) << c.block << "/" << c.id;
    EXPECT_FLOAT_EQ(pb->GetFloat(c.id), c.value) << c.block << "/" << c.id;
  }
  // References and strings start empty; tables with no entries.
  IParamBlock2* options = r->GetParamBlockByID(14);
  EXPECT_EQ(options->GetParameterType(219), TYPE_MTL);
  EXPECT_EQ(options->GetMtl(219), nullptr);
  EXPECT_EQ(options->Count(355), 0);
  EXPECT_EQ(r->GetParamBlockByID(2)->GetParameterType(318), TYPE_TEXMAP);
  EXPECT_EQ(r->GetParamBlockByID(2)->GetParameterType(185), TYPE_REFTARG);
  EXPECT_EQ(r->GetParamBlockByID(2)->GetParameterType(332), TYPE_STRING_TAB);
  // An unset string parameter must give a pointer to an empty string, not null. The assertion
  // comes first because the next check builds an MSTR from the pointer.
  const MCHAR* file = r->GetParamBlockByID(15)->GetStr(177);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(MSTR(file), MSTR(u""));
  EXPECT_EQ(r->GetParamBlockByID(7)->GetColor(61), Color(1.0f, 1.0f, 1.0f));
  // An id no block has.
  int v = 0;
  Interval valid = FOREVER;
  // An unknown id is reported by the return value alone. The test does not look at v afterwards.
  EXPECT_FALSE(options->GetValue(ParamID(9999), 0, v, valid));
  r->DeleteThis();
}

// The bounded parameters carry their ranges, every default lies inside its range, and every
// parameter has a name a scene can set it by.
TEST_F(ProdRendererTest, RangesHoldTheirDefaultsAndEveryParameterIsNamed) {
  TkProductionRenderer* r = create();
  int ranged = 0;
  // Goes through the blocks by position, not by id, so that none is missed whatever its id.
  for (int b = 0; b < r->NumParamBlocks(); b++) {
    IParamBlock2* pb = r->GetParamBlock(b);
    ParamBlockDesc2* desc = pb->GetDesc();
    for (int i = 0; i < desc->Count(); i++) {
      const ParamDef& def = desc->GetParamDef(i);
      EXPECT_GT(def.int_name.Length(), 0) << pb->ID() << "/" << def.ID;
      // The name check stands above this line on purpose: parameters without a range skip the
      // rest, but they still need a name.
      if (!def.hasRange) continue;
      ranged++;
      // The bounds are stored either as integers or as floats, and the type decides which member
      // is meaningful. Whatever has a range and is not TYPE_INT is read as a float here, so a
      // ranged parameter of another kind would need its own branch.
      if (def.type == TYPE_INT) {
        EXPECT_GE(pb->GetInt(def.ID), def.range_low.i) << def.int_name.ToUTF8();
        EXPECT_LE(pb->GetInt(def.ID), def.range_high.i) << def.int_name.ToUTF8();
      } else {
        EXPECT_GE(pb->GetFloat(def.ID), def.range_low.f[0]) << def.int_name.ToUTF8();
        EXPECT_LE(pb->GetFloat(def.ID), def.range_high.f[0]) << def.int_name.ToUTF8();
      }
    }
  }
  EXPECT_EQ(ranged, 30);  // every range of the table reached a parameter of its block
  // Looks up one definition by id to tie a name and an upper bound to a known parameter, which the
  // loop above cannot do because it only compares each parameter with its own range.
  const ParamDef* threshold = r->GetParamBlockByID(22)->GetDesc()->GetParamDefByID(308);
  ASSERT_NE(threshold, nullptr);
  EXPECT_EQ(threshold->int_name, MSTR(u"progressive_threshold"));
  EXPECT_EQ(threshold->range_high.f[0], 1.0f);
  r->DeleteThis();
}

TEST_F(ProdRendererTest, ResetAndCloneKeepTheBlocksApart) {
  TkProductionRenderer* r = create();
  // The value 5 differs from the default 2, so a copied value can be told from a freshly made
  // block.
  r->GetParamBlockByID(10)->SetValue(76, 0, 5);
  RemapDir* remap = NewRemapDir();
  auto* c = static_cast<TkProductionRenderer*>(r->Clone(*remap));
  remap->DeleteThis();
  ASSERT_NE(c, nullptr);
  // Equal values alone would also pass if both renderers held the same block. Different pointers
  // rule that out.
  EXPECT_NE(c->GetParamBlockByID(10), r->GetParamBlockByID(10));
  EXPECT_EQ(c->GetParamBlockByID(10)->GetInt(76), 5);
  // Only the original is reset: it returns to 2 while the clone keeps 5. A shared block would show
  // 2 in both.
  r->ResetParams();
  EXPECT_EQ(r->GetParamBlockByID(10)->GetInt(76), 2);
  EXPECT_EQ(c->GetParamBlockByID(10)->GetInt(76), 5);
  c->DeleteThis();
  r->DeleteThis();
}

TEST_F(ProdRendererTest, RendererInterfaceAndFrameBufferSwitches) {
  TkProductionRenderer* r = create();
  auto* face = static_cast<ITkRenderer*>(r->GetInterface(TKRENDER_INTERFACE_ID));
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->getFrameBuffer(), nullptr);
  EXPECT_EQ(face->getRGBColorSpace(), 1);
  // A made-up address that serves only as a marker for comparison. It does not point to an object,
  // so it must not be dereferenced.
  auto* tfb = reinterpret_cast<TUtils::TeskTFB*>(0x1000);
  r->setFrameBuffer(tfb);
  r->setRGBColorSpace(2);
  // Set through the renderer and read through the interface, which shows that both look at the
  // same state.
  EXPECT_EQ(face->getFrameBuffer(), tfb);
  EXPECT_EQ(face->getRGBColorSpace(), 2);
  INode* node = new INode();
  // The node is added through the interface and counted through the renderer, so the two must
  // reach one list and not a copy.
  face->getRenderMaskList()->AddNode(node);
  EXPECT_EQ(r->renderMaskList().Count(), 1);
  EXPECT_EQ(r->GetInterface(Interface_ID(1, 2)), nullptr);

  setTkRenderTFBAutoSize(r, 1);
  EXPECT_EQ(r->getTFBAutoSize(), 1);
  setTkRenderTFBAutoSize(r, 0);
  EXPECT_EQ(r->getTFBAutoSize(), 0);
  setTkRenderTFBAutoSize(nullptr, 1);  // ignored
  // Takes the made-up pointer out again before the renderer is deleted, so that its destruction
  // never meets it.
  r->setFrameBuffer(nullptr);
  r->DeleteThis();
  // The mask list of the renderer refers to this node, so the node is deleted after the renderer.
  node->DeleteMe();
}

TEST_F(ProdRendererTest, ProductionRenderFillsTheBitmap) {
  TkProductionRenderer* r = create();
  BitmapInfo bi;
  // A width different from the height makes swapped dimensions show up, both in the pixel read and
  // in the progress total.
  bi.SetWidth(4);
  bi.SetHeight(3);
  bi.SetType(BMM_FLOAT_RGBA_32);
  Bitmap* bm = TheManager->Create(&bi);
  ASSERT_NE(bm, nullptr);
  RendParams rp;
  FrameRendParams frp;
  frp.background = Color(0.25f, 0.5f, 0.75f);
  RecordingRendProgress prog;
  // Render needs a successful Open first. Without one it returns 0, which is the failure value
  // here, while 1 means success.
  EXPECT_EQ(r->Render(0, bm, frp, nullptr, &prog), 0);  // not opened
  EXPECT_EQ(r->Open(nullptr, nullptr, nullptr, rp, nullptr, nullptr, 0, &prog), 1);
  EXPECT_EQ(r->Render(0, bm, frp, nullptr, &prog), 1);
  BMM_Color_fl px;
  // Coordinates start at 0, so (3, 2) is the last pixel of the 4 by 3 bitmap. Finding the
  // background there shows that the fill reached the far corner.
  bm->GetPixels(3, 2, 1, &px);
  EXPECT_FLOAT_EQ(px.r, 0.25f);
  EXPECT_FLOAT_EQ(px.b, 0.75f);
  EXPECT_FLOAT_EQ(px.a, 1.0f);
  // The last report must have done equal to total, here (3, 3) for a bitmap three rows high.
  EXPECT_EQ(prog.progress.back(), std::make_pair(3, 3));
  // The user cancels the next frame.
  prog.abort = true;
  EXPECT_EQ(r->Render(0, bm, frp, nullptr, &prog), 0);
  // Of the three Render calls only the second one counts: the first came before Open and the last
  // was cancelled.
  EXPECT_EQ(r->renderedFrames(), 1);
  r->Close(nullptr);
  EXPECT_FALSE(r->isOpen());
  bm->DeleteThis();
  r->DeleteThis();
}

TEST_F(ProdRendererTest, ParamDialogAddsAndRemovesItsRollup) {
  TkProductionRenderer* r = create();
  IRendParams ir;
  RendParamDlg* dlg = r->CreateParamDialog(&ir);
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(ir.rollups().size(), 1u);
  dlg->AcceptParams();
  // Deleting the dialog is what removes the rollup from ir, so it has to happen while ir still
  // exists.
  dlg->DeleteThis();
  EXPECT_EQ(ir.rollups().size(), 0u);
  r->DeleteThis();
}

// Errors of the module reach the host as the foundation's exception: the type crosses.
TEST_F(ProdRendererTest, RollupSeparatorRegistersPerInstanceAndFailsAsAnException) {
  // Users are counted per instance handle. This one is only a key that no real module is expected
  // to have.
  auto* inst = reinterpret_cast<HINSTANCE>(0x4000);
  initRollupSeparator(inst);
  // The second call raises the user count to 2, so the window class goes away only after two
  // matching calls of doneRollupSeparator.
  initRollupSeparator(inst);
  EXPECT_EQ(rollupSeparatorUsers(inst), 2);
  WNDCLASSEXW wc = {};
  // Windows requires the structure size to be filled in before GetClassInfoExW is called.
  wc.cbSize = sizeof wc;
  EXPECT_TRUE(GetClassInfoExW(inst, TK_ROLLUP_SEPARATOR_CLASS, &wc));
  doneRollupSeparator(inst);
  EXPECT_TRUE(GetClassInfoExW(inst, TK_ROLLUP_SEPARATOR_CLASS, &wc));  // one user is left
  doneRollupSeparator(inst);
  EXPECT_EQ(rollupSeparatorUsers(inst), 0);
  EXPECT_FALSE(GetClassInfoExW(inst, TK_ROLLUP_SEPARATOR_CLASS, &wc));
  // With no user left, a further call throws instead of taking the count below zero.
  EXPECT_THROW(doneRollupSeparator(inst), TUtils::ExceptionMsg);
  // Arms a single failure: the next initialization throws and the one after it works again.
  failRollupSeparator(1);
  try {
    initRollupSeparator(inst);
    FAIL() << "no exception";
  } catch (const TUtils::ExceptionMsg& e) {
    EXPECT_NE(std::string(e.getMessage()).find("rollup separator"), std::string::npos);
  }
  // The failed call must not leave a user behind, or the class would later need one release too
  // many.
  EXPECT_EQ(rollupSeparatorUsers(inst), 0);
  initRollupSeparator(inst);  // the failure was used up
  doneRollupSeparator(inst);
}

TEST_F(ProdRendererTest, ShutdownAndInitializeRenewTheObjects) {
  LibShutdown();
  EXPECT_EQ(getMaxRendProg(), nullptr);
  EXPECT_EQ(getTkRenderSharedInstances(), nullptr);
  // Shutdown left both getters returning null, so this call makes the objects anew and leaves them
  // in place for the tests that follow.
  LibInitialize();
  TkMAXRendProg* p = getMaxRendProg();
  ASSERT_NE(p, nullptr);
  LibInitialize();  // again: the same objects
  EXPECT_EQ(getMaxRendProg(), p);
}

}  // namespace
