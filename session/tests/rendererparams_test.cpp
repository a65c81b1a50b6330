// The renderer parameter block: every parameter's id, type, default and range, the control data
// of the render-setup dialog, the two accessors, and range-checked writes.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <vector>

#include "platform/maxsdk/classids.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/hostobject.h"
#include "platform/maxsdk/render.h"
#include "session/rendererparams.h"
#include "testsupport/host/nullrenderer.h"

using namespace jxparams;

namespace {
// Checks the renderer's parameter block against tables that restate its description, using a real
// block on a stub renderer that adds nothing of its own. The class and block descriptions are
// built once and shared, while the fixture gives each test a new owner and block, so values do not
// pass from test to test. Three parameters, bundleSize, raysPerPixel and inproc_rendering, are
// views: their accessors redirect reads and writes to stored parameters, depending on the engine,
// the owner's role and distributed rendering. Tests of the views therefore set those conditions
// before they read. The later tests cover RendererParams, which holds writes to the range, then
// the string table, cloning and reset.
class ParamsTestRenderer : public testsupport::NullRenderer {
 public:
};
using Owner = HostObject<ParamsTestRenderer>;

// Supplies just what the block description needs to attach itself to a class.
class ParamsTestClassDesc : public ClassDesc2 {
 public:
  int IsPublic() override { return 1; }
  // Returns null because the fixture creates the owner itself.
  void* Create(BOOL) override { return nullptr; }
  const MCHAR* ClassName() override { return u"Tesk Jx test"; }
  SClass_ID SuperClassID() override { return RENDERER_CLASS_ID; }
  // The class and superclass ids equal the ones SetUp gives the owner, so the owner counts as an
  // object of this class.
  Class_ID ClassID() override { return INTERACTIVE_RENDERER_CLASS_ID; }
  const MCHAR* Category() override { return u""; }
};

// Built on first use, so it exists before the block description that takes its address, whichever
// test runs first.
ParamsTestClassDesc& testClassDesc() {
  static ParamsTestClassDesc cd;
  return cd;
}
// Constructing the description also adds it to the class description. It must happen once only: a
// second one would break the test that expects a single block description.
TeskJxParamBlockDesc& testBlockDesc() {
  static TeskJxParamBlockDesc desc(&testClassDesc());
  return desc;
}

// Angles are stored in radians: 60 * pi / 180 = 1.0471976, and 90 degrees give 1.5707964.
constexpr float kRad60 = 1.0471976f, kRad90 = 1.5707964f;

// Gives every test its own owner with a freshly made block at defaults, in no host role until
// makeProduction() is called.
struct RendParamsFixture : ::testing::Test {
  Owner* owner = nullptr;
  IParamBlock2* pb = nullptr;
  void SetUp() override {
    // Called for its side effect: the blocks below are made from the descriptions the class
    // already has, so this one must be attached first.
    testBlockDesc();
    owner = new Owner(RENDERER_CLASS_ID, INTERACTIVE_RENDERER_CLASS_ID);
    testClassDesc().MakeAutoParamBlocks(owner);  // the block becomes reference 0
    owner->MarkBlockRef(0);
    pb = owner->GetParamBlockByID(blockId);
  }
  void TearDown() override {
    // Some tests make the owner the production renderer. The role is released before the owner is
    // deleted so that the host is not left with a dangling pointer; for the other tests this
    // changes nothing.
    GetCOREInterface()->AssignRenderer(RS_Production, nullptr);
    owner->DeleteMe();
  }
  // Changes the role alone and writes no parameter, so any difference in a view's value afterwards
  // comes from the role.
  void makeProduction() { GetCOREInterface()->AssignRenderer(RS_Production, owner); }
};
}  // namespace

using RendParamsBlock = RendParamsFixture;

// The block must be both reference 0 and block id 0 of its owner, and hold as many parameters as
// the enumeration counts.
TEST_F(RendParamsBlock, DescriptionIsBlockZeroBuiltWithItsOwner) {
  TeskJxParamBlockDesc& d = testBlockDesc();
  EXPECT_EQ(d.ID, 0);
  EXPECT_EQ(d.int_name, MSTR(u"Tesk Jx parameters"));
  EXPECT_EQ(d.local_name, 5);
  EXPECT_EQ(d.flags, 0x26);
  EXPECT_EQ(d.ref_no, 0);
  // Exactly one, although every test's SetUp asks for the description again.
  ASSERT_EQ(testClassDesc().NumParamBlockDescs(), 1);
  EXPECT_EQ(testClassDesc().GetParamBlockDescByID(0), &d);
  ASSERT_EQ(d.rollouts.size(), 2u);
  EXPECT_EQ(d.rollouts[0].dialogID, 0);
  EXPECT_EQ(d.rollouts[1].dialogID, 108);
  EXPECT_EQ(d.rollouts[1].title, 71);
  ASSERT_NE(pb, nullptr);
  EXPECT_EQ(owner->GetReference(0), pb);
  EXPECT_EQ(pb->GetOwner(), owner);
  EXPECT_EQ(pb->NumParams(), paramCount);
}

// Compares every parameter, row by row, with its definition and with what a new block reads. A
// parameter added to the description needs a row at the same position here.
TEST_F(RendParamsBlock, EveryParameterIdNameTypeDefaultAndRange) {
  struct Row {
    ParamID id;
    const MCHAR* name;
    ParamType2 type;
    // A double holds int, bool and float defaults alike, INT_MAX included, without loss. For
    // strings and materials the number is only a filler.
    double def;
    bool ranged;
    double lo, hi;
    StringResID local;
  };
  // Fills the bounds of parameters without a range, which are not compared.
  const double none = 0;
  // In the order of the description.
  const Row rows[] = {
      {53, u"jx_settings_ui_view", TYPE_INT, 0, true, 0, 2, 0},
      {0, u"traceDepth", TYPE_INT, 5, true, 0, 100, 6},
      {1, u"gi", TYPE_BOOL, 0, false, none, none, 7},
      {12, u"gi_depth", TYPE_INT, 3, true, 0, 100, 20},
      {13, u"", TYPE_BOOL, 0, false, none, none, 0},
      {14, u"", TYPE_BOOL, 1, false, none, none, 0},
      {2, u"cpu_bundleSize", TYPE_INT, 128, true, 1, 1024, 9},
      {3, u"cpu_raysPerPixel", TYPE_INT, 4, true, 1, 32, 10},
      {44, u"progressive_raysPerPixel", TYPE_BOOL, 1, false, none, none, 66},
      {4, u"coherentTracing", TYPE_BOOL, 0, false, none, none, 11},
      {54, u"lowGPUThreadPriority", TYPE_BOOL, 0, false, none, none, 84},
      {45, u"Undersampling", TYPE_BOOL, 0, false, none, none, 67},
      {15, u"showStatistics", TYPE_BOOL, 0, false, none, none, 23},
      {18, u"aa_showMask", TYPE_BOOL, 0, false, none, none, 48},
      {19, u"aa_threshold", TYPE_FLOAT, 0.005, true, 0, 100, 49},
      {5, u"overrideMtl_on", TYPE_BOOL, 0, false, none, none, 19},
      {6, u"overrideMtl_mtl", TYPE_MTL, 0, false, none, none, 18},
      {47, u"overrideMtl_excl_type", TYPE_INT, 0, true, 0, 3, 73},
      {48, u"overrideMtl_excl_objectIDs", TYPE_STRING, 0, false, none, none, 79},
      {49, u"overrideMtl_excl_layers", TYPE_STRING_TAB, 0, false, none, none, 0},
      {7, u"", TYPE_BOOL, 1, false, none, none, 0},
      {8, u"", TYPE_STRING, 0, false, none, none, 0},
      {9, u"tkscene_on", TYPE_BOOL, 0, false, none, none, 14},
      {10, u"tkscene_fileName", TYPE_FILENAME, 0, false, none, none, 15},
      {11, u"tkscene_dontRender", TYPE_BOOL, 0, false, none, none, 16},
      {16, u"", TYPE_INT, 0, true, 0, 525600, 0},
      {17, u"max_render_time", TYPE_FLOAT, 0, true, 0, 525600, 24},
      {37, u"max_paths_per_pixel", TYPE_INT, 10000, true, 0, INT_MAX, 53},
      {20, u"stereo_type", TYPE_INT, 0, false, none, none, 27},
      {50, u"output_layout", TYPE_INT, 0, true, 0, 1, 80},
      {21, u"stereo_swapLR", TYPE_BOOL, 0, false, none, none, 34},
      {22, u"stereo_eye_distance", TYPE_WORLD, 6.5, false, none, none, 25},
      {23, u"stereo_focus", TYPE_INT, 2, false, none, none, 26},
      {24, u"geometry_proxies", TYPE_BOOL, 1, false, none, none, 35},
      {25, u"geometry_xrefs", TYPE_BOOL, 1, false, none, none, 36},
      {26, u"geometry_particles", TYPE_BOOL, 1, false, none, none, 37},
      {39, u"geometry_displacement", TYPE_BOOL, 1, false, none, none, 56},
      {43, u"geometry_motionBlur", TYPE_BOOL, 1, false, none, none, 63},
      {27, u"engine_type", TYPE_INT, 0, true, 0, 2, 38},
      {33, u"opencl_textureSize", TYPE_INT, 512, true, 32, 2048, 65},
      {41, u"opencl_resizeTextures", TYPE_INT, 0, true, 0, 2, 59},
      {42, u"opencl_textureFormat", TYPE_INT, 2, false, none, none, 62},
      {28, u"opencl_bundleSize", TYPE_INT, 192, true, 1, 4096, 42},
      {29, u"opencl_raysPerPixel", TYPE_INT, 16, true, 1, 128, 43},
      {55, u"", TYPE_BOOL, 0, false, none, none, 0},
      {56, u"", TYPE_BOOL, 0, false, none, none, 0},
      {30, u"bundleSize", TYPE_INT, 64, true, 1, 4096, 46},
      {31, u"raysPerPixel", TYPE_INT, 4, true, 1, 128, 47},
      {32, u"distributed_rendering", TYPE_BOOL, 0, false, none, none, 44},
      {59, u"inproc_rendering", TYPE_BOOL, 1, false, none, none, 72},
      {46, u"", TYPE_BOOL, 1, false, none, none, 72},
      {34, u"warn_unsupported", TYPE_BOOL, 1, false, none, none, 50},
      {35, u"warn_nonPhysical", TYPE_BOOL, 1, false, none, none, 51},
      {36, u"msg_delay", TYPE_FLOAT, 4.0, true, 0, 86400, 52},
      {38, u"autoupdate_bitmaps", TYPE_BOOL, 1, false, none, none, 54},
      {40, u"use_32bit_buffer", TYPE_BOOL, 0, false, none, none, 57},
      {51, u"top_merge_angle", TYPE_ANGLE, kRad60, true, 0, kRad90, 78},
      {52, u"bottom_merge_angle", TYPE_ANGLE, kRad60, true, 0, kRad90, 83},
      {57, u"stereo_followHeadset", TYPE_BOOL, 0, false, none, none, 89},
      {58, u"fitToTFB", TYPE_BOOL, 1, false, none, none, 91},
      {60, u"enable_cpu_interop", TYPE_BOOL, 0, false, none, none, 93},
  };
  // Has to stop the test on a mismatch, because the loop uses the row number as the index into the
  // block.
  ASSERT_EQ(std::size(rows), size_t(paramCount));
  std::set<ParamID> ids;
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(testing::Message() << "parameter " << r.id);
    ids.insert(r.id);
    // Position and id are different things: id 53 comes first at index 0, and id 0 follows at
    // index 1.
    EXPECT_EQ(pb->IndextoID(int(i)), r.id);
    ParamDef* d = testBlockDesc().GetParamDefByID(r.id);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->int_name, MSTR(r.name));
    EXPECT_EQ(d->type, r.type);
    EXPECT_EQ(d->local_name, r.local);
    EXPECT_EQ(d->hasRange, r.ranged);
    // The bounds sit in a union, so integer ranges are read through i and the others through f;
    // the wrong member would give meaningless numbers.
    if (r.ranged && r.type == TYPE_INT) {
      EXPECT_EQ(d->range_low.i, int(r.lo));
      EXPECT_EQ(d->range_high.i, int(r.hi));
    } else if (r.ranged) {
      EXPECT_NEAR(d->range_low.f[0], r.lo, 1e-6);
      EXPECT_NEAR(d->range_high.f[0], r.hi, 1e-6);
    }
    // Defaults as a new block reads them (the accessor views are checked on their own).
    if (r.id == bundleSize || r.id == raysPerPixel || r.id == inproc_rendering) {
      // The views are compared with the definition, because reading them goes through the
      // accessor. bundleSize has the default 64 here, but a new block reads 128, the CPU's value.
      EXPECT_EQ(d->def.i, int(r.def));
      continue;
    }
    switch (r.type) {
      case TYPE_INT:
      case TYPE_BOOL: EXPECT_EQ(pb->GetInt(r.id), int(r.def)); break;
      case TYPE_FLOAT:
      case TYPE_WORLD:
      case TYPE_ANGLE: EXPECT_NEAR(pb->GetFloat(r.id), r.def, 1e-6); break;
      case TYPE_STRING:
      case TYPE_FILENAME:
        ASSERT_NE(pb->GetStr(r.id), nullptr);  // empty, not absent
        EXPECT_EQ(MSTR(pb->GetStr(r.id)), MSTR(u""));
        break;
      case TYPE_MTL: EXPECT_EQ(pb->GetMtl(r.id), nullptr); break;
      case TYPE_STRING_TAB: EXPECT_EQ(pb->Count(r.id), 0); break;
      // Makes a new parameter type fail loudly instead of passing without a check of its default.
      default: ADD_FAILURE() << "type not covered";
    }
  }
  // As many different ids as rows means no duplicates. Together with the lowest being 0 and the
  // highest paramCount - 1, this leaves no gap in the numbering.
  EXPECT_EQ(ids.size(), size_t(paramCount));
  EXPECT_EQ(*ids.begin(), 0);
  EXPECT_EQ(*ids.rbegin(), paramCount - 1);
  // Names without text are not reachable by name; named ones are.
  EXPECT_EQ(testBlockDesc().NameToIndex(u"max_paths_per_pixel"), max_paths_per_pixel);
  // The look-up ignores case. It also answers with the id and not the position:
  // max_paths_per_pixel has id 37 but stands at index 27.
  EXPECT_EQ(testBlockDesc().NameToIndex(u"fittotfb"), fitToTFB);
}

// The three views are transient, so they are not saved with the scene; the values they stand for
// are saved, as the plain flags of inprocRenderingStored show.
TEST_F(RendParamsBlock, FlagsOfSpecialParameters) {
  struct Row {
    ParamID id;
    int flags;
  } rows[] = {{overrideMtl_mtl, 0x4000},
              {overrideMtl_excl_layers, 0x1001},
              {bundleSize, P_TRANSIENT},
              {raysPerPixel, P_TRANSIENT},
              {inproc_rendering, P_TRANSIENT},
              {inprocRenderingStored, 0},
              {traceDepth, 0}};
  for (const Row& r : rows) EXPECT_EQ(testBlockDesc().GetParamDefByID(r.id)->flags, r.flags) << r.id;
  EXPECT_EQ(testBlockDesc().GetParamDefByID(bundleSize)->accessor, &engineParamsAccessor);
  EXPECT_EQ(testBlockDesc().GetParamDefByID(raysPerPixel)->accessor, &engineParamsAccessor);
  EXPECT_EQ(testBlockDesc().GetParamDefByID(inproc_rendering)->accessor, &inProcParamAccessor);
  // Counts the accessors over the whole description, so that one attached to a fourth parameter by
  // mistake is noticed.
  int withAccessor = 0;
  for (const ParamDef& d : testBlockDesc().paramdefs) withAccessor += d.accessor != nullptr;
  EXPECT_EQ(withAccessor, 3);
}

// Ties each parameter to its controls in the dialog; a wrong id here would leave a control that
// shows or writes nothing.
TEST_F(RendParamsBlock, ControlsOfTheRenderSetupDialog) {
  struct Row {
    ParamID id;
    ControlType2 ui;
    // A spinner has two ids, the edit field and then the arrows, such as 1016 and 1017 for
    // traceDepth. The other kinds have one.
    std::vector<int> ctrls;
    // This and the scale are compared for spinners only; in the other rows they are fillers.
    EditSpinnerType edit;
    float scale;
    // String ids of a combo box's entries in the order shown. For stereo_type the order matters
    // most, since the stored value is the index of the entry.
    std::vector<int> items;
    int tooltip;
  };
  const auto S = TYPE_SPINNER, C = TYPE_SINGLECHEKBOX, E = TYPE_EDITBOX, K = TYPE_COMBOBOX;
  const auto I = EDITTYPE_INT, F = EDITTYPE_FLOAT, W = EDITTYPE_UNIVERSE;
  const Row rows[] = {
      {traceDepth, S, {1016, 1017}, I, 1, {}, 0},
      {gi_depth, S, {1020, 1021}, I, 1, {}, 0},
      {progressive_raysPerPixel, C, {1064}, F, 0, {}, 0},
      {lowGPUThreadPriority, C, {1112}, F, 0, {}, 0},
      {Undersampling, C, {1111}, F, 0, {}, 0},
      {showStatistics, C, {1018}, F, 0, {}, 0},
      {aa_threshold, S, {1043, 1044}, F, -1, {}, 0},
      {overrideMtl_on, C, {1033}, F, 0, {}, 0},
      {overrideMtl_mtl, TYPE_MTLBUTTON, {1035}, F, 0, {}, 0},
      {overrideMtl_excl_type, K, {20397}, F, 0, {74, 75, 76}, 77},
      {overrideMtl_excl_objectIDs, E, {20398}, F, 0, {}, 0},
      {tkscene_on, C, {1022}, F, 0, {}, 0},
      {tkscene_fileName, E, {1023}, F, 0, {}, 0},
      {tkscene_dontRender, C, {1025}, F, 0, {}, 0},
      {max_render_time, S, {1039, 1040}, F, 0.25f, {}, 0},
      {max_paths_per_pixel, S, {1057, 1058}, I, 1, {}, 0},
      {stereo_type, K, {786}, F, 0, {28, 29, 30, 31, 32, 33, 45, 55, 85, 86, 87, 88}, 0},
      {output_layout, K, {790}, F, 0, {81, 82}, 0},
      {stereo_swapLR, C, {1029}, F, 0, {}, 0},
      {stereo_eye_distance, S, {1027, 1028}, W, -1, {}, 0},
      {geometry_proxies, C, {1030}, F, 0, {}, 0},
      {geometry_xrefs, C, {1032}, F, 0, {}, 0},
      {geometry_particles, C, {1034}, F, 0, {}, 0},
      {geometry_displacement, C, {1060}, F, 0, {}, 0},
      {geometry_motionBlur, C, {1063}, F, 0, {}, 0},
      {engine_type, K, {787}, F, 0, {39, 40, 58}, 0},
      {opencl_textureSize, S, {1037, 1038}, I, 1, {}, 0},
      {opencl_resizeTextures, K, {789}, F, 0, {}, 0},
      {opencl_textureFormat, K, {788}, F, 0, {60, 61, 64}, 0},
      {bundleSize, S, {1012, 1013}, I, 1, {}, 0},
      {raysPerPixel, S, {1014, 1015}, I, 1, {}, 0},
      {distributed_rendering, C, {1051}, F, 0, {}, 0},
      {inproc_rendering, C, {1065}, F, 0, {}, 0},
      {warn_unsupported, C, {1054}, F, 0, {}, 0},
      {warn_nonPhysical, C, {1053}, F, 0, {}, 0},
      {msg_delay, S, {1041, 1056}, F, 1, {}, 0},
      {autoupdate_bitmaps, C, {1059}, F, 0, {}, 0},
      {use_32bit_buffer, C, {1061}, F, 0, {}, 0},
      {stereo_followHeadset, C, {1113}, F, 0, {}, 90},
      {fitToTFB, C, {1114}, F, 0, {}, 92},
  };
  std::set<ParamID> withUi;
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "parameter " << r.id);
    withUi.insert(r.id);
    const ParamDef* d = testBlockDesc().GetParamDefByID(r.id);
    EXPECT_EQ(d->ui, r.ui);
    EXPECT_EQ(d->ctrlIDs, r.ctrls);
    EXPECT_EQ(d->rollout, 0);
    if (r.ui == TYPE_SPINNER) {
      EXPECT_EQ(d->editType, r.edit);
      EXPECT_FLOAT_EQ(d->scale, r.scale);
    }
    EXPECT_EQ(d->items, r.items);
    EXPECT_EQ(d->tooltip, r.tooltip);
  }
  // The check in the other direction: whatever is not in the table must have no control, so a
  // control added to the description without a row fails here.
  for (const ParamDef& d : testBlockDesc().paramdefs)
    if (!withUi.count(d.ID)) {
      EXPECT_EQ(d.ui, TYPE_NONE_UI) << d.ID;
    }
}

// As long as the user has written nothing, a GPU view ignores the stored value and gives the
// default of the owner's role. The stored opencl_bundleSize is 192 from the start, yet an
// ActiveShade owner reads 128.
TEST_F(RendParamsBlock, GpuViewsReadTheDefaultsOfTheOwnersRole) {
  // The role plays a part only with a GPU engine, so the engine is switched before the first read.
  ASSERT_TRUE(pb->SetValue(engine_type, 0, engineOpenCL));
  EXPECT_FALSE(isHostProductionRenderer(owner));
  EXPECT_EQ(pb->GetInt(bundleSize), gpuBundleSizeActiveShade);      // 128
  EXPECT_EQ(pb->GetInt(raysPerPixel), gpuRaysPerPixelActiveShade);  // 1
  makeProduction();
  EXPECT_TRUE(isHostProductionRenderer(owner));
  EXPECT_EQ(pb->GetInt(bundleSize), gpuBundleSizeProduction);      // 192
  EXPECT_EQ(pb->GetInt(raysPerPixel), gpuRaysPerPixelProduction);  // 16

  // Once the user wrote the bundle size it reads as written in either role; rays stay defaulted.
  ASSERT_TRUE(pb->SetValue(bundleSize, 0, 300));
  // The write through the view stored 300 and raised the flag of the bundle size. That flag, not a
  // comparison with the default, tells a user's value from an untouched one.
  EXPECT_EQ(pb->GetInt(opencl_bundleSizeChanged), 1);
  EXPECT_EQ(pb->GetInt(opencl_raysPerPixelChanged), 0);
  EXPECT_EQ(pb->GetInt(opencl_bundleSize), 300);
  // The CPU's value keeps its default, as the write went to the GPU's value only.
  EXPECT_EQ(pb->GetInt(cpu_bundleSize), 128);
  EXPECT_EQ(pb->GetInt(bundleSize), 300);
  EXPECT_EQ(pb->GetInt(raysPerPixel), gpuRaysPerPixelProduction);
  GetCOREInterface()->AssignRenderer(RS_Production, nullptr);
  EXPECT_EQ(pb->GetInt(bundleSize), 300);
  // Each value has a flag of its own: the rays still change from 16 back to 1 with the role, while
  // the bundle size stays at 300.
  EXPECT_EQ(pb->GetInt(raysPerPixel), gpuRaysPerPixelActiveShade);

  ASSERT_TRUE(pb->SetValue(raysPerPixel, 0, 8));
  EXPECT_EQ(pb->GetInt(opencl_raysPerPixelChanged), 1);
  EXPECT_EQ(pb->GetInt(opencl_raysPerPixel), 8);
  EXPECT_EQ(pb->GetInt(cpu_raysPerPixel), 4);
  EXPECT_EQ(pb->GetInt(raysPerPixel), 8);

  // CUDA is a GPU engine too.
  ASSERT_TRUE(pb->SetValue(engine_type, 0, engineCUDA));
  // Both GPU engines share one stored value, so what was written under OpenCL is read under CUDA.
  EXPECT_EQ(pb->GetInt(bundleSize), 300);
}

// With the CPU engine the views pass straight through to the cpu_ parameters, with no role
// defaults and no changed flags.
TEST_F(RendParamsBlock, CpuViewsReadAndWriteTheCpuValues) {
  makeProduction();  // the role matters only for GPU values
  EXPECT_EQ(pb->GetInt(bundleSize), 128);
  EXPECT_EQ(pb->GetInt(raysPerPixel), 4);
  ASSERT_TRUE(pb->SetValue(bundleSize, 0, 64));
  ASSERT_TRUE(pb->SetValue(raysPerPixel, 0, 2));
  EXPECT_EQ(pb->GetInt(cpu_bundleSize), 64);
  EXPECT_EQ(pb->GetInt(cpu_raysPerPixel), 2);
  // Writes through the views must leave the GPU values and their flags alone; a raised flag would
  // later make the GPU view ignore the role.
  EXPECT_EQ(pb->GetInt(opencl_bundleSize), 192);
  EXPECT_EQ(pb->GetInt(opencl_raysPerPixel), 16);
  EXPECT_EQ(pb->GetInt(opencl_bundleSizeChanged), 0);
  EXPECT_EQ(pb->GetInt(opencl_raysPerPixelChanged), 0);
  // Switching the engine switches what the views show.
  ASSERT_TRUE(pb->SetValue(cpu_bundleSize, 0, 32));
  // The value was written directly and not through the view, so the view cannot be holding a copy.
  EXPECT_EQ(pb->GetInt(bundleSize), 32);
  ASSERT_TRUE(pb->SetValue(engine_type, 0, engineOpenCL));
  // No GPU value has been written yet, so this is the default of the production role.
  EXPECT_EQ(pb->GetInt(bundleSize), 192);
  ASSERT_TRUE(pb->SetValue(engine_type, 0, engineCPU));
  EXPECT_EQ(pb->GetInt(bundleSize), 32);
}

// Calls the accessors directly, because the cases without an owner cannot be reached through a
// block.
TEST_F(RendParamsBlock, EngineAccessorLeavesOtherIdsAndOwnerlessBlocksAlone) {
  // Called for a parameter that stands for itself, or without a block, the value is untouched
  // and nothing is written (no recursion into the block).
  PB2Value v;
  // 77 is no default of the parameters used here, so any write by an accessor shows.
  v.i = 77;
  Interval valid = FOREVER;
  engineParamsAccessor.Get(v, owner, traceDepth, 0, 0, valid);
  EXPECT_EQ(v.i, 77);
  // traceDepth would become 77 if the accessor passed the write on; it must remain at 5.
  engineParamsAccessor.Set(v, owner, traceDepth, 0, 0);
  EXPECT_EQ(pb->GetInt(traceDepth), 5);
  engineParamsAccessor.Get(v, nullptr, bundleSize, 0, 0, valid);
  EXPECT_EQ(v.i, 77);
  // Has nothing to check afterwards: the point is that the call returns without an owner to reach
  // a block through.
  engineParamsAccessor.Set(v, nullptr, bundleSize, 0, 0);
  inProcParamAccessor.Get(v, nullptr, inproc_rendering, 0, 0, valid);
  EXPECT_EQ(v.i, 77);
  // Without a block the id maps to itself; with a block on the CPU engine, raysPerPixel maps to
  // cpu_raysPerPixel.
  EXPECT_EQ(EngineParamsAccessor::mappedId(nullptr, bundleSize, 0), bundleSize);
  EXPECT_EQ(EngineParamsAccessor::mappedId(pb, raysPerPixel, 0), cpu_raysPerPixel);
}

// The switch stores its value in inprocRenderingStored. Distributed rendering masks the view but
// must not overwrite the stored value, so that the user's choice comes back afterwards.
TEST_F(RendParamsBlock, InProcessSwitchIsAViewWhileDistributedRenderingIsOff) {
  EXPECT_EQ(pb->GetInt(inproc_rendering), 1);
  ASSERT_TRUE(pb->SetValue(inproc_rendering, 0, 0));
  EXPECT_EQ(pb->GetInt(inprocRenderingStored), 0);
  EXPECT_EQ(pb->GetInt(inproc_rendering), 0);
  // Written on the stored side this time, to show that the view reads it anew.
  ASSERT_TRUE(pb->SetValue(inprocRenderingStored, 0, 1));
  EXPECT_EQ(pb->GetInt(inproc_rendering), 1);

  // With render servers it reads 0 whatever is stored, and writes are dropped.
  ASSERT_TRUE(pb->SetValue(distributed_rendering, 0, 1));
  EXPECT_EQ(pb->GetInt(inproc_rendering), 0);
  // The result is not checked, since only the effect counts: the stored value must still be 1
  // after this write of 0.
  pb->SetValue(inproc_rendering, 0, 0);
  EXPECT_EQ(pb->GetInt(inprocRenderingStored), 1);
  pb->SetValue(inproc_rendering, 0, 1);
  EXPECT_EQ(pb->GetInt(inproc_rendering), 0);
  ASSERT_TRUE(pb->SetValue(distributed_rendering, 0, 0));
  // Reads 1 again because the stored value survived both writes made under distributed rendering.
  EXPECT_EQ(pb->GetInt(inproc_rendering), 1);
}

// The setters return true only if the value was stored exactly as given. Writing 101 to traceDepth
// stores 100 and returns false; writing 7 stores 7 and returns true.
TEST_F(RendParamsBlock, TypedReadsAndRangeHeldWrites) {
  RendererParams p(pb);
  struct IntCase {
    ParamID id;
    int written, stored;
  } ints[] = {
      {traceDepth, 101, 100},
      {traceDepth, -1, 0},
      {traceDepth, 7, 7},
      {cpu_bundleSize, 0, 1},
      {cpu_bundleSize, 2000, 1024},
      {opencl_textureSize, 16, 32},
      {opencl_textureSize, 4096, 2048},
      {max_paths_per_pixel, -5, 0},
      {max_paths_per_pixel, INT_MAX, INT_MAX},
      {output_layout, 2, 1},
      {overrideMtl_excl_type, 4, 3},
      {engine_type, 3, 2},
      {jx_settings_ui_view, -1, 0},
      {unusedInt16, 600000, 525600},
      {stereo_type, 11, 11},  // no range: the combo's index
      {gi, 5, 1},             // bools are 0 or 1
  };
  // All rows write to the same block, so their effects remain. The engine row ends at 2, and
  // cpu_bundleSize ends at 1024; the checks after the loops rely on both.
  for (const IntCase& c : ints) {
    EXPECT_EQ(p.setInt(c.id, c.written), c.written == c.stored) << c.id << " " << c.written;
    EXPECT_EQ(pb->GetInt(c.id), c.stored) << c.id << " " << c.written;
  }
  struct FloatCase {
    ParamID id;
    float written, stored;
  } floats[] = {
      {aa_threshold, -0.5f, 0.0f},     {aa_threshold, 250.0f, 100.0f},
      {aa_threshold, 0.01f, 0.01f},    {max_render_time, 600000.0f, 525600.0f},
      {top_merge_angle, 2.0f, kRad90}, {bottom_merge_angle, -1.0f, 0.0f},
      {msg_delay, 1000.0f, 1000.0f},   {msg_delay, 2e9f, 86400.0f},
      {msg_delay, -3.0f, 0.0f},
  };
  for (const FloatCase& c : floats) {
    // The exact comparison is intended: written and stored are the same literal when the value
    // lies within the range.
    EXPECT_EQ(p.setFloat(c.id, c.written), c.written == c.stored) << c.id << " " << c.written;
    EXPECT_NEAR(p.getFloat(c.id), c.stored, 1e-6) << c.id;
  }
  // A view is held to its own range; the accessor passes that on to the value it stands for
  // (the engine is CUDA by now).
  EXPECT_FALSE(p.setInt(bundleSize, 5000));
  // 5000 was held to the view's upper bound of 4096 and then passed to the GPU value, while the
  // CPU value keeps the 1024 of its last row.
  EXPECT_EQ(pb->GetInt(opencl_bundleSize), 4096);
  EXPECT_EQ(pb->GetInt(cpu_bundleSize), 1024);
  // An id outside the description fails, and so does a write without a block. Reads without a
  // block give 0 or an empty string.
  EXPECT_FALSE(p.setInt(99, 1));
  EXPECT_FALSE(RendererParams(nullptr).setInt(traceDepth, 1));
  EXPECT_EQ(RendererParams(nullptr).getInt(traceDepth), 0);
  EXPECT_EQ(RendererParams(nullptr).getString(tkscene_fileName), MSTR());
}

TEST_F(RendParamsBlock, TextMaterialAndDerivedReads) {
  RendererParams p(pb);
  EXPECT_EQ(p.getString(tkscene_fileName), MSTR(u""));
  ASSERT_TRUE(pb->SetValue(tkscene_fileName, 0, u"C:\\scenes\\out.tkscene"));
  EXPECT_EQ(p.getString(tkscene_fileName), MSTR(u"C:\\scenes\\out.tkscene"));
  EXPECT_EQ(p.getMtl(overrideMtl_mtl), nullptr);

  EXPECT_TRUE(p.excludedLayers().empty());
  // The second name is the text "0" and must come back as a name, not as a number or as the end of
  // the list.
  const MCHAR* layers[] = {u"Layer A", u"0"};
  pb->Append(overrideMtl_excl_layers, 2, layers);
  ASSERT_EQ(p.excludedLayers().size(), 2u);
  EXPECT_EQ(p.excludedLayers()[0], MSTR(u"Layer A"));
  EXPECT_EQ(p.excludedLayers()[1], MSTR(u"0"));

  EXPECT_FALSE(p.gpuEngine());
  p.setInt(engine_type, engineCUDA);
  EXPECT_TRUE(p.gpuEngine());
  EXPECT_EQ(p.undersamplingLevel(), 0);
  p.setInt(Undersampling, 1);
  // The parameter is a switch, but the reader turns it into a level: off is 0, on is 4.
  EXPECT_EQ(p.undersamplingLevel(), 4);
  EXPECT_EQ(p.pathsPerPixelLimit(), 10000);
  // 0 is stored as 0 and means no limit for the engine control.
  EXPECT_TRUE(p.setInt(max_paths_per_pixel, 0));
  EXPECT_EQ(p.getInt(max_paths_per_pixel), 0);
  // The conversion takes place only in this reader: getInt still gives the stored 0, so the dialog
  // goes on showing 0.
  EXPECT_EQ(p.pathsPerPixelLimit(), INT_MAX);
}

// Gathers every string id in use, from the block name and rollout title to names, tooltips and
// combo entries, so an entry missing from the string table is found wherever it is used.
TEST_F(RendParamsBlock, EveryStringIdOfTheDescriptionHasItsText) {
  TeskJxParamBlockDesc& d = testBlockDesc();
  std::vector<StringResID> used = {d.local_name, d.rollouts[1].title};
  for (const ParamDef& p : d.paramdefs) {
    // Id 0 means that the parameter has no text, so it is left out of the look-up.
    if (p.local_name) used.push_back(p.local_name);
    if (p.tooltip) used.push_back(p.tooltip);
    used.insert(used.end(), p.items.begin(), p.items.end());
  }
  for (StringResID id : used) EXPECT_NE(rendererParamString(id), nullptr) << id;
  // Local names are the internal names except where the dialog shows another text.
  for (const ParamDef& p : d.paramdefs) {
    // The ids whose text differs from the internal name. A parameter given a readable label
    // belongs in this set, or the comparison below fails.
    static const std::set<StringResID> ownText = {57, 72, 73, 78, 80, 83, 84, 89, 91};
    if (!p.local_name || p.int_name.isNull() || ownText.count(p.local_name)) continue;
    EXPECT_EQ(MSTR(rendererParamString(p.local_name)), p.int_name) << p.ID;
  }
  EXPECT_EQ(MSTR(rendererParamString(72)), MSTR(u"In-process Jx rendering"));
  EXPECT_EQ(MSTR(rendererParamString(88)), MSTR(u"Oculus Rift (stereo)"));
  EXPECT_EQ(MSTR(rendererParamString(64)), MSTR(u"8-bit"));
  // Unused ids give null, not an empty text; the non-null check above depends on that.
  EXPECT_EQ(rendererParamString(1), nullptr);
  EXPECT_EQ(rendererParamString(94), nullptr);
}

// Engine, bundle size, in-process switch and file name are all moved off their defaults first, so
// that both a lost copy and an incomplete reset show.
TEST_F(RendParamsBlock, ClonedAndResetBlocksKeepTheirViewsOnTheirOwnOwner) {
  ASSERT_TRUE(pb->SetValue(engine_type, 0, engineOpenCL));
  ASSERT_TRUE(pb->SetValue(bundleSize, 0, 300));
  ASSERT_TRUE(pb->SetValue(inproc_rendering, 0, 0));
  ASSERT_TRUE(pb->SetValue(tkscene_fileName, 0, u"a.tkscene"));

  RemapDir* remap = NewRemapDir();
  // The remap directory is needed only during the clone and is released right after it.
  auto* clone = static_cast<Owner*>(owner->Clone(*remap));
  remap->DeleteThis();
  ASSERT_NE(clone, nullptr);
  IParamBlock2* cpb = clone->GetParamBlockByID(blockId);
  ASSERT_NE(cpb, nullptr);
  // Two separate blocks are the precondition for the rest: with a shared one, the reads below
  // would pass without anything having been copied.
  ASSERT_NE(cpb, pb);
  EXPECT_EQ(cpb->GetInt(bundleSize), 300);
  // The flag must be copied with the value; without it the clone would read its role's default of
  // 128 instead of 300.
  EXPECT_EQ(cpb->GetInt(opencl_bundleSizeChanged), 1);
  EXPECT_EQ(cpb->GetInt(inproc_rendering), 0);
  EXPECT_EQ(MSTR(cpb->GetStr(tkscene_fileName)), MSTR(u"a.tkscene"));
  // The clone's views write the clone's block only.
  ASSERT_TRUE(cpb->SetValue(bundleSize, 0, 400));
  EXPECT_EQ(cpb->GetInt(opencl_bundleSize), 400);
  // The accessor finds the block through the owner it is called for, so the write of 400 to the
  // clone leaves the original at 300.
  EXPECT_EQ(pb->GetInt(opencl_bundleSize), 300);
  clone->DeleteMe();

  // Resetting the class's blocks brings every parameter and view back to its default.
  testClassDesc().Reset(owner);
  // Fetched again, as the reset may have given the owner another block than the one pb pointed to.
  pb = owner->GetParamBlockByID(blockId);
  ASSERT_NE(pb, nullptr);
  EXPECT_EQ(pb->GetInt(engine_type), engineCPU);
  EXPECT_EQ(pb->GetInt(opencl_bundleSizeChanged), 0);
  // The engine is back on the CPU, so this is the CPU's default and no longer the 300 written for
  // the GPU.
  EXPECT_EQ(pb->GetInt(bundleSize), 128);
  EXPECT_EQ(pb->GetInt(inproc_rendering), 1);
  EXPECT_EQ(MSTR(pb->GetStr(tkscene_fileName)), MSTR(u""));
}
