// The core's services around the engine: start and end, the recording client, picking,
// the frame buffer's queries and the image writer (checked with ImageMagick).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/core/client.h"
#include "platform/core/coreinit.h"
#include "platform/core/imagewriter.h"
#include "platform/core/intersect.h"
#include "testsupport/engine/enginescene.h"
#include "testsupport/filefaults.h"
#include "testsupport/tempfolder.h"
#include "testsupport/shell.h"

namespace {

using testsupport::AColor;
using testsupport::EngineScene;

// Counts are compared with the value found at entry, since the counter belongs to the whole
// process and other tests may have left starts open. Two starts must be matched by two ends: from
// a base of 0 the count goes 0, 2, 0.
TEST(EngineServices, InitAndDoneAreCounted) {
  const int base = TUtils::teskInitCount();
  EXPECT_EQ(TUtils::teskInit(1, nullptr), 0);
  EXPECT_EQ(TUtils::teskInit(1, nullptr), 0);
  EXPECT_EQ(TUtils::teskInitCount(), base + 2);
  EXPECT_EQ(TUtils::teskDone(), 0);
  EXPECT_EQ(TUtils::teskDone(), 0);
  EXPECT_EQ(TUtils::teskInitCount(), base);
  // An unmatched end is tried only from a count of zero, where it returns -1. With a higher base
  // the same call would take away a start that someone else still relies on.
  if (base == 0) {
    EXPECT_EQ(TUtils::teskDone(), -1);
  }
}

TEST(EngineServices, ClientRecordsItsStart) {
  TUtils::TeskJxRenderer renderer;
  // Only the address of this variable matters: the client record must give the same pointer back.
  int dr = 0;
  const int starts = TUtils::clientStarts();
  EXPECT_EQ(TUtils::initClient(&renderer, &dr, 0, nullptr, nullptr, 20206), 1) << "port 0 refused";
  EXPECT_EQ(TUtils::initClient(&renderer, &dr, 20207, nullptr, nullptr, 20206), 0);
  EXPECT_EQ(TUtils::initClient(&renderer, &dr, 20207, nullptr, nullptr, 20206), 1) << "second start refused";
  TUtils::ClientRecord r = TUtils::lastClientRecord();
  EXPECT_EQ(r.renderer, &renderer);
  EXPECT_EQ(r.distributedRenderer, &dr);
  EXPECT_EQ(r.port, 20207);
  EXPECT_EQ(r.broadcastPort, 20206);
  // Of the three initClient calls above only the middle one counts. Neither the refused port nor
  // the start while a client is running raises the number of starts.
  EXPECT_EQ(TUtils::clientStarts(), starts + 1);
  EXPECT_EQ(TUtils::doneClient(), 0);
  EXPECT_EQ(TUtils::doneClient(), 1);
  EXPECT_FALSE(TUtils::clientRunning());
}

// The callback gets the image size, 64 x 48, and each intersect call a pixel in it. A return of 0
// means a hit with distance and node filled in, 1 means nothing was there.
TEST(EngineServices, PickFindsTheNodeUnderThePixel) {
  EngineScene s;
  s.buildTwoBoxes();
  TUtils::DefaultIntersectCallback pick(&s.renderer, 64, 48);
  double dist = 0;
  PluginBase* hit = nullptr;
  // The scene is read on the first pick.
  EXPECT_EQ(pick.intersect(1000, 0, 1, 0.0, nullptr, 16, 24, &dist, &hit), 0);
  EXPECT_EQ(hit, static_cast<PluginBase*>(s.leftBox));
  // The tolerance leaves room for the slant of the ray: the face is nine units ahead, and for a
  // point two units off the axis the ray is sqrt(81 + 4), about 9.22, long.
  EXPECT_NEAR(dist, 9.0, 0.3);
  EXPECT_EQ(pick.intersect(1000, 0, 1, 0.0, nullptr, 48, 24, &dist, &hit), 0);
  EXPECT_EQ(hit, static_cast<PluginBase*>(s.rightBox));
  // The variable still holds the right box from the pick before, so this also checks that a miss
  // resets the node to null.
  EXPECT_EQ(pick.intersect(1000, 0, 1, 0.0, nullptr, 32, 2, &dist, &hit), 1);
  EXPECT_EQ(hit, nullptr);
}

TEST(EngineServices, PickLooksThroughTheCameraPlugin) {
  EngineScene s;
  s.buildTwoBoxes();
  // A second view, moved left so that the left box sits in the middle of the image.
  TUtils::TeskPlugin* cam = s.make("otherView", "RenderView");
  // Same distance from the boxes as the scene's own view, but two units to the left, where the
  // left box has its centre.
  cam->setParameter(s.own(new TUtils::DefTransformParam("transform", testsupport::translation(-2, 0, 10), 0)));
  // The camera is set before the first pick, which is what reads the scene. The change back to
  // null further down comes after that read and is therefore followed by compileGeometry.
  s.renderer.setCameraPlugin(cam);
  TUtils::DefaultIntersectCallback pick(&s.renderer, 64, 48);
  double dist = 0;
  PluginBase* hit = nullptr;
  EXPECT_EQ(pick.intersect(1000, 0, 1, 0.0, nullptr, 32, 24, &dist, &hit), 0);
  EXPECT_EQ(hit, static_cast<PluginBase*>(s.leftBox));
  s.renderer.setCameraPlugin(nullptr);
  s.renderer.compileGeometry();  // the scene's "renderView" again: the middle is empty
  EXPECT_EQ(pick.intersect(1000, 0, 1, 0.0, nullptr, 32, 24, &dist, &hit), 1);
}

// A view that leaves the settings alone (a texture projection's, "aProjection" met before the
// scene's "renderView") is not the camera.
TEST(EngineServices, PickIgnoresAViewThatLeavesTheSettingsAlone) {
  // The projection is made before the scene's own view and its name also sorts first, so code that
  // simply took the first RenderView, by creation or by name, would fail here.
  EngineScene s;
  TUtils::TeskPlugin* projection = s.make("aProjection", "RenderView");
  projection->setParameter(s.own(new TUtils::DefTransformParam("transform", testsupport::translation(-2, 0, 10), 0)));
  projection->setParameter(s.own(new TUtils::DefIntParam("dont_affect_settings", 1, 0)));
  s.buildTwoBoxes();
  TUtils::DefaultIntersectCallback pick(&s.renderer, 64, 48);
  double dist = 0;
  PluginBase* hit = nullptr;
  // With the projection's transform this pixel would hit the left box, as it does through the
  // moved view in the test before. A miss here and the hit at (16, 24) together show that the
  // scene's view is used.
  EXPECT_EQ(pick.intersect(1000, 0, 1, 0.0, nullptr, 32, 24, &dist, &hit), 1)
      << "the middle of the scene's view is empty";
  EXPECT_EQ(pick.intersect(1000, 0, 1, 0.0, nullptr, 16, 24, &dist, &hit), 0);
  EXPECT_EQ(hit, static_cast<PluginBase*>(s.leftBox));
}

// Hears the frame buffer.
struct TFBNotify : TUtils::TeskTFBNotifyCallback {
  void regionChanged(int x0, int y0, int x1, int y1) override {
    changes++;
    last[0] = x0, last[1] = y0, last[2] = x1, last[3] = y1;
  }
  void resized(int w, int h) override { size[0] = w, size[1] = h; }
  // Counts the calls, so that a test can also tell when an update sent no notification.
  int changes = 0;
  int last[4] = {};
  int size[2] = {};
};

TEST(EngineServices, FrameBufferCopiesRegionsAndNotifies) {
  TFBNotify notify;
  // The frame buffer calls back through this pointer, so the listener has to outlive it. It is a
  // local declared first, and the buffer is deleted before the test ends.
  TUtils::TeskTFB* tfb = TUtils::newDefaultTeskTFB(&notify, 0);
  tfb->setSize(8, 4);
  EXPECT_EQ(notify.size[0], 8);
  TUtils::RegionDoneCallback* cb = tfb->getRegionDoneCallback(1);
  TUtils::TkRegionData* region = cb->newRegionData();
  // A region hanging past the right edge: only its part inside the image is copied.
  const int rect[4] = {6, 1, 10, 3};
  // The rectangle and both channels are set before resetRegionData, and elements are written only
  // after it, because the size of the buffers follows from them.
  region->setRegion(rect);
  const int color = region->addChannel(TUtils::rgbChannelCallback());
  const int alpha = region->addChannel(TUtils::alphaChannelCallback());
  cb->resetRegionData(region);
  // element() belongs to the plain region type. The cast is unchecked and relies on this callback
  // handing out regions of that type.
  auto* plain = static_cast<TUtils::PlainRegionData*>(region);
  // Elements are addressed by image coordinates, not from the region's corner. Columns 8 and 9 lie
  // outside the 8 pixel wide image but inside the region, so they are filled too and the copy has
  // something to clip.
  for (int y = 1; y < 3; y++) {
    for (int x = 6; x < 10; x++) {
      *static_cast<TUtils::Color*>(plain->element(color, x, y)) = TUtils::Color(x * 0.1f, y * 0.1f, 0.5f);
      *static_cast<TUtils::Color*>(plain->element(alpha, x, y)) = TUtils::Color(1, 1, 1);
    }
  }
  // Column 5 is just left of the region, and an element outside it is null rather than a
  // neighbour's memory.
  EXPECT_EQ(plain->element(color, 5, 1), nullptr);
  cb->rowsUpdated(region, 0);
  cb->imageUpdated(6, 1, 8, 3);
  cb->deleteRegionData(region);
  // The region is already deleted, so these values come from the frame buffer's own copy. Pixel
  // (7, 2) was written as (0.7, 0.2, 0.5).
  EXPECT_NEAR(tfb->getPixel(7, 2).r, 0.7f, 1e-6f);
  EXPECT_NEAR(tfb->getPixel(7, 2).g, 0.2f, 1e-6f);
  EXPECT_NEAR(tfb->getPixel(7, 2).a, 1.0f, 1e-6f);
  EXPECT_EQ(tfb->getPixel(5, 2).a, 0.0f);
  // rowsUpdated and imageUpdated together give a single notification. Its right edge is 8, one
  // past the last column.
  EXPECT_EQ(notify.changes, 1);
  EXPECT_EQ(notify.last[2], 8);
  cb->imageUpdated(0, 0, 0, 0);  // an empty rectangle ends the image
  EXPECT_EQ(tfb->completions(), 1);
  EXPECT_EQ(notify.changes, 1);
  TUtils::deleteDefaultTeskTFB(tfb);
}

// Overlay lines are kept in groups named by the last argument of setLines, and each call replaces
// its own group. The file part checks that writing needs both an output name and a writer.
TEST(EngineServices, FrameBufferOverlayAndWrite) {
  TUtils::TeskTFB* tfb = TUtils::newDefaultTeskTFB(nullptr, 0);
  tfb->setSize(6, 3);
  int w = 0, h = 0;
  tfb->getClientSize(&w, &h);
  EXPECT_EQ(w, 6);
  EXPECT_EQ(h, 3);
  TUtils::TFBTextOverlay* overlay = tfb->getTextOverlay();
  const TUtils::TFBTextLine log[] = {{"first", 0x40FF40u, 0}, {"second", 0xFF4040u, 0}};
  const TUtils::TFBTextLine stats[] = {{"1.0 paths/s", 0xFFFFFFu, 0}};
  overlay->setLines(log, 2, 1);
  overlay->setLines(stats, 1, 2);
  overlay->setLines(log + 1, 1, 1);  // replaces the log lines only
  // The replaced group moves to the end: first, second (1) and the statistics (2) become the
  // statistics, then second. The style read back is the group given in the call, not the 0 in the
  // line itself.
  std::vector<TUtils::TFBTextLine> lines = tfb->overlayLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "1.0 paths/s");
  EXPECT_EQ(lines[1].text, "second");
  EXPECT_EQ(lines[1].style, 1);
  overlay->clearLines(2);
  EXPECT_EQ(tfb->overlayLines().size(), 1u);
  // Group 0 stands for all groups: the one line left is in group 1 and goes as well.
  overlay->clearLines(0);
  EXPECT_TRUE(tfb->overlayLines().empty());

  TUtils::TFBImageWriter* writer = TUtils::newDefaultTFBImageWriter();
  EXPECT_EQ(tfb->writeChannels(writer, nullptr, 260, 0), -1) << "no output file name";
  testsupport::TempFolder dir;
  const std::string path = dir.file("engine_tfb_out.pfm");
  tfb->setOutputFileName(path.c_str());
  // Flags 260 number the file by its frame (four digits before the extension).
  EXPECT_EQ(tfb->writeChannels(writer, nullptr, 260, 0), 0);
  // Three 4-byte floats for each of 18 pixels make 216 bytes, and the header adds 12, so 228 in
  // all.
  EXPECT_EQ(testsupport::fileSize(dir.file("engine_tfb_out0000.pfm")),
            6 * 3 * 12 + std::string("PF\n6 3\n-1.0\n").size());
  EXPECT_EQ(tfb->writeChannels(nullptr, nullptr, 260, 0), -1);
  TUtils::deleteDefaultTFBImageWriter(writer);
  TUtils::deleteDefaultTeskTFB(tfb);
}

TEST(EngineServices, FrameBufferRegionQuery) {
  TUtils::TeskTFB* tfb = TUtils::newDefaultTeskTFB(nullptr, 0);
  tfb->setSize(100, 50);
  int x0, y0, x1, y1, w, h;
  // Without a region the call returns false but still fills in the whole image, so callers can use
  // the rectangle either way.
  EXPECT_FALSE(tfb->getRenderRegion(&x0, &y0, &x1, &y1, &w, &h));
  EXPECT_EQ(x1, 100);
  EXPECT_EQ(y1, 50);
  tfb->setRenderRegion(90, 40, 10, 200);  // corners swapped, clipped to the image
  EXPECT_TRUE(tfb->getRenderRegion(&x0, &y0, &x1, &y1, &w, &h));
  EXPECT_EQ(x0, 10);
  EXPECT_EQ(y0, 40);
  EXPECT_EQ(x1, 90);
  EXPECT_EQ(y1, 50);
  // The last two outputs are the size of the image, not of the region, which is 80 wide here.
  EXPECT_EQ(w, 100);
  EXPECT_FALSE(tfb->isVisible());
  tfb->show(1);
  EXPECT_TRUE(tfb->isVisible());
  // A pixel outside the image reads as transparent instead of reaching past the buffer.
  EXPECT_EQ(tfb->getPixel(-1, 0).a, 0.0f);
  TUtils::deleteDefaultTeskTFB(tfb);
}

using testsupport::commandOutput;

TEST(EngineServices, ImageWriterFilesReadBackWithImageMagick) {
  TUtils::TeskTFB* tfb = TUtils::newDefaultTeskTFB(nullptr, 0);
  tfb->setSize(4, 2);
  tfb->setPixel(0, 0, AColor(1.0f, 0.0f, 0.0f, 1.0f));
  // Opposite corners in different colours reveal a flip in either direction. This matters because
  // PFM stores its bottom row first and PPM its top row.
  tfb->setPixel(3, 1, AColor(0.0f, 0.0f, 1.0f, 1.0f));
  TUtils::TFBImageWriter* writer = TUtils::newDefaultTFBImageWriter();
  auto* depth = static_cast<TUtils::TFBImageWriterDepth*>(writer->newInterface(0x77cf6a09u));
  ASSERT_NE(depth, nullptr);
  // 8 bits are refused, while the cases below use 16 for PPM and 32 for PFM.
  EXPECT_FALSE(depth->setBitsPerChannel(8));
  const testsupport::TempFolder folder("tk-writer");
  const std::string dir = folder.path() + "/";
  struct Case {
    int bits;
    const char* name;
  } cases[] = {{16, "engine_writer.ppm"}, {32, "engine_writer.pfm"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(depth->setBitsPerChannel(c.bits));
    const std::string path = dir + c.name;
    ASSERT_EQ(writer->write(tfb, path.c_str()), 0);
    if (std::system("command -v convert > /dev/null 2>&1") != 0) GTEST_SKIP() << "no ImageMagick";
    // The top-left pixel is red and the bottom-right blue, in both formats.
    EXPECT_EQ(commandOutput("convert '" + path + "' -format '%w %h' info:"), "4 2") << c.name;
    EXPECT_EQ(commandOutput("convert '" + path + "' -depth 8 -format '%[pixel:p{0,0}] %[pixel:p{3,1}]' info:"),
              "srgb(255,0,0) srgb(0,0,255)")
        << c.name;
  }
  // The writer does not create missing folders; it reports the failure.
  EXPECT_EQ(writer->write(tfb, (dir + "missing/dir/x.pfm").c_str()), -1);
  TUtils::deleteDefaultTFBImageWriter(writer);
  TUtils::deleteDefaultTeskTFB(tfb);
}

// A disk that fills up (a file-size limit in a child process), a writer killed part-way and a
// read-only file: the image that was there stays.
TEST(EngineServices, AFailedImageWriteKeepsThePreviousImage) {
  TUtils::TeskTFB* tfb = TUtils::newDefaultTeskTFB(nullptr, 0);
  tfb->setSize(64, 64);
  TUtils::TFBImageWriter* writer = TUtils::newDefaultTFBImageWriter();
  testsupport::TempFolder t;
  const std::string path = t.file("old.pfm");
  struct Case {
    const char* fault;
    // The largest file size in bytes. The image needs 64 * 64 * 12 = 49152 bytes plus its header,
    // so 4096 stops the write part-way. The read-only case passes -1, as its fault is the file's
    // mode.
    long long limit;
    // When set, the child must die from SIGXFSZ in the middle of the write; otherwise the write
    // has to come back with -1.
    bool killed;
    bool readOnly;
  } cases[] = {{"full disk", 4096, false, false}, {"killed", 4096, true, false}, {"read-only", -1, false, true}};
  for (const Case& c : cases) {
    chmod(path.c_str(), 0644);  // a case before may have left it read-only
    t.write("old.pfm", "previous image");
    if (c.readOnly) chmod(path.c_str(), 0444);
    const testsupport::ChildLimits limits{c.limit, c.killed};
    // The child process keeps the size limit and the fatal signal away from the test runner, whose
    // frame buffer and writer stay usable for the last write.
    testsupport::ChildResult r = testsupport::runInChild(
        [&] { return writer->write(tfb, path.c_str()) == -1 ? "" : "the write succeeded"; }, limits);
    if (c.killed)
      EXPECT_EQ(r.signal, SIGXFSZ) << r.message;
    else
      EXPECT_TRUE(r.exited && r.code == 0) << c.fault << ": " << r.message;
    EXPECT_EQ(testsupport::readFile(path), "previous image") << c.fault;
  }
  // The last case left the file read-only. The same write now succeeds, which shows that the
  // failures came from the faults and not from the image or the path.
  chmod(path.c_str(), 0644);
  ASSERT_EQ(writer->write(tfb, path.c_str()), 0);
  EXPECT_EQ(testsupport::readFile(path).size(), 64u * 64u * 12u + std::string("PF\n64 64\n-1.0\n").size());
  TUtils::deleteDefaultTFBImageWriter(writer);
  TUtils::deleteDefaultTeskTFB(tfb);
}

}  // namespace

// A plugin the scene deleted but the manager still holds (as in-process rendering keeps
// them until the session ends) is not rendered once the renderer knows its plugin scene.
TEST(EngineServices, PluginsDeletedFromTheSceneAreNotRead) {
  EngineScene s;
  s.buildTwoBoxes();
  // Makes deletePlugin drop the plugin from the scene only. The manager keeps it, so the pointer
  // saved below stays valid for the comparisons.
  s.scene.setDeleteFromPluginManagerAndFactory(false);
  TUtils::TeskPlugin* left = s.leftBox;
  s.scene.deletePlugin(left);
  ASSERT_EQ(s.scene.getPluginInfo(left), nullptr);
  TUtils::JxHit hit{};
  // Without the scene every plugin of the manager counts.
  s.engine->readScene(&s.pm, nullptr);
  ASSERT_TRUE(s.engine->pick(16, 24, 64, 48, &hit));
  EXPECT_EQ(hit.node, left);
  // Given the scene as well, the engine passes over plugins the scene no longer knows: the pixel
  // that hit the left box is now empty, while the right box is still found.
  s.engine->readScene(&s.pm, nullptr, &s.scene);
  EXPECT_FALSE(s.engine->pick(16, 24, 64, 48, &hit));
  EXPECT_TRUE(s.engine->pick(48, 24, 64, 48, &hit));
  EXPECT_EQ(hit.node, s.rightBox);
  // The renderer hands its plugin scene to the engine.
  s.renderer.setPluginScene(&s.scene);
  EXPECT_EQ(s.renderer.getPluginScene(), &s.scene);
  // The scene has let go of this plugin, so it is removed from the manager here, after the last
  // use of the pointer.
  s.pm.deletePlugin(left);
}
