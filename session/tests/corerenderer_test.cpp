// The core-side renderer objects: render steps gated on in-process rendering, the faces the
// core asks for, the sequence and frame records with their extensions and parameter records,
// and the colour and alpha callbacks.
#include "session/corerenderer.h"

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/imagewriter.h"
#include "platform/prodrender/rendprog.h"
#include "platform/prodrender/sharedinstances.h"
#include "plugins/plainparams.h"
#include "plugins/tests/registrytest.h"

namespace {

// Copies the log out line by line, so a search works on its own strings and not on text held by
// the render program.
std::vector<std::string> logLines(const TkMAXRendProg& p) {
  std::vector<std::string> lines;
  for (int i = 0; i < p.getNumLogLines(); i++) lines.push_back(p.getLogText(i));
  return lines;
}

// Looks for the text anywhere within a line, so a test may pass a fragment; an empty log gives
// false.
bool hasLine(const TkMAXRendProg& p, const std::string& text) {
  for (const std::string& l : logLines(p))
    if (l.find(text) != std::string::npos) return true;
  return false;
}

// A region-done receiver for sequences that must be renderable.
class NullRegionDone : public TUtils::RegionDoneCallback {
 public:
  // Region records are made here with new and handed back to deleteRegionData, which deletes them,
  // so the two must change together. The other callbacks drop what they are told, because the
  // tests using this class check records and not pixels.
  TUtils::TkRegionData* newRegionData() override { return new TUtils::PlainRegionData(); }
  void deleteRegionData(TUtils::TkRegionData* r) override { delete r; }
  void resetRegionData(TUtils::TkRegionData*) override {}
  void rowsUpdated(TUtils::TkRegionData*, int) override {}
  void imageUpdated(int, int, int, int) override {}
};

// Reads the bits of a record word as a float. A plain conversion would give another number, and
// memcpy avoids the aliasing rule that a pointer cast would break.
float wordFloat(int w) {
  float f;
  std::memcpy(&f, &w, sizeof f);
  return f;
}

// The inverse of wordFloat: 1.0f becomes the word 0x3F800000, not the integer 1.
int floatWord(float f) {
  int w;
  std::memcpy(&w, &f, sizeof w);
  return w;
}

}  // namespace

// ---- MyJxRenderer ----

TEST(CoreRendererTest, RendersLocallyOnlyWhenAsked) {
  MyJxRenderer r;
  EXPECT_EQ(r.constructed, 1);
  EXPECT_EQ(r.renderLocally, 1);
  ASSERT_NE(r.getPluginManager(), nullptr);
  // Taken before renderBegin so that the checks compare a difference and hold however many scenes
  // are alive already.
  const int scenes = TUtils::TeskScene::liveScenes();

  // With renderLocally at 1 this makes one scene on the renderer's own plugin manager; renderEnd
  // must destroy it, which the live count shows as well as the null pointer.
  r.renderBegin();
  ASSERT_NE(r.getScene(), nullptr);
  EXPECT_EQ(r.getScene()->getPluginManager(), r.getPluginManager());
  EXPECT_EQ(TUtils::TeskScene::liveScenes(), scenes + 1);
  r.frameBegin(7);
  EXPECT_EQ(r.getFrame(), 7);
  r.renderEnd();
  EXPECT_EQ(r.getScene(), nullptr);
  EXPECT_EQ(TUtils::TeskScene::liveScenes(), scenes);

  // The flag is read at each step and not only at construction, so clearing it now turns the
  // following calls into no-ops. Frame 9 is therefore ignored and getFrame still gives the 7
  // stored earlier.
  r.renderLocally = 0;
  r.renderBegin();
  EXPECT_EQ(r.getScene(), nullptr);
  EXPECT_EQ(TUtils::TeskScene::liveScenes(), scenes);
  r.frameBegin(9);
  EXPECT_EQ(r.getFrame(), 7);
  // No renderBegin has succeeded since renderEnd, so the renderer's scene pointer is null
  // throughout this part. The engine's own scene state is separate from it and changes only
  // through compileGeometry and clearGeometry while the flag is 1.
  r.compileGeometry();
  EXPECT_FALSE(r.getEngine()->hasScene());
  r.renderLocally = 1;
  r.compileGeometry();
  EXPECT_TRUE(r.getEngine()->hasScene());
  r.renderLocally = 0;
  // Clearing is gated too: with the flag at 0 the engine keeps its scene, so the flag must be 1
  // again before geometry can be released.
  r.clearGeometry();
  EXPECT_TRUE(r.getEngine()->hasScene());
  r.renderLocally = 1;
  r.clearGeometry();
  EXPECT_FALSE(r.getEngine()->hasScene());
}

TEST(CoreRendererTest, AnswersItsInterfaces) {
  MyJxRenderer r;
  struct Case {
    uint64_t id;
    // Null here only skips the name check for that row; it does not claim that the interface has
    // no name.
    const char* name;
  };
  const Case cases[] = {{0x2008031100u, "EXT_COMMAND_QUEUE"},
                        {2007113001u, nullptr},
                        {2016122701u, "EXT_TESKRENDERER_CHUNKED_FRAME_DATA"},
                        {2009100802u, "EXT_PLUGIN_RENDERER"}};
  for (const Case& c : cases) {
    PluginInterface* i = r.newInterface(c.id);
    ASSERT_NE(i, nullptr) << c.id;
    EXPECT_EQ(i->getInterfaceID(), c.id);
    // The cast goes through TeskJxRenderer to reach the PluginBase inside that base, since
    // getPlugin must return exactly that address.
    EXPECT_EQ(i->getPlugin(), static_cast<PluginBase*>(static_cast<TUtils::TeskJxRenderer*>(&r)));
    if (c.name) {
      EXPECT_STREQ(i->getInterfaceName(), c.name);
    }
  }
  // The command queue's id is a 64-bit date: its low half is no interface.
  EXPECT_EQ(r.newInterface(0x08031100u), nullptr);
  // The downcast is unchecked and rests on the id alone: the id asked for must belong to the type
  // named in the cast.
  auto* access = static_cast<TUtils::TeskRendererSceneAccess*>(r.newInterface(2007113001u));
  EXPECT_TRUE(access->isSceneAccessible());
  EXPECT_EQ(access->getPluginManagerUtils(), &PluginManagerUtils::global());
  auto* queue = static_cast<TUtils::CommandQueueInterface*>(r.newInterface(0x2008031100u));
  EXPECT_EQ(queue->getCommandQueue(), PluginManagerUtils::global().getCommandQueue());
  // Scene access is refused once rendering is not in-process, while the command queue stays
  // available. An interface pointer has to be asked for again after the flag changes.
  r.renderLocally = 0;
  EXPECT_EQ(r.newInterface(2007113001u), nullptr);
  EXPECT_NE(r.newInterface(0x2008031100u), nullptr);
}

TEST(CoreRendererTest, SceneLockIsTriedFromOtherThreads) {
  MyJxRenderer r;
  auto* access = static_cast<TUtils::TeskRendererSceneAccess*>(r.newInterface(2007113001u));
  access->lockScene();
  // Starts as true so that the false expected below can only come from the attempt in the thread.
  bool taken = true;
  // The attempt is made from a second thread because a thread's retry of a lock it already holds
  // would not show exclusion. The join puts the write to taken before the read that follows.
  std::thread([&] { taken = r.tryLockScene(); }).join();
  EXPECT_FALSE(taken);
  access->unlockScene();
  // The thread that gets the lock also releases it, before it ends, so the renderer is destroyed
  // with its scene unlocked.
  std::thread([&] {
    taken = r.tryLockScene();
    if (taken) r.unlockScene();
  }).join();
  EXPECT_TRUE(taken);
}

namespace {

class IdObject : public PluginBase, public TUtils::RenderObjectId {
 public:
  PluginInterface* newInterface(uint64_t id) override {
    // The cast adjusts the pointer to the RenderObjectId part of the object; other ids fall
    // through to the base class.
    return id == kInterfaceID ? static_cast<TUtils::RenderObjectId*>(this) : PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  void release() override {}
  // Gives 42 only for a non-null context, so finding 42 in the slot also proves that the renderer
  // passed one on.
  int computeObjectId(PluginBase* context) override { return context ? 42 : 0; }
};

class ChannelContext : public PluginBase, public TUtils::RenderChannelWriter {
 public:
  PluginInterface* newInterface(uint64_t id) override {
    return id == kInterfaceID ? static_cast<TUtils::RenderChannelWriter*>(this) : PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  void release() override {}
  // The renderer writes through the returned pointer. Null stands for a channel that is not being
  // rendered, and is given for other aliases too.
  int* getIntChannelSlot(int alias) override {
    return alias == TUtils::kRenderChannelObjectId && hasSlot ? &slot : nullptr;
  }
  PluginBase* getCurrentObject() override { return object; }
  bool hasSlot = true;
  // 1000 is neither the -1 written for no id nor the 42 of IdObject, so a slot that was not
  // touched can be told apart.
  int slot = 1000;
  PluginBase* object = nullptr;
};

}  // namespace

TEST(CoreRendererTest, DefaultChannelsWriteTheObjectId) {
  MyJxRenderer r;
  IdObject withId;
  PluginBase plain;
  ChannelContext ctx;
  // The result is 2 with a slot, without one and even with a null context, so it does not tell
  // whether an id was written.
  EXPECT_EQ(r.setDefaultRenderChannels(&ctx), 2);
  EXPECT_EQ(ctx.slot, -1);  // no current object
  ctx.object = &plain;
  // Put back to the marker because the slot already holds -1 from the call before, which would
  // hide a missing write.
  ctx.slot = 1000;
  r.setDefaultRenderChannels(&ctx);
  EXPECT_EQ(ctx.slot, -1);
  ctx.object = &withId;
  r.setDefaultRenderChannels(&ctx);
  EXPECT_EQ(ctx.slot, 42);
  // With no slot on offer nothing may be written, so the marker must survive although the current
  // object has an id.
  ctx.hasSlot = false;
  ctx.slot = 1000;
  r.setDefaultRenderChannels(&ctx);
  EXPECT_EQ(ctx.slot, 1000);
  EXPECT_EQ(r.setDefaultRenderChannels(nullptr), 2);
}

TEST(CoreRendererTest, LostHostIsReportedToTheSequence) {
  MyJxRenderer r;
  r.hostFailed(3, "10.1.2.3");  // no sequence: nothing to report to
  TkMAXRendProg prog;
  NullRegionDone done;
  SequenceData seq;
  seq.regionDone = &done;
  seq.progress = &prog;
  // A nonzero result means that the sequence was accepted; hostFailed finds the progress receiver
  // through this record from here on.
  ASSERT_NE(r.beginSequence(&seq), 0);
  r.hostFailed(3, "10.1.2.3");
  r.endSequence();
  EXPECT_TRUE(hasLine(prog, "Render host localhost (10.1.2.3) disconnected\n"));
  EXPECT_EQ(prog.getErrorCount(), 1);
  // After the sequence ended, or was forgotten unended, nothing is reported.
  r.hostFailed(3, "10.1.2.3");
  ASSERT_NE(r.beginSequence(&seq), 0);
  // Drops the renderer's pointer to the record without ending the sequence. The later endSequence
  // must then cope with having no sequence, and the error count stays at the 1 from the first
  // loss.
  r.forgetSequence(&seq);
  r.hostFailed(3, "10.1.2.3");
  r.endSequence();
  EXPECT_EQ(prog.getErrorCount(), 1);
}

// ---- Sequence and frame records ----

TEST(CoreRendererTest, SequenceDataAnswersEveryExtension) {
  struct Ext {
    // Needs 64 bits: the ids written in hexadecimal with ten digits do not fit in 32, while the
    // decimal ones do.
    uint64_t id;
    const char* name;  // null: reports none
  };
  const Ext exts[] = {
      {2005022401u, "EXT_SDATA_BGMAP"},
      {2005052501u, "EXT_SDATA_OUTPUT_OPTIONS"},
      {2005131001u, "EXT_SDATA_OUTPUT_CHANNELS"},
      {2006141101u, nullptr},
      {2007041201u, "EXT_SDATA_UNITSINFO"},
      {2007972402u, nullptr},
      {2012012501u, nullptr},
      {2012051701u, nullptr},
      {2013021801u, nullptr},
      {2014260901u, "EXT_SDATA_INTERSECTION_SHADERS"},
      {2008120801u, "EXT_SDATA_ENVIRONMENTVOLUME"},
      {0x2009060801u, "EXT_SDATA_FRAMESTAMP"},
      {2010092301u, nullptr},
      {2010102801u, nullptr},
      {2010100402u, nullptr},
      {2011060801u, nullptr},
      {2012011901u, nullptr},
      {2011111101u, nullptr},
      {2012092701u, nullptr},
      {2012112001u, nullptr},
      {2013022501u, nullptr},
      {2013042201u, nullptr},
      {2012071301u, nullptr},
      {2016032538u, nullptr},
      {0x2014061801u, "EXT_SDATA_FILE_NAME_ADD_DOT"},
      {0x2014091701u, "EXT_SDATA_SSS_ENABLED"},
      {0x2015010601u, "EXT_SDATA_SKIP_FRAME"},
      {2014071015u, "EXT_SDATA_PTX_PROVIDER"},
      {0x2015110216u, "EXT_SDATA_ACTIVE_SHADE"},
      {2016031259u, nullptr},
      {2016052456u, nullptr},
      {2016061541u, nullptr},
      {2016080501u, nullptr},
      {0x2017150236u, "EXT_SDATA_RENDER_MASK_OPTIONS"},
      {2017051701u, "EXT_SDATA_SCENE_CLIPPERS"},
  };
  // Ties the table to the record: an extension added without a row here stops the compilation.
  static_assert(sizeof(exts) / sizeof(exts[0]) == SequenceData::kNumExtensions);
  SequenceData seq;
  // Holds the interfaces found so far, so that two ids answered by the same object are caught by
  // the comparison in the loop.
  std::vector<PluginInterface*> seen;
  for (const Ext& e : exts) {
    PluginInterface* i = seq.newInterface(e.id);
    ASSERT_NE(i, nullptr) << std::hex << e.id;
    EXPECT_EQ(i->getInterfaceID(), e.id);
    EXPECT_EQ(i->getPlugin(), &seq);
    if (e.name) {
      EXPECT_STREQ(i->getInterfaceName(), e.name);
    } else {
      // Unlike in the renderer's interface test, a null name is a checked statement here: this
      // extension must report none.
      EXPECT_EQ(i->getInterfaceName(), nullptr) << std::hex << e.id;
    }
    for (PluginInterface* other : seen) EXPECT_NE(other, i);
    seen.push_back(i);
    // A date id cut to 32 bits names nothing.
    if (e.id > 0xFFFFFFFFu) {
      // For example 0x2009060801 is cut to 0x09060801, which must find nothing. An id carried
      // through a 32-bit integer on its way would therefore be lost.
      EXPECT_EQ(seq.newInterface(e.id & 0xFFFFFFFFu), nullptr) << std::hex << e.id;
    }
  }
  EXPECT_EQ(seq.newInterface(2005022402u), nullptr);
  // The render-server ports and the in-process flag are two of them, in hexadecimal.
  EXPECT_EQ(seq.newInterface(0x77ecdfd5u), &seq.hostList);
  // Likewise 0x77ee191d is 2012092701.
  EXPECT_EQ(seq.newInterface(0x77ee191du), &seq.drUseLocalhost);
}

TEST(CoreRendererTest, FrameDataAnswersEveryExtension) {
  const uint64_t ids[] = {2010111201u, 2011080701u, 2014020634u, 2009011402u, 2016032553u};
  FrameData f;
  for (uint64_t id : ids) {
    PluginInterface* i = f.newInterface(id);
    ASSERT_NE(i, nullptr) << id;
    EXPECT_EQ(i->getInterfaceID(), id);
    EXPECT_EQ(i->getPlugin(), &f);
  }
  EXPECT_STREQ(f.newInterface(2014020634u)->getInterfaceName(), "EXT_FRAME_DATA_CAMERA_FILM_TRANS");
  EXPECT_STREQ(f.newInterface(2009011402u)->getInterfaceName(), "EXT_FRAME_DATA_CAMERA_INFO");
  // The id of the sequence's output options: a frame record must not answer for a sequence
  // extension.
  EXPECT_EQ(f.newInterface(2005052501u), nullptr);
}

TEST(CoreRendererTest, SequenceDefaults) {
  SequenceData seq;
  // These fields are spoilt first, so the values found afterwards must come from setDefaults and
  // not from the constructor.
  seq.outputOptions.width = 1;
  seq.outputOptions.fileName = "x";
  seq.unitsInfo.sceneScale = 3.0;
  seq.sssEnabled.value = 1;
  seq.setDefaults();
  const TUtils::SequenceDataOutputOptions& o = seq.outputOptions;
  EXPECT_EQ(o.width, 640);
  EXPECT_EQ(o.height, 480);
  EXPECT_EQ(o.scaleX, 1.0f);
  EXPECT_EQ(o.scaleY, 1.0f);
  EXPECT_EQ(o.subdivs, 4);
  EXPECT_EQ(o.pixelAspect, 1.0f);
  EXPECT_EQ(o.frameCount, 0);
  EXPECT_TRUE(o.fileName.empty());
  EXPECT_EQ(o.imageWriter, nullptr);
  EXPECT_EQ(o.flags, 0);
  EXPECT_EQ(o.index, -1);
  EXPECT_EQ(seq.unitsInfo.sceneScale, 1.0);
  // The default is a float widened to double, about 0.00100000004749745. The next check keeps it
  // from being replaced by the double 0.001, which differs from it.
  EXPECT_EQ(seq.unitsInfo.metersScale, static_cast<double>(0.001f));
  EXPECT_NE(seq.unitsInfo.metersScale, 0.001);
  EXPECT_EQ(seq.unitsInfo.factors[2], 1.0f);
  EXPECT_EQ(seq.partialUpdates.enabled, 1);
  EXPECT_EQ(seq.sssEnabled.value, 0);
}

// ---- DistRend ----

class CoreRendererDistTest : public registrytest::RegistryTest {
 protected:
  // The global callback may still point to a local of the finished test body, so it is cleared
  // before another test can read it. The records go first, while the plugin manager behind them
  // still stands.
  void TearDown() override {
    dr.freeSequence();
    activeTFBCallback = nullptr;
    registrytest::RegistryTest::TearDown();
  }
  // The array is always 24 bytes; size is only what the caller claims, which lets a test announce
  // a shorter or longer record.
  SequenceData* begin(int word0, int word1, int size) {
    const int params[6] = {word0, word1, 0, 0, 0, 0};
    return dr.beginSequence(params, size);
  }
  // Declared before dr and so destroyed after it, because the tests give dr this renderer's
  // address in init.
  MyJxRenderer renderer;
  DistRend dr;
  TkMAXRendProg prog;
};

TEST_F(CoreRendererDistTest, SequenceParamKeptOnlyFromAWholeRecord) {
  dr.init(&renderer, nullptr);
  struct Case {
    // The second word is kept only if the first is 5 and the size is at least 24. So 5, 3 in 24
    // bytes gives 3, while a first word of 0, or 20 bytes, gives 0; the size 28 is accepted and
    // gives 5.
    int word0, word1, size, expected;
  } cases[] = {{5, 3, 24, 3}, {0, 3, 24, 0}, {5, 3, 20, 0}, {5, 5, 28, 5}};
  for (const Case& c : cases) {
    // A refused parameter does not refuse the sequence: the record comes back in all four cases.
    ASSERT_NE(begin(c.word0, c.word1, c.size), nullptr);
    EXPECT_EQ(dr.sequenceParam, c.expected) << c.word0 << " " << c.size;
    // Filled with -1 so that a word left unwritten would show.
    int record[6] = {-1, -1, -1, -1, -1, -1};
    ASSERT_EQ(dr.getDRSequenceParams(record, sizeof(record)), 24);
    // The outgoing record is built anew and not echoed: its first word is 5 even for the case that
    // came in with 0.
    EXPECT_EQ(record[0], 5);
    EXPECT_EQ(record[1], c.expected);
    EXPECT_EQ(record[2], 0);
    EXPECT_EQ(record[3], 1000);
    // This word carries the bits of a float, so it must go through wordFloat.
    EXPECT_EQ(wordFloat(record[4]), 10.0f);
    EXPECT_EQ(record[5], 0);
  }
  // Five words are 20 bytes, less than the 24 of the record, so the call fails.
  int small[5];
  EXPECT_EQ(dr.getDRSequenceParams(small, sizeof(small)), -1);
  EXPECT_EQ(begin(5, 3, 24), dr.sequence);
  // A null record still begins the sequence whatever size is claimed, and resets the parameter
  // that the line above had left at 3.
  EXPECT_EQ(dr.beginSequence(nullptr, 24), dr.sequence);
  EXPECT_EQ(dr.sequenceParam, 0);
}

TEST_F(CoreRendererDistTest, SequenceIsFilledForTheRender) {
  TUtils::TeskTFB tfb(nullptr);
  dr.init(&renderer, &tfb);
  EXPECT_EQ(dr.sender.queue(), PluginManagerUtils::global().getCommandQueue());
  EXPECT_EQ(dr.sender.sequence(), dr.sequence);
  TUtils::TFBImageWriter* writer = TUtils::newDefaultTFBImageWriter();
  TkRenderSharedInstances shared{nullptr};
  TkTrackingService tracking;
  shared.tracking = &tracking;
  NullRegionDone tfbCallback;
  // beginSequence takes the callback from this global, so it has to be set first, as do the fields
  // of dr below.
  activeTFBCallback = &tfbCallback;
  dr.sender.sharedInstances = &shared;
  dr.imageWriter = writer;
  dr.progress = &prog;
  // An arbitrary frame, so that the -1 found later shows that beginning a sequence resets it.
  dr.currentFrame = 12;

  SequenceData* s = begin(5, 1, 24);
  ASSERT_EQ(s, dr.sequence);
  EXPECT_EQ(s->params.engineMode, 5);
  EXPECT_EQ(s->tfb.tfbCallback, &tfbCallback);
  // Null because dr is not marked as distributed yet; once it is, the second sequence below points
  // back to dr.
  EXPECT_EQ(s->distributedRenderer, nullptr);
  ASSERT_EQ(s->outputChannels.channels.count(), 2);
  EXPECT_EQ(s->outputChannels.channels[0], &rgbCallback());
  EXPECT_EQ(s->outputChannels.channels[1], &alphaCallback());
  EXPECT_EQ(s->progressiveStep, 1);
  EXPECT_EQ(s->bucketSize, 16);
  EXPECT_EQ(dr.currentFrame, -1);
  // Points into the sequence record, so it is valid only as long as that record lives.
  EXPECT_EQ(dr.outputOptions, &s->outputOptions);
  EXPECT_EQ(s->outputOptions.imageWriter, writer);
  EXPECT_EQ(s->trackingService.service, &tracking);
  // The size comes from dr, which overrides the 640 by 480 left by setDefaults; setting imageWidth
  // to 800 below changes it for the next sequence.
  EXPECT_EQ(s->width, 320);
  EXPECT_EQ(s->height, 240);
  EXPECT_EQ(s->outputOptions.width, 320);
  EXPECT_EQ(s->partialUpdates.enabled, 1);
  EXPECT_EQ(s->progress, &prog);
  EXPECT_TRUE(hasLine(prog, "Starting render sequence.\n"));

  // A second sequence starts from the defaults again: the channels are not doubled.
  dr.distributed = 1;
  dr.imageWidth = 800;
  s = begin(5, 1, 24);
  EXPECT_EQ(s->outputChannels.channels.count(), 2);
  EXPECT_EQ(s->distributedRenderer, &dr);
  EXPECT_EQ(s->width, 800);
  // The test owns the writer and returns it through the call that matches its creation; the
  // sequence record only points to it.
  TUtils::deleteDefaultTFBImageWriter(writer);
}

TEST_F(CoreRendererDistTest, MultiFrameOutputFlag) {
  dr.init(&renderer, nullptr);
  for (int frames : {0, 1, 2, 10}) {
    dr.frameCount = frames;
    SequenceData* s = begin(5, 1, 24);
    // Bit 4 is set from two frames upwards: 0 and 1 leave it clear, 2 and 10 set it. Masking keeps
    // the check independent of the other flags.
    EXPECT_EQ((s->outputOptions.flags & 4) != 0, frames > 1) << frames;
  }
}

TEST_F(CoreRendererDistTest, RecordsMadeAgainAfterARenderEnd) {
  dr.init(&renderer, nullptr);
  // Also clears the sender's pointers. The next beginSequence must then make both records and
  // connect the sender to them again, without another init.
  dr.freeSequence();
  EXPECT_EQ(dr.sequence, nullptr);
  EXPECT_EQ(dr.sender.sequence(), nullptr);
  SequenceData* s = begin(5, 1, 24);
  ASSERT_NE(s, nullptr);
  EXPECT_NE(dr.frame, nullptr);
  EXPECT_EQ(dr.sender.sequence(), s);
  EXPECT_EQ(dr.sender.frame(), dr.frame);
}

TEST_F(CoreRendererDistTest, FrameRecordRoundTrip) {
  dr.init(&renderer, nullptr);
  begin(5, 1, 24);
  // Set after begin because beginning fills the record anew; the frame's log lines go to this
  // receiver.
  dr.sequence->progress = &prog;
  // Word 0 is the frame, 1 and 2 the image size, 3 to 6 the region as float bits, 7 to 10 the crop
  // as integers, and 11 and 12 the output size. Thirteen words make 52 bytes.
  int params[13] = {3,  640, 480, floatWord(1.5f), floatWord(2.5f), floatWord(100.0f), floatWord(50.0f), 4, 5, 60,
                    70, 641, 481};
  dr.frame->whiteBalance[1] = 7.0f;
  dr.frame->filterMode = 9;
  FrameData* f = dr.beginFrame(params, 52);
  ASSERT_EQ(f, dr.frame);
  EXPECT_EQ(dr.currentFrame, 3);
  EXPECT_EQ(*dr.getCurrentFrameAddress(), 3);
  EXPECT_EQ(f->frameIndex, 3);
  EXPECT_EQ(f->imageWidth, 640);
  EXPECT_EQ(f->region[2], 100.0f);
  EXPECT_EQ(f->crop[3], 70);
  EXPECT_EQ(f->outputHeight, 481);
  EXPECT_EQ(f->whiteBalance[1], 1.0f);  // the frame group is reset
  EXPECT_EQ(f->filterMode, 3);
  EXPECT_TRUE(hasLine(prog, "========================\n"));
  EXPECT_TRUE(hasLine(prog, "Starting frame 3.\n"));

  // Servers read words 1-12 back; word 13 only in the 56-byte form.
  int out[14];
  for (int size : {52, 56}) {
    // -7 marks words that were not written: after a 52-byte request word 13 must still hold it,
    // after a 56-byte one it holds 2.
    std::fill(out, out + 14, -7);
    ASSERT_EQ(dr.getDRFrameParams(out, size), size);
    for (int w = 1; w <= 12; w++) EXPECT_EQ(out[w], params[w]) << w;
    EXPECT_EQ(out[13], size == 52 ? -7 : 2) << size;
  }
  // A buffer too short for the words is left alone.
  std::fill(out, out + 14, -7);
  EXPECT_EQ(dr.sender.fillFrameParams(out, 40), -1);
  EXPECT_EQ(out[1], -7);
}

TEST_F(CoreRendererDistTest, ShortFrameRecordSetsOnlyTheFrame) {
  dr.init(&renderer, nullptr);
  begin(5, 1, 24);
  int params[13] = {4, 640, 480};
  dr.beginFrame(params, 52);
  // Twelve bytes are less than a whole record, so only word 0 is taken. The 999s are ignored and
  // the width stays at 640 from the frame before.
  const int shortRecord[3] = {6, 999, 999};
  FrameData* f = dr.beginFrame(shortRecord, 12);
  EXPECT_EQ(f->frameIndex, 6);
  EXPECT_EQ(f->imageWidth, 640);
  // A null record changes nothing, even with a full size claimed.
  EXPECT_EQ(dr.beginFrame(nullptr, 52), f);
  EXPECT_EQ(f->frameIndex, 6);
}

TEST_F(CoreRendererDistTest, FrameTimeWindow) {
  dr.init(&renderer, nullptr);
  begin(5, 1, 24);
  struct Case {
    float fps, centre, duration;
    int start, frame;
    double origin;
  } cases[] = {{30.0f, 0.5f, 1.0f, 0, 3, 0.0}, {30.0f, 0.5f, 0.5f, 0, 3, 0.0}, {25.0f, 0.0f, 1.0f, 10, 12, 2.0}};
  for (const Case& c : cases) {
    // beginFrame reads these from the sequence record, so they are set between begin and
    // beginFrame.
    dr.sequence->framesPerUnit = c.fps;
    dr.sequence->mbCenter = c.centre;
    dr.sequence->mbDuration = c.duration;
    dr.sequence->startFrame = c.start;
    dr.sequence->origin = c.origin;
    int params[13] = {c.frame};
    FrameData* f = dr.beginFrame(params, 52);
    // The step and its product are computed in float and only then added to a double, as
    // beginFrame must do too: EXPECT_DOUBLE_EQ allows a difference of a few last bits, which a
    // calculation wholly in double would exceed.
    const float step = 1.0f / c.fps;
    const double start = c.origin + static_cast<float>(c.frame - c.start) * step;
    const double next = c.origin + static_cast<float>(c.frame - c.start + 1) * step;
    // For the third case the step is 0.04, so frame 12 starts at 2 + 2 * 0.04 = 2.08. Centre 0
    // keeps the middle there, and a duration of 1 gives the window 2.06 to 2.10.
    const double centre = start + (next - start) * c.centre;
    EXPECT_DOUBLE_EQ(f->frameStart, start);
    EXPECT_NEAR(f->mbStart, centre - 0.5 * step * c.duration, 1e-12);
    EXPECT_NEAR(f->mbEnd, centre + 0.5 * step * c.duration, 1e-12);
  }
  // Checks the frame left by the last case against plain numbers, 2.06; the wider tolerance allows
  // for the float step.
  EXPECT_NEAR(dr.frame->mbStart, 2.0 + 2.0 / 25 - 0.02, 1e-6);
}

TEST_F(CoreRendererDistTest, FrameBufferAttachAndDetach) {
  TUtils::TeskTFB tfb(nullptr);
  dr.init(&renderer, &tfb);
  activeTFBCallback = nullptr;
  dr.attachFrameBuffer();
  EXPECT_EQ(dr.distributed, 1);
  EXPECT_EQ(activeTFBCallback, tfb.getRegionDoneCallback(0));
  NullRegionDone own;
  activeTFBCallback = &own;
  dr.attachFrameBuffer();  // a callback in place stays
  EXPECT_EQ(activeTFBCallback, &own);
  // Clears whatever callback is in place, even one that attachFrameBuffer did not install.
  dr.detachFrameBuffer();
  EXPECT_EQ(activeTFBCallback, nullptr);
  DistRend noBuffer;
  noBuffer.attachFrameBuffer();
  EXPECT_EQ(activeTFBCallback, nullptr);
}

TEST_F(CoreRendererDistTest, FrameParamsFromOutputSettings) {
  int record[13];
  makeFrameParams(2, 640, 480, record);
  // Without an output_settings plugin, region and crop both cover the whole image, and the output
  // size equals the image size.
  const int expected[13] = {
      2, 640, 480, floatWord(0.0f), floatWord(0.0f), floatWord(640.0f), floatWord(480.0f), 0, 0, 640, 480, 640, 480};
  for (int w = 0; w < 13; w++) EXPECT_EQ(record[w], expected[w]) << w;

  TUtils::TeskPlugin* os = make("output_settings", "SettingsOutput");
  ASSERT_NE(os, nullptr);
  // Only half of the region and crop values are given, so each missing one must fall back by
  // itself.
  os->setParameter(ParamRegistry::add(new TUtils::DefFloatParam("rgn_left", 10.5f, 0)));
  os->setParameter(ParamRegistry::add(new TUtils::DefFloatParam("rgn_height", 99.0f, 0)));
  os->setParameter(ParamRegistry::add(new TUtils::DefIntParam("r_top", 7, 0)));
  os->setParameter(ParamRegistry::add(new TUtils::DefIntParam("r_width", 300, 0)));
  makeFrameParams(0, 320, 240, record);
  EXPECT_EQ(wordFloat(record[3]), 0.0f);
  // The record's order is top, left, width, height: rgn_left lands in word 4 and r_top in word 7.
  // The same holds for the sizes, so the crop width 300 is in word 9 and the missing height falls
  // back to 240.
  EXPECT_EQ(wordFloat(record[4]), 10.5f);
  EXPECT_EQ(wordFloat(record[5]), 320.0f);
  EXPECT_EQ(wordFloat(record[6]), 99.0f);
  EXPECT_EQ(record[7], 7);
  EXPECT_EQ(record[8], 0);
  EXPECT_EQ(record[9], 300);
  EXPECT_EQ(record[10], 240);
  EXPECT_EQ(record[11], 320);
}

// ---- Channel callbacks ----

TEST(CoreRendererTest, ChannelCallbacksDescribeTheirChannels) {
  RGBChannelCallback& rgb = rgbCallback();
  AlphaChannelCallback& alpha = alphaCallback();
  EXPECT_EQ(rgb.getAlias(), 126);
  EXPECT_STREQ(rgb.getName(), "RGB color");
  EXPECT_EQ(rgb.getType(), 2);
  EXPECT_EQ(rgb.getFlags(), 1);
  EXPECT_EQ(alpha.getAlias(), 125);
  EXPECT_STREQ(alpha.getName(), "Alpha");
  EXPECT_EQ(alpha.getType(), 2);
  EXPECT_EQ(alpha.getFlags(), 5);

  // Two pixels of three floats and one guard value; the 9 must survive, which shows that the count
  // is in pixels and not overrun.
  float buffer[7] = {1, 2, 3, 4, 5, 6, 9};
  rgb.initPixels(buffer, 2);
  for (int i = 0; i < 6; i++) EXPECT_EQ(buffer[i], 0.0f);
  EXPECT_EQ(buffer[6], 9.0f);
  const float value[3] = {0.25f, 0.5f, 0.75f};
  rgb.setFragmentData(buffer, value);
  EXPECT_EQ(buffer[1], 0.5f);

  // Two colour triples and then an alpha triple. The stored colour is their sum without clamping:
  // 0.25 + 0.5 = 0.75 and 1 + 1 = 2. These values are exact in binary, so plain equality works.
  JxChannelSample sample{{{0.25f, 0.5f, 1.0f}, {0.5f, 0.25f, 1.0f}}, {1.0f, 1.0f, 1.0f}};
  float out[3];
  rgb.storeValue(0, 0, out, reinterpret_cast<TUtils::TkFragment*>(&sample), nullptr, 1.0f, 0);
  EXPECT_EQ(out[0], 0.75f);
  EXPECT_EQ(out[1], 0.75f);
  EXPECT_EQ(out[2], 2.0f);
}

TEST(CoreRendererTest, AlphaSnapsToZeroAndOne) {
  // Values within 5e-7 of 0 or 1 snap to it, while 2e-6 and 0.999995 are far enough away to stay.
  // It is no clamp: -0.25 passes through unchanged.
  struct Case {
    float in, out;
  } cases[] = {{1e-7f, 0.0f},  {-5e-7f, 0.0f},         {0.9999995f, 1.0f}, {1.0000005f, 1.0f}, {0.5f, 0.5f},
               {2e-6f, 2e-6f}, {0.999995f, 0.999995f}, {1.0f, 1.0f},       {0.0f, 0.0f},       {-0.25f, -0.25f}};
  for (const Case& c : cases) EXPECT_EQ(AlphaChannelCallback::snap(c.in), c.out) << c.in;
  // The 9s in the colours would show if alpha read the wrong triple; each alpha component is
  // snapped separately.
  JxChannelSample sample{{{9, 9, 9}, {9, 9, 9}}, {1e-7f, 0.9999995f, 0.5f}};
  float out[3];
  alphaCallback().storeValue(0, 0, out, reinterpret_cast<TUtils::TkFragment*>(&sample), nullptr, 1.0f, 0);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 1.0f);
  EXPECT_EQ(out[2], 0.5f);
}
