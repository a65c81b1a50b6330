// The renderer object: construction, references, saving and loading, cloning, the host
// interfaces it answers, stereo layout and motion-blur interval, and stopping the render
// thread while window messages keep flowing.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <string>
#include <memory>
#include <vector>

#include "export/textures/bitmapwatch.h"
#include "platform/maxsdk/bitmap.h"
#include "platform/maxsdk/cameras.h"
#include "platform/maxsdk/hostmtl.h"
#include "platform/maxsdk/maxtime.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/renderelement.h"
#include "platform/maxsdk/renderelements.h"
#include "platform/maxsdk/saveload.h"
#include "platform/prodrender/prodrenderer.h"
#include "platform/maxsdk/notify.h"
#include "platform/win32/messages.h"
#include "platform/win32/process.h"
#include "platform/win32/sync.h"
#include "platform/win32/thread.h"
#include "platform/win32/window.h"
#include "plugins/sessionhooks.h"
#include "plugins/wrapperlist.h"
#include "session/rendererparams.h"
#include "session/tests/teskjxtest.h"
#include "vrdisplay/vrcontrollers.h"

namespace {

// The fixture owns r_ and the nodes that node() hands out, so tests don't delete those. A second
// renderer made inside a test is the test's own to delete. The exclude list and activeRenderer are
// globals that outlive a test, which is why TearDown empties and clears them, before the base
// class unloads the plug-in.
class TeskJxMaxTest : public TeskJxHostTest {
 protected:
  // A scene node that goes with the test.
  INode* node() {
    nodes_.push_back(new INode());
    return nodes_.back();
  }
  void SetUp() override {
    // The base SetUp has to come first, since it registers the entry points through which
    // createRenderer finds the class. A fatal assertion in there leaves the base function but not
    // this one, so the null check below is still needed.
    TeskJxHostTest::SetUp();
    r_ = createRenderer();
    ASSERT_NE(r_, nullptr);
  }
  void TearDown() override {
    // r_ is null when SetUp failed or when a test deleted the renderer itself, as the auto-start
    // test does. A test that deletes it must also set r_ to null, or it would be deleted twice
    // here.
    if (r_) r_->DeleteMe();
    for (INode* n : nodes_) n->DeleteMe();
    overrideExcludeList().SetSize(0);
    activeRenderer = nullptr;
    TeskJxHostTest::TearDown();
  }
  TeskJxMax* r_ = nullptr;
  std::vector<INode*> nodes_;
};

TEST_F(TeskJxMaxTest, ConstructionMakesBlockAndHiddenProductionRenderer) {
  ASSERT_NE(r_->pblock, nullptr);
  EXPECT_EQ(r_->pblock->ID(), 0);
  ASSERT_NE(r_->productionRenderer, nullptr);
  EXPECT_EQ(r_->productionRenderer->ClassID(), TKRENDER_CLASS_ID);
  IParamBlock2* gi = r_->productionRenderer->GetParamBlockByID(4);
  ASSERT_NE(gi, nullptr);
  EXPECT_EQ(gi->GetInt(15), 1);
  EXPECT_EQ(r_->ClassID(), Class_ID(0x698a4b98, 0x4edd05f5));
  EXPECT_EQ(r_->SuperClassID(), 0xF00u);
  EXPECT_EQ(r_->messageDelay, 2.0f);
  EXPECT_EQ(r_->warnUnsupportedOn, 1);
  EXPECT_EQ(r_->imageWidth, GetCOREInterface()->GetRendWidth());
  EXPECT_NE(r_->popupMenu, nullptr);
  EXPECT_TRUE(r_->region.IsEmpty());
}

TEST_F(TeskJxMaxTest, ReferencesAndSubAnims) {
  EXPECT_EQ(r_->NumRefs(), 2);
  EXPECT_EQ(r_->GetReference(0), r_->pblock);
  EXPECT_EQ(r_->GetReference(1), r_->productionRenderer);
  EXPECT_EQ(r_->GetReference(2), nullptr);
  EXPECT_EQ(r_->NumSubs(), 2);
  EXPECT_EQ(r_->SubAnim(1), r_->productionRenderer);
  EXPECT_EQ(r_->SubAnim(5), nullptr);
  EXPECT_EQ(r_->SubAnimName(0).ToUTF8(), "Tesk Jx parameters");
  EXPECT_EQ(r_->SubAnimName(1).ToUTF8(), "Tesk settings");
  EXPECT_EQ(r_->SubAnimName(2).ToUTF8(), "???");
  EXPECT_EQ(r_->NumParamBlocks(), 1);
  EXPECT_EQ(r_->GetParamBlock(0), r_->pblock);
  EXPECT_EQ(r_->GetParamBlock(1), nullptr);
  EXPECT_EQ(r_->GetParamBlockByID(0), r_->pblock);
  EXPECT_EQ(r_->GetParamBlockByID(1), nullptr);
  EXPECT_TRUE(r_->IsRealDependency(r_->pblock));
  EXPECT_TRUE(r_->ShouldPersistWeakReference(r_->productionRenderer));
  EXPECT_FALSE(r_->IsRealDependency(nullptr));
  // Slots past the two are ignored.
  r_->SetReference(2, r_->pblock);
  EXPECT_EQ(r_->GetReference(2), nullptr);
}

// Lists the top-level chunks in file order. CloseChunk moves past whatever was left unread, so
// chunks nested in another one are not reported: the exclude list chunk 0x140 has chunks of its
// own inside, yet shows up as one entry.
std::vector<USHORT> chunkIds(const std::vector<BYTE>& bytes, std::vector<ULONG>* lengths = nullptr) {
  MemoryLoad load(bytes);
  std::vector<USHORT> ids;
  while (load.OpenChunk() == IO_OK) {
    ids.push_back(load.CurChunkID());
    if (lengths) lengths->push_back(load.CurChunkLength());
    load.CloseChunk();
  }
  return ids;
}

TEST_F(TeskJxMaxTest, SavesThreeChunksAndRestoresTheExcludeList) {
  INode* a = node();
  INode* b = node();
  overrideExcludeList().AddNode(a);
  overrideExcludeList().AddNode(b);
  MemorySave save;
  ASSERT_EQ(r_->Save(&save), IO_OK);
  std::vector<ULONG> lengths;
  EXPECT_EQ(chunkIds(save.Bytes(), &lengths), (std::vector<USHORT>{0x120, 0x130, 0x140}));
  EXPECT_EQ(lengths[0], 4u);
  EXPECT_EQ(lengths[1], 4u);

  // Emptied so that the two nodes found below can only have come from Load. They must come back as
  // the same pointers and in the order they were added.
  overrideExcludeList().SetSize(0);
  MemoryLoad load(save.Bytes());
  ASSERT_EQ(r_->Load(&load), IO_OK);
  ASSERT_EQ(overrideExcludeList().Count(), 2);
  EXPECT_EQ(overrideExcludeList()[0], a);
  EXPECT_EQ(overrideExcludeList()[1], b);
}

TEST_F(TeskJxMaxTest, LoadSkipsOtherChunksAndStopsAtAnError) {
  INode* a = node();
  ExclList saved;
  saved.AddNode(a);
  MemorySave save;
  const int word = 7;
  ULONG n = 0;
  // The unknown 0x999 sits between two known chunks and carries four bytes like them, so Load has
  // to step over its content correctly to reach 0x130 and then the exclude list behind it.
  for (USHORT id : {USHORT(0x120), USHORT(0x999), USHORT(0x130)}) {
    save.BeginChunk(id);
    save.Write(&word, sizeof word, &n);
    save.EndChunk();
  }
  save.BeginChunk(0x140);
  saved.Save(&save);
  save.EndChunk();
  MemoryLoad load(save.Bytes());
  ASSERT_EQ(r_->Load(&load), IO_OK);
  ASSERT_EQ(overrideExcludeList().Count(), 1);
  EXPECT_EQ(overrideExcludeList()[0], a);

  // An exclude list chunk whose flags record is cut short.
  MemorySave bad;
  bad.BeginChunk(0x140);
  bad.BeginChunk(0x4040);  // the list's flags chunk
  // Two bytes are too few for the flags record, so reading the nested chunk fails. That error has
  // to travel out through the exclude list to the renderer's own Load instead of ending as an
  // empty list and IO_OK.
  const BYTE half[2] = {1, 2};
  bad.Write(half, sizeof half, &n);
  bad.EndChunk();
  bad.EndChunk();
  MemoryLoad badLoad(bad.Bytes());
  EXPECT_NE(r_->Load(&badLoad), IO_OK);
}

TEST_F(TeskJxMaxTest, ParameterBlockSavesAndLoadsItsValues) {
  RendererParams p(r_->pblock);
  p.setInt(jxparams::traceDepth, 9);
  // 0.25 has an exact binary form, so the exact comparison after loading is sound.
  p.setFloat(jxparams::aa_threshold, 0.25f);
  p.setInt(jxparams::stereo_type, 3);
  r_->pblock->SetValue(jxparams::tkscene_fileName, 0, u"C:\\scenes\\out.tkscene");
  // The table needs its two slots before SetValue can fill them by index, the last argument of the
  // calls below.
  r_->pblock->Append(jxparams::overrideMtl_excl_layers, 2, nullptr);
  r_->pblock->SetValue(jxparams::overrideMtl_excl_layers, 0, u"Layer A", 0);
  r_->pblock->SetValue(jxparams::overrideMtl_excl_layers, 0, u"", 1);
  MemorySave save;
  ASSERT_EQ(r_->pblock->Save(&save), IO_OK);

  TeskJxMax* other = createRenderer();
  ASSERT_NE(other, nullptr);
  MemoryLoad load(save.Bytes());
  ASSERT_EQ(other->pblock->Load(&load), IO_OK);
  RendererParams q(other->pblock);
  EXPECT_EQ(q.getInt(jxparams::traceDepth), 9);
  EXPECT_EQ(q.getFloat(jxparams::aa_threshold), 0.25f);
  EXPECT_EQ(q.getInt(jxparams::stereo_type), 3);
  EXPECT_EQ(q.getString(jxparams::tkscene_fileName).ToUTF8(), "C:\\scenes\\out.tkscene");
  // p still reads the source block, so this compares the loaded layers with the saved ones, while
  // the Count below checks the raw table behind them.
  EXPECT_EQ(q.excludedLayers(), p.excludedLayers());
  EXPECT_EQ(other->pblock->Count(jxparams::overrideMtl_excl_layers), 2);

  // A count the chunk cannot hold is refused and leaves the table as it was.
  MemorySave bad;
  bad.BeginChunk(0x0100);
  const int id = jxparams::overrideMtl_excl_layers;
  // The count claims 0x40000000 entries, over a thousand million, but the chunk ends right after
  // it. The loader has to hold the count against the bytes left before it resizes the table,
  // otherwise the Count check below would no longer find 2.
  const ULONG huge = 0x40000000;
  ULONG n = 0;
  bad.Write(&id, sizeof id, &n);
  bad.Write(&huge, sizeof huge, &n);
  bad.EndChunk();
  MemoryLoad badLoad(bad.Bytes());
  EXPECT_EQ(other->pblock->Load(&badLoad), IO_ERROR);
  EXPECT_EQ(other->pblock->Count(jxparams::overrideMtl_excl_layers), 2);
  other->DeleteMe();
}

TEST_F(TeskJxMaxTest, CloneTakesClonesOfBlockAndProductionRenderer) {
  RendererParams(r_->pblock).setInt(jxparams::traceDepth, 7);
  RemapDir* remap = NewRemapDir();
  // Clone hands back a general reference target, so the pointer is brought down to Renderer first
  // and then to TeskJxMax. The remap directory serves just this one call and is released straight
  // after it.
  auto* clone = static_cast<TeskJxMax*>(static_cast<Renderer*>(r_->Clone(*remap)));
  remap->DeleteThis();
  ASSERT_NE(clone, nullptr);
  ASSERT_NE(clone->pblock, nullptr);
  EXPECT_NE(clone->pblock, r_->pblock);
  EXPECT_EQ(RendererParams(clone->pblock).getInt(jxparams::traceDepth), 7);
  ASSERT_NE(clone->productionRenderer, nullptr);
  EXPECT_NE(clone->productionRenderer, r_->productionRenderer);
  EXPECT_EQ(clone->productionRenderer->ClassID(), TKRENDER_CLASS_ID);
  EXPECT_EQ(clone->GetReference(0), clone->pblock);
  // The original keeps its own.
  EXPECT_EQ(RendererParams(r_->pblock).getInt(jxparams::traceDepth), 7);
  clone->DeleteMe();
}

TEST_F(TeskJxMaxTest, ResetParamsRestoresDefaultsAndEmptiesTheExcludeList) {
  const int dflt = RendererParams(r_->pblock).getInt(jxparams::traceDepth);
  // An offset from the default, not a fixed number, makes sure that the value differs from what
  // ResetParams must bring back.
  RendererParams(r_->pblock).setInt(jxparams::traceDepth, dflt + 3);
  overrideExcludeList().AddNode(node());
  r_->ResetParams();
  EXPECT_EQ(RendererParams(r_->pblock).getInt(jxparams::traceDepth), dflt);
  EXPECT_EQ(overrideExcludeList().Count(), 0);
}

TEST_F(TeskJxMaxTest, InterfacesByIdentifier) {
  // The casts matter: the renderer has several base classes, and a caller uses the returned
  // pointer as the interface itself. The address must therefore be that of the matching base part,
  // which can differ from the address of the whole object.
  EXPECT_EQ(r_->GetInterface(ULONG(0x12345678)), static_cast<IInteractiveRender*>(r_));
  EXPECT_EQ(r_->GetInterface(ULONG(0xcafeface)), static_cast<IRenderElementCompatible*>(r_));
  EXPECT_EQ(r_->GetInterface(Interface_ID(0x313c6db9, 0x42890bb3)), static_cast<ITabDialogObject*>(r_));
  EXPECT_EQ(r_->GetInterface(Interface_ID(0x27c85c29, 0x0fab6ee0)), static_cast<IRendererRequirements*>(r_));
  BaseInterface* mixin = r_->GetInterface(Interface_ID(0x7171539b, 0x4c9b2c97));
  ASSERT_NE(mixin, nullptr);
  EXPECT_EQ(mixin->GetID(), Interface_ID(0x7171539b, 0x4c9b2c97));
  // Its four properties hand out the VR controllers, as MAXScript finds them by name.
  auto* fp = static_cast<FPMixinInterface*>(static_cast<TeskJxMixinInterface*>(r_));
  ASSERT_NE(fp->GetDesc(), nullptr);
  EXPECT_EQ(fp->GetDesc()->internal_name, MSTR(u"teskjxmax_interface"));
  // The class descriptor and the object must give out the very same interface descriptor, so the
  // comparison is by pointer.
  EXPECT_EQ(teskJxRenderClassDesc().GetInterface(Interface_ID(0x7171539b, 0x4c9b2c97)), fp->GetDesc());
  const MCHAR* names[4] = {u"vrControllerLTouch", u"vrControllerRTouch", u"vrControllerRemote", u"vrControllerXBox"};
  for (int i = 0; i < 4; i++) {
    // The loop index stands for three things at once: the position in names, the function ID and
    // the controller's index. Changing the order of the properties breaks this match. With no
    // setter ID, the properties can be read but not assigned.
    const FunctionID id = fp->FindFn(names[i]);
    EXPECT_EQ(id, i) << i;
    EXPECT_EQ(fp->GetDesc()->FindProperty(id)->setter_ID, FP_NO_FUNCTION);
    FPValue v;
    ASSERT_EQ(fp->Invoke(id, v), FPS_OK);
    EXPECT_EQ(v.type, TYPE_INTERFACE);
    EXPECT_EQ(v.fpi, getVRController(i));
  }
  FPValue none;
  EXPECT_EQ(fp->Invoke(4, none), FPS_NO_SUCH_FUNCTION);
  EXPECT_EQ(r_->GetInterface(Interface_ID(1, 2)), nullptr);
  // While another renderer's session runs, the interactive face is that renderer's.
  TeskJxMax* other = createRenderer();
  ASSERT_NE(other, nullptr);
  // With activeRenderer set, r_ answers with the other renderer's interactive part, so a caller
  // that holds the wrong renderer still reaches the running session.
  activeRenderer = other;
  EXPECT_EQ(r_->GetInterface(ULONG(0x12345678)), static_cast<IInteractiveRender*>(other));
  EXPECT_EQ(other->GetInterface(ULONG(0x12345678)), static_cast<IInteractiveRender*>(other));
  // And the running one refuses the host's auto-delete.
  sessionStage = 10;
  EXPECT_EQ(other->AutoDelete(), REF_SUCCEED);
  // Both globals go back before DeleteMe, so that the renderer is no longer the running one when
  // it is deleted. Left set, activeRenderer would point at a deleted object.
  sessionStage = -1;
  activeRenderer = nullptr;
  other->DeleteMe();
}

TEST_F(TeskJxMaxTest, RenderElementsCompatibleWhenTheyAnswerTheInterface) {
  HostRenderElement plain(Class_ID(0x1111, 0x2222));
  HostRenderElement ours(Class_ID(0x3333, 0x4444));
  // A stand-alone integer is enough here, because the element just has to answer the interface ID
  // with a non-null pointer.
  int face = 0;
  ours.AddInterface(ULONG(0x42db2d43), &face);
  EXPECT_FALSE(r_->IsCompatible(&plain));
  EXPECT_TRUE(r_->IsCompatible(&ours));
  EXPECT_FALSE(r_->IsCompatible(nullptr));
}

TEST_F(TeskJxMaxTest, RequirementsByRoleAndOutput) {
  Interface* ip = GetCOREInterface();
  EXPECT_TRUE(r_->HasRequirement(IRendererRequirements::kRequirement_NoPauseSupport));
  EXPECT_FALSE(r_->HasRequirement(IRendererRequirements::kRequirement_NoVFB));
  EXPECT_FALSE(r_->HasRequirement(IRendererRequirements::kRequirement_SupportsConcurrentRendering));
  // Not the production renderer: 32-bit output is always wanted.
  EXPECT_TRUE(r_->HasRequirement(IRendererRequirements::kRequirement_Wants32bitFPOutput));

  // From here on r_ is the host's production renderer, and 32-bit output is no longer a plain yes:
  // it depends on the output file, the render elements and the hidden renderer's settings, tried
  // one after another below.
  ip->AssignRenderer(RS_Production, r_);
  ASSERT_EQ(ip->GetCurrentRenderer(false), r_);
  const struct {
    const MCHAR* file;
    bool wants;
  } files[] = {{u"C:\\out\\image.EXR", true}, {u"image.hdr", true}, {u"a.b.Rad", true},
               {u"image.png", false},         {u"exr", false},      {u"image.exr.png", false}};
  // The extension is what follows the last dot, compared without regard to case. So "a.b.Rad"
  // counts as rad, "image.exr.png" counts as png, and the bare name "exr" has no extension at all.
  for (const auto& f : files) {
    ip->GetRendFileBI().SetName(f.file);
    EXPECT_EQ(r_->HasRequirement(IRendererRequirements::kRequirement_Wants32bitFPOutput), f.wants)
        << MSTR(f.file).ToUTF8();
  }
  // A float-output render element asks for it too, as does the production renderer's switch.
  ip->GetRendFileBI().SetName(u"image.png");
  HostRenderElement element(Class_ID(0x744c782c, 0x57a120f4));
  ip->GetRenderElementMgr(RS_Production)->AppendMergedRenderElement(&element);
  EXPECT_TRUE(r_->HasRequirement(IRendererRequirements::kRequirement_Wants32bitFPOutput));
  // Taken out again for two reasons: the element lives on the stack, and with it gone and a png as
  // the output file, the switch set below is the sole thing left that can ask for 32-bit output.
  ip->GetRenderElementMgr(RS_Production)->RemoveRenderElement(&element);
  IParamBlock2* output = r_->productionRenderer->GetParamBlockByID(15);
  ASSERT_NE(output, nullptr);
  output->SetValue(280, 0, 1);
  EXPECT_TRUE(r_->HasRequirement(IRendererRequirements::kRequirement_Wants32bitFPOutput));
  output->SetValue(170, 0, 1);
  EXPECT_TRUE(r_->HasRequirement(IRendererRequirements::kRequirement_NoVFB));
  // The host must let go of the renderer before TearDown deletes it.
  ip->AssignRenderer(RS_Production, nullptr);
}

// Types 1, 9 and 11 give the output layout plus one: layout 0 becomes 1 and layout 1 becomes 2.
// Types 0, 7, 8 and 10 are listed with output layout 1 to show that they give 0 in spite of it.
TEST_F(TeskJxMaxTest, StereoLayoutByTypeAndOutputLayout) {
  const struct {
    int type, layout, expected;
  } cases[] = {{0, 1, 0}, {1, 0, 1}, {1, 1, 2},  {6, 0, 1},  {7, 1, 0}, {8, 1, 0},
               {9, 1, 2}, {9, 0, 1}, {10, 1, 0}, {11, 0, 1}, {11, 1, 2}};
  RendererParams p(r_->pblock);
  for (const auto& c : cases) {
    p.setInt(jxparams::stereo_type, c.type);
    p.setInt(jxparams::output_layout, c.layout);
    // Reading the type back first shows that the block kept the number as set, so a wrong layout
    // below is down to getStereoLayout and not to a clamped parameter.
    ASSERT_EQ(p.getInt(jxparams::stereo_type), c.type);
    EXPECT_EQ(r_->getStereoLayout(), c.expected) << "type " << c.type << " layout " << c.layout;
  }
}

// A physical camera with the block 0 parameters the motion blur reads.
class PhysicalCameraNode {
 public:
  PhysicalCameraNode() : desc_(0, u"physical", 0, nullptr, 0) {
    desc_.AddParam(12, u"shutter_length_seconds", TYPE_FLOAT);
    desc_.AddParam(13, u"type", TYPE_INT);
    desc_.AddParam(14, u"shutter_angle", TYPE_FLOAT);
    desc_.AddParam(15, u"latency", TYPE_FLOAT);
    desc_.AddParam(17, u"shutter_offset", TYPE_FLOAT);
    camera_ = new HostCamera(PHYSICAL_CAMERA_TK_CLASS_ID, u"Physical");
    block_ = camera_->AddParamBlock(&desc_);
    node_ = new INode();
    node_->SetObjectRef(camera_);
  }
  // The destructor body runs before the members go, so the descriptor that the camera's block was
  // made from is still there while the node is deleted.
  ~PhysicalCameraNode() { node_->DeleteMe(); }
  INode* node() { return node_; }
  IParamBlock2* block() { return block_; }

 private:
  ParamBlockDesc2 desc_;
  HostCamera* camera_;
  IParamBlock2* block_;
  INode* node_;
};

TEST_F(TeskJxMaxTest, MotionBlurIntervalFromVelocityCameraOrProductionSettings) {
  const int tpf = GetTicksPerFrame();
  // The expected times rest on 30 frames per second: 4800 ticks a second divided by 30 is 160.
  // Being a multiple of 4, it also keeps the quarter frames below whole.
  ASSERT_EQ(tpf, 160);
  const TimeValue t = 10 * tpf;
  TimeValue s = 0, e = 0;

  // Velocity element without motion blur: one frame from t.
  r_->motionBlurOn = 0;
  r_->hasVelocityElement = 1;
  r_->getMotionBlurInterval(t, s, e);
  EXPECT_EQ(s, t);
  EXPECT_EQ(e, t + tpf);
  r_->hasVelocityElement = 0;

  // The production renderer's duration and centre.
  IParamBlock2* mb = r_->productionRenderer->GetParamBlockByID(10);
  ASSERT_NE(mb, nullptr);
  // The interval runs from centre minus half the duration to centre plus half the duration, in
  // frames from t. With t at 1600, duration 0.5 and centre 0 give 1560 to 1640; duration 1 and
  // centre 1, the fallback used further down, give 1680 to 1840.
  mb->SetValue(73, 0, 0.5f);
  mb->SetValue(162, 0, 0.0f);
  r_->getMotionBlurInterval(t, s, e);
  EXPECT_EQ(s, t - tpf / 4);
  EXPECT_EQ(e, t + tpf / 4);

  PhysicalCameraNode cam;
  r_->cameraNode = cam.node();
  // A camera node takes the place of the production settings. An angle of 180 is half a frame, 80
  // ticks, and an offset of 90 moves the start by 40. A shutter of 60 means 1/60 second, 4800 / 60
  // = 80 ticks. A still camera without shutter and an unknown type fall back to duration 1 and
  // centre 1, not to the 0.5 and 0 still stored in the production block.
  const struct {
    const char* what;
    int type;
    float shutter, angle, offset, latency;
    TimeValue start, end;
  } cases[] = {
      {"cine 180", 1, 0, 180, 0, 0, t, t + tpf / 2},
      {"cine 90 offset 90", 1, 0, 90, 90, 0, t + tpf / 4, t + tpf / 2},
      {"still 1/60 at 30 fps", 0, 60, 0, 0, 0, t, t + tpf / 2},
      {"still without shutter", 0, 0, 0, 0, 0, t + tpf / 2, t + 3 * tpf / 2},
      {"video latency 0", 2, 0, 0, 0, 0, t - tpf, t},
      {"other type", 5, 0, 0, 0, 0, t + tpf / 2, t + 3 * tpf / 2},
  };
  for (const auto& c : cases) {
    // All five parameters are written for each case, so none is left over from the case before.
    cam.block()->SetValue(13, 0, c.type);
    cam.block()->SetValue(12, 0, c.shutter);
    cam.block()->SetValue(14, 0, c.angle);
    cam.block()->SetValue(17, 0, c.offset);
    cam.block()->SetValue(15, 0, c.latency);
    r_->getMotionBlurInterval(t, s, e);
    EXPECT_EQ(s, c.start) << c.what;
    EXPECT_EQ(e, c.end) << c.what;
  }
  // cam is destroyed at the end of this test, but r_ lives on until TearDown, so the pointer has
  // to be cleared here.
  r_->cameraNode = nullptr;

  // Without a production renderer: duration 1, centre 1.
  r_->ReplaceReference(1, nullptr);
  r_->getMotionBlurInterval(t, s, e);
  EXPECT_EQ(s, t + tpf / 2);
  EXPECT_EQ(e, t + 3 * tpf / 2);
  EXPECT_EQ(r_->getProdMotionBlurSamples(), 2);
}

TEST_F(TeskJxMaxTest, ProductionMotionBlurSamples) {
  EXPECT_EQ(r_->getProdMotionBlurSamples(), 2);
  r_->productionRenderer->GetParamBlockByID(10)->SetValue(76, 0, 5);
  EXPECT_EQ(r_->getProdMotionBlurSamples(), 5);
}

TEST_F(TeskJxMaxTest, LoadingForbidsAutoStartUntilAFileHasBeenOpened) {
  // Starts at 1 so that the drop to 0 made by creating with the loading flag can be seen.
  autoStartAllowed = 1;
  auto* loaded = static_cast<TeskJxMax*>(static_cast<Renderer*>(teskJxRenderClassDesc().Create(TRUE)));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(autoStartAllowed, 0);
  BroadcastNotification(kNotifyFilePostOpen);
  EXPECT_EQ(autoStartAllowed, 1);
  // A deleted renderer is no longer told.
  loaded->DeleteMe();
  // r_ has to go as well, because a renderer still listening could set the flag. With both
  // deleted, the second broadcast must leave the 0 written below as it is. The flag is a global,
  // so it returns to 1 at the end for the tests that follow.
  r_->DeleteMe();
  r_ = nullptr;
  autoStartAllowed = 0;
  BroadcastNotification(kNotifyFilePostOpen);
  EXPECT_EQ(autoStartAllowed, 0);
  autoStartAllowed = 1;
}

TEST_F(TeskJxMaxTest, MaterialDropSetsTheOverrideMaterial) {
  auto* mtl = new HostMtl(Class_ID(2, 0), u"Standard");
  const IPoint2 p(1, 1);
  EXPECT_EQ(r_->GetDragType(nullptr, p), MATERIAL_CLASS_ID);
  EXPECT_TRUE(r_->OkToDrop(mtl, nullptr, nullptr, p, MATERIAL_CLASS_ID));
  EXPECT_FALSE(r_->OkToDrop(mtl, nullptr, nullptr, p, TEXMAP_CLASS_ID));
  EXPECT_EQ(r_->SlotOwner(), OWNER_SCENE);
  EXPECT_EQ(r_->GetInstance(nullptr, p, MATERIAL_CLASS_ID), nullptr);
  r_->Drop(mtl, nullptr, p, MATERIAL_CLASS_ID);
  EXPECT_EQ(RendererParams(r_->pblock).getMtl(jxparams::overrideMtl_mtl), mtl);
  EXPECT_EQ(r_->GetInstance(nullptr, p, MATERIAL_CLASS_ID), static_cast<ReferenceTarget*>(mtl));
  // The block holds the material now; it goes with the block.
}

TEST_F(TeskJxMaxTest, ProductionFrameBufferOfTheHostsProductionRenderer) {
  Interface* ip = GetCOREInterface();
  int useTFB = 0;
  // The interactive renderer as the host's production renderer: its hidden one answers.
  ip->AssignRenderer(RS_Production, r_);
  auto* prod = static_cast<TkProductionRenderer*>(static_cast<Renderer*>(r_->productionRenderer));
  // The frame buffer is compared by address and not used as an object, so the address of a local
  // integer will do. It is taken out of the production renderer again before this function
  // returns.
  int fakeWindow = 0;
  auto* tfb = reinterpret_cast<TUtils::TeskTFB*>(&fakeWindow);
  prod->setFrameBuffer(tfb);
  prod->GetParamBlockByID(15)->SetValue(170, 0, 0);
  EXPECT_EQ(r_->getProductionTFB(useTFB), tfb);
  EXPECT_EQ(useTFB, 0);
  // Parameter 170 changes just the useTFB result; the frame buffer itself is returned with either
  // setting.
  prod->GetParamBlockByID(15)->SetValue(170, 0, 1);
  EXPECT_EQ(r_->getProductionTFB(useTFB), tfb);
  EXPECT_EQ(useTFB, 1);
  prod->setFrameBuffer(nullptr);
  ip->AssignRenderer(RS_Production, nullptr);
}

TEST_F(TeskJxMaxTest, WrapperListMadeOnFirstUseAndAgainAfterTheHostDeletedIt) {
  // A list left by an earlier test would hide the creation on first use.
  if (wrapperList) wrapperList->DeleteMe();
  TeskJxWrapperList* list = TeskJxMax::getWrapperList();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->ClassID(), TESKJX_WRAPPER_LIST_CLASS_ID);
  EXPECT_EQ(TeskJxMax::getWrapperList(), list);
  list->DeleteMe();
  // Deleting the list must clear the global, because getWrapperList returns whatever it holds and
  // would otherwise hand out a deleted object.
  EXPECT_EQ(wrapperList, nullptr);
  TeskJxWrapperList* again = TeskJxMax::getWrapperList();
  ASSERT_NE(again, nullptr);
  again->DeleteMe();
}

TEST_F(TeskJxMaxTest, FlushDeliversTheQueuedNodeEvents) {
  MaxNodeEvents::reset();
  struct Counting : TeskJxNodeEventCallback {
    void GeometryChanged(NodeKeyTab& keys) override { seen += keys.Count(); }
    int seen = 0;
  } cb;
  r_->flushNodeEvents();  // not registered: nothing
  // flushNodeEvents works through nodeEventKey, so the counting callback is registered under the
  // renderer's own key. Posting an event just queues it, which is why the count is still 0 until
  // the flush.
  r_->nodeEventKey = GetISceneEventManager()->RegisterCallback(&cb, TRUE);
  INode* n = node();
  MaxNodeEvents::post(NODE_EVENT_GEOMETRY_CHANGED, n);
  EXPECT_EQ(cb.seen, 0);
  r_->flushNodeEvents();
  EXPECT_EQ(cb.seen, 1);
  // cb is a local object, so the event manager must forget it before the test returns, and the key
  // goes back to 0 so that a later flush does not use it.
  GetISceneEventManager()->UnRegisterCallback(r_->nodeEventKey);
  r_->nodeEventKey = 0;
  MaxNodeEvents::reset();
}

TEST_F(TeskJxMaxTest, HostExitEndsTheLocalRenderServer) {
  char commandLine[] = "sleep 30";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessA("/bin/sleep", commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  CloseHandle(pi.hThread);
  // The process ID is read while the handle is still ours: the exit callback takes over
  // localServerProcess and sets it to null.
  const DWORD pid = GetProcessId(pi.hProcess);
  ASSERT_NE(pid, 0u);
  localServerProcess = pi.hProcess;
  EXPECT_TRUE(tkjExitMax.Exit(nullptr));
  EXPECT_EQ(localServerProcess, nullptr);
  // The child is gone (or a zombie nobody waits for) soon after.
  bool ended = false;
  // Waits for at most 500 times 10 ms, about 5 seconds. The child would sleep for 30, so it cannot
  // pass this check by ending on its own.
  for (int i = 0; i < 500 && !ended; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, name, state;
    // The first three fields of the stat file are ID, name and state. A file that cannot be read
    // means that the process is gone.
    ended = !(stat >> pidText >> name >> state) || state == "Z";
    if (!ended) Sleep(10);
  }
  EXPECT_TRUE(ended);
  // Nothing to end: still answers TRUE.
  EXPECT_TRUE(tkjExitMax.Exit(nullptr));
}

TEST_F(TeskJxMaxTest, ReloadWithoutARebuildLeavesTheRecord) {
  // A file whose kind has no rebuild (and one without its map) keeps its plugin, and the
  // session's change depth is back where it was.
  const int depth = sessionChangeDepth;
  int placeholder = 0;
  // Used as a recognisable address and not as a plugin: the checks compare the pointer to see that
  // the record was left alone.
  auto* marker = reinterpret_cast<TUtils::TeskPlugin*>(&placeholder);
  HostTexmap map(Class_ID(0x1234, 0), u"Test Map");
  for (int kind : {int(kWatchHDRIMap), 7}) {
    WatchedBitmapFile record;
    record.texmap = &map;
    record.kind = kind;
    record.plugin = marker;
    r_->reloadBitmapPlugin(record);
    EXPECT_EQ(record.plugin, marker) << kind;
  }
  WatchedBitmapFile noMap;
  noMap.plugin = marker;
  r_->reloadBitmapPlugin(noMap);
  EXPECT_EQ(noMap.plugin, marker);
  EXPECT_EQ(sessionChangeDepth, depth);
}

// ---- Stopping the render thread ----

std::atomic<int> dispatched{0};

// Windows runs this procedure on the thread that created the window, here the main thread. A count
// of 1 therefore shows that the main thread handled messages while it was waiting.
LRESULT CALLBACK countingProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_APP + 7) {
    dispatched++;
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

struct RenderThreadState {
  TeskJxMax* renderer;
  HWND window;
  std::atomic<bool> done{false};
};

// Renders until the engine is told to stop, then takes 400 ms to wind down; the message it
// posts meanwhile can only be dispatched while the main thread waits for it.
DWORD WINAPI fakeRenderThread(LPVOID arg) {
  auto* st = static_cast<RenderThreadState*>(arg);
  while (!st->renderer->getAbort()) Sleep(5);
  // Posting returns at once, so the thread goes on whether or not the message is handled. The flag
  // is set after the 400 ms, so finding it true proves that the stop waited for the real end of
  // the thread.
  PostMessageW(st->window, WM_APP + 7, 0, 0);
  Sleep(400);
  st->done = true;
  return 0;
}

TEST_F(TeskJxMaxTest, StopRenderThreadDispatchesMessagesWhileTheThreadEnds) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = countingProc;
  wc.lpszClassName = u"TeskJxStopThreadTest";
  RegisterClassExW(&wc);
  HWND window =
      CreateWindowExW(0, u"TeskJxStopThreadTest", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  dispatched = 0;
  RenderThreadState st{r_, window};
  r_->renderThreadFinished = 0;
  r_->renderThread = CreateThread(nullptr, 0, fakeRenderThread, &st, 0, &r_->renderThreadId);
  ASSERT_NE(r_->renderThread, nullptr);
  // Sets the abort that fakeRenderThread polls for, then waits and dispatches. It must not return
  // early, since st is on this stack and the thread still writes to it.
  r_->stopRenderThread();
  EXPECT_TRUE(st.done);
  EXPECT_EQ(dispatched, 1);
  EXPECT_EQ(r_->renderThread, nullptr);
  EXPECT_EQ(r_->abortFlag(), 1);
  // Without a thread only the abort is set; the first progress operation clears it again.
  r_->stopRenderThread();
  EXPECT_EQ(r_->hostQuery0(), 1);
  EXPECT_EQ(r_->getAbort(), 0);
  DestroyWindow(window);
}

}  // namespace

namespace {

// How long a message stays is the user's setting, whatever number it holds: an absurd delay
// keeps the message, one that is not a number or negative lets it go at once.
TEST_F(TeskJxMaxTest, MessagesExpireByAnyMessageDelay) {
  // The entry is 5 seconds old, so a delay of 10 keeps it and 1 drops it. In milliseconds 2e9
  // seconds no longer fits 32 bits, and 3e38 times 1000 is beyond the range of a float, so a plain
  // conversion to ticks would not give a usable limit.
  struct Case {
    float delay;
    bool stays;
  } cases[] = {{10.0f, true}, {1.0f, false}, {2e9f, true}, {3e38f, true}, {-5.0f, false}, {NAN, false}};
  for (const Case& c : cases) {
    r_->log.clear();
    TeskJxLogEntry e;
    e.text = u"five seconds old";
    e.time = GetTickCount() - 5000;
    r_->log.push_back(e);
    r_->messageDelay = c.delay;
    r_->purgeMessages();
    EXPECT_EQ(r_->log.size(), c.stays ? 1u : 0u) << c.delay;
  }
}

}  // namespace
