// Image file lists: line syntax, nested lists, folders, the frame lookup in its three end
// modes, and failures (missing lists, missing nested lists, limits).
#include "imageio/imagefilelist.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/memstream.h"
#include "foundation/progress.h"
#include "testsupport/tempfolder.h"

namespace fs = std::filesystem;

namespace {

using IflFolder = testsupport::TempFolder;

// Collects the messages of a load.
class IflLog : public TUtils::NullProgressCallback {
 public:
  // The level goes in front of the formatted text, so one string comparison checks both, as in
  // "20000 Image file list ...". Text beyond 1023 characters is cut by vsnprintf, which matters
  // for very long temporary paths.
  void logMessage(int, int level, const char* format, ...) override {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    lines.push_back(std::to_string(level) + " " + text);
  }
  std::vector<std::string> lines;
};

std::vector<std::string> namesOf(const ImageFileList& list) {
  std::vector<std::string> v;
  for (const TUtils::CharString& s : list.names) v.push_back(s.ptr());
  return v;
}
// Each entry is an index into names, one per frame, so a path repeated three times shows up as the
// same number three times.
std::vector<int> framesOf(const ImageFileList& list) {
  return std::vector<int>(list.frames.begin(), list.frames.end());
}

// Loads text from memory under a name without folder.
void loadText(ImageFileList& list, const std::string& text, const char* name = "list.ifl") {
  PBufStream s;
  // setBuffer is handed a writable pointer and text is const, hence the copy. It has to live until
  // load has read the stream.
  std::string copy = text;
  s.setBuffer(copy.data(), int(copy.size()));
  s.open();
  // A failed ASSERT leaves only this helper; the calling test goes on with whatever the list
  // holds.
  ASSERT_TRUE(list.load(name, nullptr, &s)) << list.errorText();
}

}  // namespace

TEST(ImageFileListName, ExtensionWithoutCase) {
  EXPECT_TRUE(TUtils::isImageFileList("x.ifl"));
  EXPECT_TRUE(TUtils::isImageFileList("c:\\maps\\x.IFL"));
  EXPECT_TRUE(TUtils::isImageFileList("a.b.iFl"));
  EXPECT_FALSE(TUtils::isImageFileList("x.ifl2"));
  // Without a dot the three letters are a name and not an extension.
  EXPECT_FALSE(TUtils::isImageFileList("ifl"));
  EXPECT_FALSE(TUtils::isImageFileList("x.png"));
  EXPECT_FALSE(TUtils::isImageFileList(""));
  EXPECT_FALSE(TUtils::isImageFileList(nullptr));
}

TEST(ImageFileListParse, CountsCommentsAndBlanks) {
  ImageFileList list;
  loadText(list, "a.tga 3\r\nb.tga\n  a.tga\t ; the first again\n");
  EXPECT_EQ(namesOf(list), (std::vector<std::string>{"a.tga", "b.tga"}));
  EXPECT_EQ(framesOf(list), (std::vector<int>{0, 0, 0, 1, 0}));
}

TEST(ImageFileListParse, WhatCountsAsACount) {
  struct Case {
    const char* line;
    const char* path;  // null: the line is skipped
    int count;
  } cases[] = {
      {"shot 12.tga", "shot 12.tga", 1},              // digits followed by other characters
      {"x.tga -2", "x.tga -2", 1},                    // a sign is no part of a count
      {"x.tga 0", nullptr, 0},                        // count below 1
      {"x.tga 2  ", "x.tga", 2},                      // trailing blanks
      {"x.tga 99999999999999999999", "x.tga", 1000},  // capped, without overflow
      {"12", "12", 1},                                // a lone number is a path
      {"   ; only a comment", nullptr, 0},
      {"", nullptr, 0},
  };
  for (const Case& c : cases) {
    // A new list per case, so that names[0] and the frame count come from this line alone.
    ImageFileList list;
    loadText(list, std::string(c.line) + "\n");
    if (!c.path) {
      // A skipped line is judged by its frames only; the names table is not looked at here.
      EXPECT_EQ(list.frames.count(), 0) << c.line;
      continue;
    }
    ASSERT_EQ(list.names.count(), 1) << c.line;
    EXPECT_STREQ(list.names[0].ptr(), c.path) << c.line;
    EXPECT_EQ(list.frames.count(), c.count) << c.line;
  }
}

TEST(ImageFileListParse, LongLinesAreCut) {
  ImageFileList list;
  std::string longPath(5000, 'p');
  loadText(list, longPath + "\nb.tga\n");
  // Exactly two names means that the cut-off rest of the long line was dropped and not read as a
  // path of its own.
  ASSERT_EQ(list.names.count(), 2);
  EXPECT_EQ(list.names[0].length(), ImageFileList::kMaxLineSize - 1);
  EXPECT_STREQ(list.names[1].ptr(), "b.tga");
}

// A relative path gets the folder of the list's own name in front, while one with a drive stays as
// written. The folder length leaves out the last slash: "c:/maps" is 7 characters. A list name
// without folder gives 0 and leaves its paths unchanged.
TEST(ImageFileListParse, FolderOfTheList) {
  ImageFileList bare;
  loadText(bare, "a.tga\nsub/b.tga\n", "list.ifl");
  EXPECT_EQ(namesOf(bare), (std::vector<std::string>{"a.tga", "sub/b.tga"}));
  ImageFileList inFolder;
  loadText(inFolder, "a.tga\nd:\\other\\b.tga\n", "c:/maps/list.ifl");
  EXPECT_EQ(namesOf(inFolder), (std::vector<std::string>{"c:/maps/a.tga", "d:\\other\\b.tga"}));
  EXPECT_EQ(inFolder.getDirLength(), 7);
  EXPECT_EQ(bare.getDirLength(), 0);
}

TEST(ImageFileListParse, NestedListsOnFiles) {
  IflFolder dir;
  dir.write("inner.ifl", "b.png 2\ninner.ifl\n");  // names itself: read once
  std::string top = dir.write("top.ifl", "a.png\ninner.ifl 5\ninner.ifl\na.png\n");
  ImageFileList list;
  IflLog log;
  ASSERT_TRUE(list.load(top.c_str(), &log));
  EXPECT_EQ(namesOf(list), (std::vector<std::string>{dir.file("a.png"), dir.file("b.png")}));
  // a.png is 0, and the nested list gives b.png twice as 1, 1. The count 5 after inner.ifl does
  // not repeat it, and both its second mention and its mention of itself add nothing. The last
  // a.png is 0 again.
  EXPECT_EQ(framesOf(list), (std::vector<int>{0, 1, 1, 0}));
  EXPECT_STREQ(list.fileName.ptr(), top.c_str());
  // One message for the whole load: the nested list does not log its own.
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "20000 Image file list \"" + top + "\" loaded.\n");
  // The same name again answers without reading.
  fs::remove(top);
  // With the file gone a second read could not open it, so success has to come from the remembered
  // name.
  EXPECT_TRUE(list.load(top.c_str(), &log));
}

TEST(ImageFileListParse, Failures) {
  IflFolder dir;
  IflLog log;
  ImageFileList list;
  std::string missing = dir.file("none.ifl");
  EXPECT_FALSE(list.load(missing.c_str(), &log));
  EXPECT_STREQ(list.errorText(), "Error opening file");
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "19998 Image file list \"" + missing + "\" failed to load: Error opening file\n");
  // The same failed name only logs the failure again.
  EXPECT_FALSE(list.load(missing.c_str(), &log));
  ASSERT_EQ(log.lines.size(), 2u);
  // Unlike the first message, this one has neither the reason nor a line end.
  EXPECT_EQ(log.lines[1], "19998 Image file list \"" + missing + "\" failed to load.");

  // A missing nested list fails the whole list; what came before it stays.
  std::string top = dir.write("top.ifl", "a.png\ngone.ifl\nb.png\n");
  ImageFileList nested;
  EXPECT_FALSE(nested.load(top.c_str()));
  EXPECT_EQ(std::string(nested.errorText()), "Error opening included file \"" + dir.file("gone.ifl") + "\"");
  // b.png is absent because reading stops at the nested list that could not be opened.
  EXPECT_EQ(namesOf(nested), (std::vector<std::string>{dir.file("a.png")}));
  // A later load of another list starts from empty tables.
  std::string good = dir.write("good.ifl", "c.png\n");
  EXPECT_TRUE(nested.load(good.c_str()));
  EXPECT_EQ(namesOf(nested), (std::vector<std::string>{dir.file("c.png")}));
  EXPECT_STREQ(nested.errorText(), "");
}

TEST(ImageFileListParse, DepthAndFrameLimits) {
  IflFolder dir;
  // Each file names the next one, all under different names, so the rule that a list is read once
  // cannot end the chain early.
  for (int i = 0; i < ImageFileList::kMaxDepth + 2; i++)
    dir.write("l" + std::to_string(i) + ".ifl", "l" + std::to_string(i + 1) + ".ifl\n");
  ImageFileList deep;
  EXPECT_FALSE(deep.load(dir.file("l0.ifl").c_str()));
  // The last file of the chain names one that was never written, which would fail the load too.
  // The text proves that the depth limit came first.
  EXPECT_NE(std::string(deep.errorText()).find("nested deeper"), std::string::npos);

  std::string many;
  // The division rounds down, so the extra line takes the total past kMaxFrames as long as
  // kMaxRepeat is not above 1000.
  for (int i = 0; i < ImageFileList::kMaxFrames / ImageFileList::kMaxRepeat + 1; i++) many += "a.png 1000\n";
  ImageFileList big;
  // The stream is set up by hand because loadText asserts success, and this load must fail.
  PBufStream s;
  s.setBuffer(many.data(), int(many.size()));
  s.open();
  EXPECT_FALSE(big.load("big.ifl", nullptr, &s));
  EXPECT_LE(big.frames.count(), ImageFileList::kMaxFrames);
}

// Four names of one frame each make the position equal to the name's index, so "abcd" can check
// both. Loop wraps: 5 gives 1 and -1 gives 3. Ping-pong has a period of 8 and shows both ends
// twice, 0 1 2 3 3 2 1 0, so 4 gives 3, while 8 and -1 both give 0. Hold clamps to 0 and 3.
TEST(ImageFileListFrames, EndModes) {
  ImageFileList list;
  loadText(list, "a\nb\nc\nd\n");
  struct Case {
    int mode;
    std::vector<int> frames, positions;
  } cases[] = {
      {ImageFileList::kLoop, {0, 1, 2, 3, 4, 5, -1}, {0, 1, 2, 3, 0, 1, 3}},
      {ImageFileList::kPingPong, {0, 1, 2, 3, 4, 5, 8, -1}, {0, 1, 2, 3, 3, 2, 0, 0}},
      {ImageFileList::kHold, {-3, 0, 1, 2, 3, 4, 5}, {0, 0, 1, 2, 3, 3, 3}},
  };
  for (const Case& c : cases) {
    list.endMode = c.mode;
    for (size_t i = 0; i < c.frames.size(); i++) {
      // Starts at a value that no case expects, so a lookup that leaves it unwritten is noticed.
      int position = -1;
      const char* name = list.getFrameFileName(c.frames[i], &position);
      EXPECT_EQ(position, c.positions[i]) << "mode " << c.mode << " frame " << c.frames[i];
      ASSERT_NE(name, nullptr);
      EXPECT_EQ(name[0], "abcd"[c.positions[i]]);
    }
  }
  // Step, start and speed; extreme values stay in range.
  list.endMode = ImageFileList::kLoop;
  list.frameStep = 2;
  list.startFrame = 10;
  // Frame 13 lies 3 after the start; divided by the step of 2 that is 1.5, and the fraction is
  // dropped, which gives index 1, "b".
  EXPECT_STREQ(list.getFrameFileName(13), "b");
  list.speed = 1e30f;
  int position = -1;
  // The largest int with such a speed goes far beyond what an int can hold. Only the range 0 to 3
  // is required, not a particular frame.
  EXPECT_NE(list.getFrameFileName(2147483647, &position), nullptr);
  EXPECT_GE(position, 0);
  EXPECT_LT(position, 4);
  list.frameStep = 0;
  EXPECT_EQ(list.getFrameFileName(0), nullptr);
  // The step is valid again, so the null below is due to the unknown end mode alone.
  list.frameStep = 1;
  list.endMode = 3;
  EXPECT_EQ(list.getFrameFileName(0), nullptr);
  // The settings are the defaults here; null comes from having no frames.
  ImageFileList empty;
  EXPECT_EQ(empty.getFrameFileName(0), nullptr);
}
