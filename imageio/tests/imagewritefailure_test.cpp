// Writers on a file system that refuses to grow a file: each reports its write error and the
// process goes on (libjpeg and libpng would otherwise end it). Each case runs in a child
// process under a small file-size limit, so no test touches a real device.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "imageio/hdrcodec.h"
#include "imageio/imagesave.h"
#include "imageio/tests/imagetesttools.h"

namespace {

using namespace imagetest;

constexpr rlim_t kFileSizeLimit = 2048;

// The error code that a save gives in a child process whose files cannot pass the limit; -1
// when the child did not end normally.
template <class Save>
int codeUnderLimit(Save&& save) {
  pid_t child = fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{kFileSizeLimit, kFileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
    TUtils::ErrorCode result;
    save(result);
    _exit(result.getErrorCode());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(ImageWriteFailure, WritersReportAFullFile) {
  TempFolder dir;
  ASSERT_TRUE(dir.ok());
  const Image8 source = pattern(256, 256);
  IMGINFO info;
  info.width = info.height = 256;
  info.bitsPerPixel = 32;
  info.numChannels = 4;
  info.bytesPerPixel = 4;
  MemoryPixelBuffer pb(256, 256);
  pb.setFromImage(source);
  // libpng's errors are the writers' internal errors; every other writer reports a write error.
  struct Case {
    const char* name;
    int code;
  } cases[] = {{"full.png", TUtils::IMG_ERROR_INTERNAL}, {"full.jpg", TUtils::IMG_ERROR_WRITE},
               {"full.bmp", TUtils::IMG_ERROR_WRITE},    {"full.tga", TUtils::IMG_ERROR_WRITE},
               {"full.sgi", TUtils::IMG_ERROR_WRITE},    {"full.pic", TUtils::IMG_ERROR_WRITE},
               {"full.tif", TUtils::IMG_ERROR_WRITE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    EXPECT_EQ(
        codeUnderLimit([&](TUtils::ErrorCode& r) { SaveBGRA8ImageFile(r, path.c_str(), &info, source.pixels.data()); }),
        c.code);
    if (std::string(c.name) == "full.tif") continue;  // no pixel-buffer writer for TIFF here
    EXPECT_EQ(codeUnderLimit([&](TUtils::ErrorCode& r) { SaveImageFile_pb(r, path.c_str(), &pb, 0, 1, -1); }), c.code);
  }
  const std::string hdr = dir.file("full.hdr");
  std::vector<float> rgb(256 * 256 * 3, 0.5f);
  EXPECT_EQ(codeUnderLimit([&](TUtils::ErrorCode& r) { SaveHDRFile(r, hdr.c_str(), &info, rgb.data()); }),
            TUtils::IMG_ERROR_WRITE);
  EXPECT_EQ(codeUnderLimit([&](TUtils::ErrorCode& r) { SaveHDRFile_pb(r, hdr.c_str(), &pb, 0, -1, 0); }),
            TUtils::IMG_ERROR_WRITE);
}

}  // namespace
