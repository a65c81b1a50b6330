// The bytes of tkimg files: the smallest closed file, a golden file of a saved 3-channel
// region checked byte for byte and read back by an independent Python reader (struct and
// zlib), and the camera matrix conversions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>

#include "imagefiles/tests/tkimg_testutil.h"
#include "testsupport/shell.h"

namespace {

using namespace tkimgtest;

std::string goldenPath() { return std::string(TK_TEST_DATA) + "/region3.tkimg"; }

// The saved render of a 5 x 4 region at (3, 2) with a colour, a depth and an id channel.
Bytes writeRegion3() {
  FilledRegion r(3, 2, 5, 4);
  r.add(2, 126, "RGB color");
  r.add(1, 117, "Z depth");
  r.add(4, 7, "Render ID");
  r.fill();
  TeskInfoMap info(nullptr);
  info.set("renderer", "Tesk Jx");
  info.set("samples", "256");
  VectorStream stream;
  RIFile file;
  EXPECT_FALSE(file.Create("region3.tkimg", &stream).error());
  writeSavedRender(file, r, &info, [&](RIFile& f) { return f.WTRegion(r.region.get(), -1, 0, 0); });
  return stream.bytes;
}

std::vector<std::vector<std::string>> runPythonReader(const std::string& path, bool* ran) {
  std::vector<std::vector<std::string>> lines;
  *ran = testsupport::runCommand("python3 -c 'import zlib, struct' 2>/dev/null").exitCode == 0;
  if (!*ran) return lines;
  const testsupport::CommandResult r =
      testsupport::runCommand("python3 " + testsupport::shellQuote(std::string(TK_TEST_DATA) + "/tkimg_dump.py") + " " +
                              testsupport::shellQuote(path));
  EXPECT_EQ(r.exitCode, 0);
  std::istringstream in(r.output);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (!w.empty()) lines.push_back(w);
  }
  return lines;
}

TEST(TkimgFormat, ClosedFileWithoutTagsHoldsHeaderAndEmptyTable) {
  VectorStream stream;
  RIFile file;
  ASSERT_FALSE(file.Create("empty.tkimg", &stream).error());
  ASSERT_FALSE(file.WriteHeader(0).error());
  ASSERT_FALSE(file.Close().error());
  const Bytes& b = stream.bytes;
  ASSERT_EQ(b.size(), 72u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "PMTK");
  EXPECT_EQ(u32At(b, 4), 1u);
  EXPECT_EQ(u32At(b, 8), 3u);
  EXPECT_EQ(u64At(b, 12), 32u);
  EXPECT_EQ(u32At(b, 20), 1u);
  EXPECT_EQ(u64At(b, 24), 0u);
  EXPECT_EQ(u32At(b, 32), 263u);
  EXPECT_EQ(u32At(b, 36), 40u);
  for (size_t at = 40; at < 72; at += 4) EXPECT_EQ(u32At(b, at), 0u) << at;
}

TEST(TkimgFormat, SavedRegionMatchesGoldenBytes) {
  const Bytes written = writeRegion3();
  if (const char* update = std::getenv("TK_UPDATE_GOLDEN"); update && *update == '1') writeBytes(goldenPath(), written);
  const Bytes golden = readBytes(goldenPath());
  ASSERT_FALSE(golden.empty()) << "missing " << goldenPath();
  EXPECT_EQ(written, golden);
}

// The golden file as an independent reader sees it: every tag in the save order with its
// size, every channel payload one zlib stream inflating to exactly p4 x p5 elements of the
// values written, and a table whose entries match the tags they point at.
TEST(TkimgFormat, GoldenFileReadsBackWithPythonZlib) {
  bool ran = false;
  const auto lines = runPythonReader(goldenPath(), &ran);
  if (!ran) GTEST_SKIP() << "python3 with zlib is not installed";
  ASSERT_FALSE(lines.empty());
  ASSERT_GE(lines[0].size(), 7u);
  EXPECT_EQ(lines[0][1], "PMTK");
  EXPECT_EQ(lines[0][2], "1");
  EXPECT_EQ(lines[0][3], "3");
  EXPECT_EQ(lines[0][5], "1");

  std::vector<uint32_t> ids;
  std::vector<std::vector<std::string>> data, channels, infos, entries;
  std::string tableAt, lastTagAt, end;
  for (const auto& l : lines) {
    if (l[0] == "tag") {
      ids.push_back(uint32_t(std::stoul(l[2])));
      lastTagAt = l[1];
      const uint32_t size = uint32_t(std::stoul(l[3]));
      switch (ids.back()) {
        case 264: EXPECT_EQ(size, 144u); break;
        case 265: EXPECT_EQ(size, 60u); break;
        case 267: EXPECT_EQ(size, 40u + 4 + sizeof "scene.max"); break;
        case 262:
          EXPECT_EQ(size, 40u + 3 * 80);
          EXPECT_EQ(l[4], "3");
          EXPECT_EQ(l[5], "80");
          break;
        default: break;
      }
    }
    if (l[0] == "data") data.push_back(l);
    if (l[0] == "channel") channels.push_back(l);
    if (l[0] == "info") infos.push_back(l);
    if (l[0] == "entry") entries.push_back(l);
    if (l[0] == "end") end = l[1];
  }
  EXPECT_EQ(end, "clean");
  EXPECT_EQ(ids, (std::vector<uint32_t>{256, 265, 257, 262, 264, 267, 258, 260, 261, 275, 263}));
  EXPECT_EQ(lines[0][4], lastTagAt);  // the header points at the table, the last tag

  ASSERT_EQ(channels.size(), 3u);
  EXPECT_EQ(channels[0], (std::vector<std::string>{"channel", "0", "2", "126", "0", "RGB", "color"}));
  EXPECT_EQ(channels[1], (std::vector<std::string>{"channel", "1", "1", "117", "0", "Z", "depth"}));
  EXPECT_EQ(channels[2], (std::vector<std::string>{"channel", "2", "4", "7", "0", "Render", "ID"}));

  ASSERT_EQ(data.size(), 3u);
  const int floatsPer[3] = {3, 1, 1};
  for (int c = 0; c < 3; c++) {
    const auto& d = data[size_t(c)];
    EXPECT_EQ(d[2], d[3]) << "channel " << c << " inflates to p4 x p5 x element size";
    EXPECT_EQ(d[4], "0") << "nothing after the zlib stream";
    ASSERT_EQ(d.size(), 5u + 20 * size_t(floatsPer[c]));
    for (int i = 0; i < 20; i++) {
      for (int k = 0; k < floatsPer[c]; k++) {
        const std::string& v = d[5 + size_t(i * floatsPer[c] + k)];
        if (c == 2)
          EXPECT_EQ(std::stol(v), FilledRegion::valueInt(c, i));
        else
          EXPECT_EQ(std::strtof(v.c_str(), nullptr), FilledRegion::value(c, i, k));
      }
    }
  }
  ASSERT_EQ(infos.size(), 2u);
  std::set<std::string> keys = {infos[0][1], infos[1][1]};
  EXPECT_EQ(keys, (std::set<std::string>{"renderer", "samples"}));
  // Resolution, tile info, channel list and the three channel tags are recorded.
  ASSERT_EQ(entries.size(), 6u);
  for (const auto& e : entries) EXPECT_EQ(e[5], "ok") << e[2];
}

TEST(TkimgFormat, CameraMatrixSwapsAxesForYUpAndBack) {
  const TUtils::Transform tm(
      TUtils::Matrix(TUtils::Vector(0.6f, 0.8f, 0), TUtils::Vector(-0.8f, 0.6f, 0), TUtils::Vector(0, 0, 1)),
      TUtils::Vector(1, 2, 3));
  float m[16];
  cameraMatrixFromTransform(tm, m);
  const float expected[16] = {0.6f, 0.8f, 0, 0, 0, 0, 1, 0, 0.8f, -0.6f, -0.0f, 0, 1, 2, 3, 1};
  for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(m[i], expected[i]) << i;
  const TUtils::Transform back = transformFromCameraMatrix(m);
  for (int c = 0; c < 3; c++) {
    EXPECT_FLOAT_EQ(back.m.f[c].x, tm.m.f[c].x);
    EXPECT_FLOAT_EQ(back.m.f[c].y, tm.m.f[c].y);
    EXPECT_FLOAT_EQ(back.m.f[c].z, tm.m.f[c].z);
  }
  EXPECT_FLOAT_EQ(back.offs.z, 3.0f);
}

}  // namespace
