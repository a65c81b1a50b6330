// Image I/O devices: lookup by extension, the PSD device's layer names on files written by
// ImageMagick (and damaged copies of them), and proxy loads.
#include "platform/maxsdk/bitmapio.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/maxsdk/bitmap.h"
#include "testsupport/tempfolder.h"

// Checks image devices from the list that maps a file name to a device index, through the layered
// interface that a PSD device offers, to bitmap loads that a proxy manager redirects. An index
// from FindDeviceFromFilename goes to CreateDevInstance, and the instance is given up with
// DeleteThis. The layer test needs a shell with ImageMagick's convert. The proxy test changes
// managers shared by the whole process and resets them at its end.
TEST(ServicesBitmapIO, DeviceByExtension) {
  BitmapIOList& list = TheBitmapIOList();
  int psd = list.FindDeviceFromFilename(u"c:\\maps\\layers.PSD");
  ASSERT_GE(psd, 0);
  EXPECT_EQ(list[psd].name.str(), u"Photoshop PSD");
  EXPECT_GE(list.FindDeviceFromFilename(u"a.tiff"), 0);
  EXPECT_EQ(list.FindDeviceFromFilename(u"a.xyz"), -1);
  EXPECT_EQ(list.FindDeviceFromFilename(u"noext"), -1);
  EXPECT_EQ(list.CreateDevInstance(-1), nullptr);

  int before = BitmapIO::liveInstances();
  BitmapIO* dev = list.CreateDevInstance(psd);
  ASSERT_NE(dev, nullptr);
  // Layer support is optional: a device without it answers null, as the PNG one does below, so
  // callers have to check.
  EXPECT_NE(dev->GetInterface(LAYERED_BITMAP_IO_INTERFACE), nullptr);
  BitmapIO* png = list.CreateDevInstance(list.FindDeviceFromFilename(u"a.png"));
  EXPECT_EQ(png->GetInterface(LAYERED_BITMAP_IO_INTERFACE), nullptr);
  EXPECT_EQ(BitmapIO::liveInstances(), before + 2);
  dev->DeleteThis();
  png->DeleteThis();
  EXPECT_EQ(BitmapIO::liveInstances(), before);
}

TEST(ServicesBitmapIO, PsdLayerNamesFromImageMagick) {
  testsupport::TempFolder folder("tkbitmapio");
  ASSERT_TRUE(folder.ok());
  const std::string& dir = folder.path();
  std::string psd = dir + "/layers.psd";
  // The first a.png becomes the merged image of the PSD and the three labelled ones its layers,
  // which is why three layers are expected from four inputs.
  std::string cmd = "cd '" + dir + "' && convert -size 8x8 xc:red a.png && convert -size 8x8 xc:blue b.png && " +
                    "convert a.png -label one a.png -label two b.png -label Dritte a.png layers.psd";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::u16string wide(psd.begin(), psd.end());

  BitmapIO* dev = TheBitmapIOList().CreateDevInstance(TheBitmapIOList().FindDeviceFromFilename(wide.c_str()));
  auto* layers = static_cast<ILayeredBitmapIO*>(dev->GetInterface(LAYERED_BITMAP_IO_INTERFACE));
  ASSERT_NE(layers, nullptr);
  EXPECT_TRUE(layers->AcceptsFile(wide.c_str()));
  EXPECT_EQ(layers->GetLayerCount(wide.c_str()), 3);
  EXPECT_EQ(layers->GetLayerName(wide.c_str(), 0).str(), u"one");
  EXPECT_EQ(layers->GetLayerName(wide.c_str(), 2).str(), u"Dritte");
  // An index one past the last layer gives an empty name instead of a failure.
  EXPECT_EQ(layers->GetLayerName(wide.c_str(), 3).str(), u"");
  EXPECT_FALSE(layers->AcceptsFile(u"/no/such/file.psd"));
  std::string png = dir + "/a.png";
  std::u16string widePng(png.begin(), png.end());
  EXPECT_FALSE(layers->AcceptsFile(widePng.c_str()));
  dev->DeleteThis();

  // Every truncation of the file is read within its bytes and refused or read whole.
  std::ifstream in(psd, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> names;
  ASSERT_TRUE(readPsdLayerNamesFromBytes(bytes.data(), bytes.size(), names));
  for (size_t n = 0; n < bytes.size(); n++) {
    // Each prefix gets a buffer of its own, so a read past the cut leaves the allocation, where a
    // memory checker can see it, instead of landing in the rest of the file.
    std::vector<unsigned char> cut(bytes.begin(), bytes.begin() + long(n));
    if (readPsdLayerNamesFromBytes(cut.data(), cut.size(), names)) {
      // A cut may fall behind the layer names, so success is allowed, but then all three names
      // must be there.
      EXPECT_EQ(names.size(), 3u) << n;
    }
  }
}

TEST(ServicesBitmapIO, ProxyLoadNamesTheBitmapAfterItsProxy) {
  IBitmapProxyManager* proxies = IBitmapProxyManager::GetInstance();
  TheManager->registerImage(u"big.png", 4, 4, BMM_Color_fl(1, 0, 0, 1));
  proxies->addProxy(u"big.png", u"big_proxy.png");
  // The request flag is set in both passes; the proxy is taken only when the global switch is on
  // as well.
  for (int on = 0; on < 2; on++) {
    proxies->SetGlobalProxyEnable(on != 0);
    PBBitmap pb;
    pb.bi.SetName(u"big.png");
    pb.bi.SetFlags(MAP_PROXY_REQUEST);
    pb.Load();
    ASSERT_NE(pb.bm, nullptr);
    EXPECT_EQ(MSTR(pb.bm->GetBitmapInfo().Name()).str(), on ? u"big_proxy.png" : u"big.png");
  }
  // The global switch is still on from the loop's last pass, so the missing flag alone keeps the
  // proxy out.
  PBBitmap plain;  // without the request the file itself is read
  plain.bi.SetName(u"big.png");
  plain.Load();
  EXPECT_EQ(MSTR(plain.bm->GetBitmapInfo().Name()).str(), u"big.png");
  proxies->reset();
  TheManager->unregisterImages();
}
