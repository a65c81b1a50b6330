// OpenEXR through the program's streams: open, truncation and seek failures with their texts,
// files written through the holders equal to OpenEXR's own, replacement of an existing file,
// a failed close reported to the writer, and the PStream adapters.
#include "imageio/exrstreams.h"

#include <gtest/gtest.h>

#include <ImfRgbaFile.h>

#include <filesystem>
#include <regex>
#include <type_traits>

#include "imageio/exrcodec.h"
#include "imageio/exrfiles.h"
#include "imageio/memoryimagesink.h"
#include "imageio/tests/exrtesttools.h"
#include "imageio/tests/imagetesttools.h"
#include "testsupport/filefaults.h"

namespace {

using exrtest::thrownText;
using imagetest::readFile;
using imagetest::TempFolder;
namespace fs = std::filesystem;

// An uncompressed RGBA half image of the given size written through an output file class.
template <class MakeFile>
void writeGradient(int width, int height, MakeFile&& make) {
  // The multiplication is done in size_t, so the buffer size can't overflow int. The strides
  // handed to setFrameBuffer below count pixels, not bytes: 1 to the next pixel, width to the next
  // line.
  std::vector<Imf::Rgba> px(size_t(width) * height);
  // Red repeats after 97 pixels and blue after 13, so neighbouring lines differ unless the width
  // is a multiple of both. A reader can recompute a pixel from its index alone.
  for (int i = 0; i < width * height; ++i) px[size_t(i)] = Imf::Rgba(float(i % 97) / 97, 0.5f, float(i % 13), 1.0f);
  auto file = make();
  file->setFrameBuffer(px.data(), 1, size_t(width));
  file->writePixels(height);
  // The file must be finished on return, because callers compare or resize it at once. Holder
  // classes go through closeEXRFile; OpenEXR's own class completes the file in its destructor.
  if constexpr (std::is_base_of_v<EXROStreamHolder, typename decltype(file)::element_type>)
    closeEXRFile(file);
  else
    file.reset();
}

// Without compression each line has a fixed size, which the truncation test relies on to place its
// cut.
Imf::Header rgbaHeader(int width, int height, Imf::Compression c = Imf::NO_COMPRESSION) {
  return Imf::Header(width, height, 1.0f, Imath::V2f(0, 0), 1.0f, Imf::INCREASING_Y, c);
}

TEST(ExrStreams, OpeningAFileThatDoesNotExist) {
  TempFolder dir;
  const std::string missing = dir.file("missing.exr");
  // Code 2 means "file not found", both as ENOENT and as a Win32 error.
  EXPECT_EQ(thrownText([&] { EXRInputFile f(missing.c_str(), 1); }), "Failed to open EXR file (2)");
  EXPECT_EQ(thrownText([&] { Imf::StdIFStream_PStream s(missing.c_str()); }), "StdIFStream/PStream - open error: 2");
  TUtils::ErrorCode result;
  // A null info pointer is accepted here. The exception seen above arrives as an error code, its
  // text prefixed with "OpenEXR error: " and the function's name recorded beside it.
  LoadEXRHeader(result, missing.c_str(), nullptr);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_READ);
  EXPECT_STREQ(result.head()->message, "OpenEXR error: Failed to open EXR file (2)");
  EXPECT_STREQ(result.head()->name, "LoadEXRHeader");
}

TEST(ExrStreams, HoldersWriteWhatOpenExrWritesByName) {
  TempFolder dir;
  const std::string ours = dir.file("ours.exr"), theirs = dir.file("theirs.exr");
  const Imf::Header header = rgbaHeader(61, 37, Imf::ZIP_COMPRESSION);
  writeGradient(61, 37, [&] {
    // Header, channels and thread count match the file written by name below, whose thread count
    // defaults to globalThreadCount(), so the two files can be compared byte for byte.
    return std::make_unique<EXRRgbaOutputFile>(ours.c_str(), header, Imf::WRITE_RGBA, Imf::globalThreadCount());
  });
  writeGradient(61, 37, [&] { return std::make_unique<Imf::RgbaOutputFile>(theirs.c_str(), header, Imf::WRITE_RGBA); });
  EXPECT_EQ(readFile(ours), readFile(theirs));
  // Through a borrowed and an owned adapter the same.
  const std::string adapted = dir.file("adapted.exr");
  {
    // The inner scope destroys the adapter before the file is read back. Inside it, writeGradient
    // destroys the OpenEXR file first, which still writes its line offset table through the
    // adapter.
    Imf::StdOFStream_PStream out(adapted.c_str());
    writeGradient(61, 37, [&] { return std::make_unique<Imf::RgbaOutputFile>(out, header, Imf::WRITE_RGBA); });
  }
  EXPECT_EQ(readFile(adapted), readFile(theirs));
  // Declaration order matters: the adapter borrows this stream and the OpenEXR file uses the
  // adapter, so destruction in reverse order keeps each one alive for its user.
  PFileStream file;
  ASSERT_EQ(file.openFile(adapted.c_str(), GENERIC_READ, FILE_SHARE_READ, kFileModeOpenExisting), 0);
  Imf::StdIFStream_PStream in(&file, adapted.c_str());
  Imf::RgbaInputFile back(in);
  EXPECT_EQ(back.dataWindow().max.x, 60);
  std::vector<Imf::Rgba> px(61 * 37);
  back.setFrameBuffer(px.data(), 1, 61);
  back.readPixels(0, 36);
  // Index 61 * 36 + 5 = 2201 is pixel (5, 36) on the last line; 2201 % 97 = 67, so red is 67/97.
  // The expected value is rounded through half as well, since that is what the file stores, and
  // ZIP loses nothing.
  EXPECT_EQ(float(px[61 * 36 + 5].r), float(half(float((61 * 36 + 5) % 97) / 97)));
}

TEST(ExrStreams, ATruncatedPixelBlockAndAFailedSeekNameTheCounts) {
  TempFolder dir;
  const std::string path = dir.file("cut.exr");
  writeGradient(64, 64, [&] {
    return std::make_unique<EXRRgbaOutputFile>(path.c_str(), rgbaHeader(64, 64), Imf::WRITE_RGBA, 1);
  });
  // A line holds 64 pixels of 4 halves, 512 bytes, so 412 remain of the last one. Header and
  // offset table come earlier in the file and stay whole.
  fs::resize_file(path, fs::file_size(path) - 100);  // inside the last line's pixels
  const std::string text = thrownText([&] {
    EXRRgbaInputFile file(path.c_str(), 1);
    std::vector<Imf::Rgba> px(64 * 64);
    file.setFrameBuffer(px.data(), 1, 64);
    file.readPixels(0, 63);
  });
  // The pattern leaves both counts open and allows other text around the message.
  EXPECT_TRUE(std::regex_search(text, std::regex("EXR file read : unexpected EOF \\(read[0-9]+ from [0-9]+\\)")))
      << text;
  TUtils::ErrorCode result;
  FloatImageSink sink;
  LoadEXRFile(result, path.c_str(), &sink, nullptr);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_READ);
  // rfind with position 0 can only match at the start, so a result of 0 means "begins with".
  EXPECT_EQ(std::string(result.head()->message).rfind("OpenEXR error: ", 0), 0u) << result.head()->message;

  EXRInputStream direct(path.c_str(), 0);
  // The cast wraps to 2^64 - 8, which as a signed offset is -8, before the start of the file.
  EXPECT_EQ(thrownText([&] { direct.seekg(uint64_t(-8)); }).rfind("Seek input  EXR file failed (", 0), 0u);
}

TEST(ExrStreams, ReadingAtTheEndOfAnAdaptedStream) {
  TempFolder dir;
  const std::string path = dir.file("four.bin");
  imagetest::writeFile(path, {1, 2, 3, 4});
  Imf::StdIFStream_PStream in(path.c_str());
  char buf[8];
  // Four bytes are left for a request of six, which gives the "early end" text. That read leaves
  // the position at the end, so the next one gets nothing and reports the other text; the two
  // calls can't be swapped.
  EXPECT_EQ(thrownText([&] { in.read(buf, 6); }),
            "StdIFStream/PStream - early end of file: read 4 out of 6 requested bytes.");
  EXPECT_EQ(thrownText([&] { in.read(buf, 1); }), "StdIFStream/PStream - unexpected end of file.");
  // A seek makes the stream usable again after the failed reads. Bytes 1 to 3 hold 2, 3, 4, and a
  // read that stops exactly at the end still returns true.
  in.seekg(1);
  EXPECT_TRUE(in.read(buf, 3));
  EXPECT_EQ(buf[2], 4);
  EXPECT_EQ(in.tellg(), 4u);
  // An adapter without a stream can be constructed; it throws only once it is used.
  Imf::StdIFStream_PStream none(nullptr, "none");
  EXPECT_EQ(thrownText([&] { none.read(buf, 1); }), "StdIFStream/PStream - read: no input stream");
  Imf::StdOFStream_PStream noOut(nullptr, "none");
  EXPECT_EQ(thrownText([&] { noOut.write(buf, 1); }), "StdOFStream/PStream - write: no output stream");
}

TEST(ExrStreams, AnExistingFileIsReplaced) {
  TempFolder dir;
  const std::string path = dir.file("again.exr");
  imagetest::writeFile(path, imagetest::Bytes(300000, 0xAB));
  writeGradient(
      8, 8, [&] { return std::make_unique<EXRRgbaOutputFile>(path.c_str(), rgbaHeader(8, 8), Imf::WRITE_RGBA, 1); });
  // The new pixels take 8 * 8 * 8 = 512 bytes plus header and offsets. A size under 2000 shows
  // that the old 300000 bytes were dropped, not just overwritten at the front.
  EXPECT_LT(fs::file_size(path), 2000u);
  TUtils::ErrorCode result;
  IMGINFO info;
  LoadEXRHeader(result, path.c_str(), &info);
  EXPECT_FALSE(result.error()) << result.getErrorString().ptr();
  EXPECT_EQ(info.width, 8);
}

TEST(ExrStreams, AFailedCloseReachesTheWriter) {
  TempFolder dir;
  const std::string path = dir.file("limited.exr");
  // The whole file sits in the write buffer until the close, which the size limit makes fail.
  testsupport::ChildLimits limits;
  limits.fileSizeLimit = 1000;
  // The limit applies to a whole process, hence the child. The lambda returns an empty string when
  // its checks pass and otherwise a text that says which one failed.
  const testsupport::ChildResult child = testsupport::runInChild(
      [&]() -> std::string {
        std::vector<float> px(64 * 64 * 4);
        // 7919 and 1000 share no factor, so the values repeat only after 1000 steps (0, 0.919,
        // 0.838, ...). Such data packs badly, which keeps the file above the limit.
        for (size_t i = 0; i < px.size(); ++i) px[i] = float(i * 7919 % 1000) / 1000.0f;
        const int size[2] = {64, 64};
        TUtils::ErrorCode result;
        writeRgbaEXR(result, path.c_str(), size, px.data());
        // The code is checked first, so head() is read only when an error is present.
        if (result.getErrorCode() != TUtils::IMG_ERROR_WRITE) return "code " + std::to_string(result.getErrorCode());
        const std::string text = result.head()->message;
        if (text.find("Close output EXR file failed (") == std::string::npos) return "message " + text;
        // Dropping an output file unclosed never throws, not even when its close fails.
        try {
          // The file is destroyed at the end of the try block without closeEXRFile. Its 32768
          // pixel bytes exceed the limit again, so this close fails too.
          auto file = std::make_unique<EXRRgbaOutputFile>(path.c_str(), rgbaHeader(64, 64), Imf::WRITE_RGBA, 1);
          std::vector<Imf::Rgba> halves(64 * 64);
          file->setFrameBuffer(halves.data(), 1, 64);
          file->writePixels(64);
        } catch (...) {
          return "the destructor threw";
        }
        return "";
      },
      limits);
  EXPECT_TRUE(child.exited) << child.message;
  EXPECT_EQ(child.code, 0) << child.message;
}

}  // namespace
