// The scripted file dialogs and the ShellExecute recorder.
#include <string>

#include <gtest/gtest.h>

#include "platform/win32/commdlg.h"
#include "platform/win32/shellapi.h"

namespace {

// Checks that file dialogs answer from scripted paths in place of a user, and that shell requests
// are recorded. A test fills an OPENFILENAMEW, pushes an answer, calls GetSaveFileNameW and then
// reads the buffer, the extended error and the recorded requests. The script and the records are
// shared by the whole process, so the fixture clears them before and after each test.
class FileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { win32::clearFileDialogs(); }
  void TearDown() override { win32::clearFileDialogs(); }

  // The buffer is both input, as the suggested name, and output, and size counts characters, not
  // bytes. The struct only points to the buffer, so the buffer must outlive the dialog call.
  OPENFILENAMEW request(WCHAR* buffer, DWORD size) {
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    // The filter is a list of null-terminated strings closed by an empty one; the literal's own
    // terminator supplies that last null.
    ofn.lpstrFilter = u"Tesk scene file (.tkscene)\0*.tkscene\0";
    ofn.lpstrFile = buffer;
    ofn.nMaxFile = size;
    ofn.lpstrTitle = u"Save Tesk scene file";
    ofn.lpstrDefExt = u"tkscene";
    ofn.Flags = OFN_OVERWRITEPROMPT;
    return ofn;
  }
};

TEST_F(FileDialogTest, TheScriptedPathComesBackWithTheDefaultExtension) {
  struct Case {
    const char16_t* answer;
    const char16_t* path;
  };
  // The default extension is added only when the last path component has none: the dot in the
  // directory a.b does not count, and shot.txt keeps its own.
  for (const Case& c :
       {Case{u"C:\\scenes\\shot", u"C:\\scenes\\shot.tkscene"}, Case{u"/tmp/a.b/shot.txt", u"/tmp/a.b/shot.txt"},
        Case{u"/tmp/a.b/shot", u"/tmp/a.b/shot.tkscene"}}) {
    WCHAR buffer[64] = u"start.tkscene";
    OPENFILENAMEW ofn = request(buffer, 64);
    win32::pushFileDialogAnswer(std::u16string(c.answer));
    ASSERT_TRUE(GetSaveFileNameW(&ofn)) << std::string(c.answer, c.answer + 3);
    EXPECT_EQ(std::u16string(buffer), c.path);
  }
  ASSERT_EQ(win32::fileDialogs().size(), 3u);
  const win32::FileDialogRecord& r = win32::fileDialogs()[0];
  EXPECT_TRUE(r.save);
  EXPECT_EQ(r.title, u"Save Tesk scene file");
  EXPECT_EQ(r.filter, (std::vector<std::u16string>{u"Tesk scene file (.tkscene)", u"*.tkscene"}));
  EXPECT_EQ(r.defaultExtension, u"tkscene");
  EXPECT_EQ(r.startName, u"start.tkscene");
  EXPECT_EQ(r.flags, OFN_OVERWRITEPROMPT);
  EXPECT_EQ(r.maxFile, 64u);
}

TEST_F(FileDialogTest, CancelAndPathsThatDoNotFitLeaveTheBufferAlone) {
  WCHAR buffer[8] = u"keep";
  OPENFILENAMEW ofn = request(buffer, 8);
  EXPECT_FALSE(GetSaveFileNameW(&ofn));  // nothing scripted: the user cancels
  // An extended error of zero tells a cancelled dialog from a failed one, since both return FALSE.
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  win32::pushFileDialogAnswer(std::nullopt);
  EXPECT_FALSE(GetSaveFileNameW(&ofn));
  // This path has 14 characters, while the buffer holds 7 and a terminator.
  win32::pushFileDialogAnswer(std::u16string(u"/much/too/long"));
  EXPECT_FALSE(GetSaveFileNameW(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
  EXPECT_EQ(std::u16string(buffer), u"keep");
  ofn.lStructSize = 3;
  EXPECT_FALSE(GetSaveFileNameW(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
}

TEST(ShellExecute, RecordsWithoutStartingAnything) {
  win32::clearShellExecutes();
  const HINSTANCE r = ShellExecuteW(nullptr, u"open", u"https://example.invalid/help", nullptr, nullptr, 1);
  EXPECT_GT(reinterpret_cast<intptr_t>(r), 32);
  // Results up to 32 mean failure. The empty file name fails and leaves no record, so one record
  // remains.
  EXPECT_LE(reinterpret_cast<intptr_t>(ShellExecuteW(nullptr, u"open", u"", nullptr, nullptr, 1)), 32);
  ASSERT_EQ(win32::shellExecutes().size(), 1u);
  EXPECT_EQ(win32::shellExecutes()[0].operation, u"open");
  EXPECT_EQ(win32::shellExecutes()[0].file, u"https://example.invalid/help");
  win32::clearShellExecutes();
}

}  // namespace
