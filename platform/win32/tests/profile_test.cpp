// Initialisation files: reading values, and writes that change only their key.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/win32/profile.h"
#include "platform/win32/text.h"
#include "testsupport/tempfolder.h"

namespace {

// Reads and edits small initialisation files in a temporary folder through the profile functions,
// then compares the whole file byte for byte. Reading in binary keeps each \r\n visible, so a
// changed line ending or a lost comment fails the comparison. The writes build on one another, so
// the expected text at each point depends on the order of the calls before it.
std::string readAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(Profile, WritesKeepTheRestOfTheFileAndReadsFindTheirKeys) {
  testsupport::TempFolder tmp("tk-profile-");
  ASSERT_TRUE(tmp.ok());
  // DRSettingsWidth stands in two sections with different values, so a lookup that ignored the
  // section would return 1 instead of 500.
  const std::string path = tmp.write("user.ini",
                                     "; comment\r\n[Other]\r\nDRSettingsWidth=1\r\n[DRSettingsPlacementJx]\r\n"
                                     "DRSettingsWidth=500\r\nkeep=this\r\n");
  const std::u16string file = win32::widenFileName(path);
  const char16_t* section = u"drsettingsplacementjx";  // names compare without case
  EXPECT_EQ(GetPrivateProfileIntW(section, u"DRSETTINGSWIDTH", 400, file.c_str()), 500u);
  EXPECT_EQ(GetPrivateProfileIntW(section, u"DRSettingsHeight", 300, file.c_str()), 300u);
  EXPECT_EQ(GetPrivateProfileIntW(u"Other", u"DRSettingsWidth", 400, file.c_str()), 1u);
  EXPECT_EQ(GetPrivateProfileIntW(section, u"keep", 7, file.c_str()), 7u);  // not a number

  // An existing key is changed where it stands, so 640 replaces 500 above keep. The next two calls
  // add a new key at the end of its section and a new section at the end of the file.
  EXPECT_TRUE(WritePrivateProfileStringW(u"DRSettingsPlacementJx", u"DRSettingsWidth", u"640", file.c_str()));
  EXPECT_TRUE(WritePrivateProfileStringW(u"DRSettingsPlacementJx", u"DRSettingsHeight", u"480", file.c_str()));
  EXPECT_TRUE(WritePrivateProfileStringW(u"New", u"a", u"b", file.c_str()));
  EXPECT_EQ(readAll(path),
            "; comment\r\n[Other]\r\nDRSettingsWidth=1\r\n[DRSettingsPlacementJx]\r\nDRSettingsWidth=640\r\n"
            "keep=this\r\nDRSettingsHeight=480\r\n[New]\r\na=b\r\n");
  WCHAR text[8];
  // The size of 3 includes the terminating zero, so "this" is cut to "th" and the result is 2, the
  // characters copied without the zero.
  EXPECT_EQ(GetPrivateProfileStringW(section, u"keep", u"", text, 3, file.c_str()), 2u);
  EXPECT_EQ(std::u16string(text), u"th");
  EXPECT_EQ(GetPrivateProfileStringW(section, u"none", u"dflt", text, 8, file.c_str()), 4u);
  // A null value removes the key, a null key the section.
  EXPECT_TRUE(WritePrivateProfileStringW(u"DRSettingsPlacementJx", u"keep", nullptr, file.c_str()));
  // Removing the section takes its heading and its key, but the comment above it stays.
  EXPECT_TRUE(WritePrivateProfileStringW(u"Other", nullptr, nullptr, file.c_str()));
  EXPECT_EQ(readAll(path),
            "; comment\r\n[DRSettingsPlacementJx]\r\nDRSettingsWidth=640\r\nDRSettingsHeight=480\r\n[New]\r\na=b\r\n");
}

TEST(Profile, MissingFilesGiveDefaultsAndUnwritableOnesFail) {
  testsupport::TempFolder tmp("tk-profile-");
  ASSERT_TRUE(tmp.ok());
  const std::u16string missing = win32::widenFileName(tmp.file("none.ini"));
  EXPECT_EQ(GetPrivateProfileIntW(u"s", u"k", 300, missing.c_str()), 300u);
  // A write creates a missing file, as made.ini shows below, but not the folders leading to it.
  const std::u16string noFolder = win32::widenFileName(tmp.file("no/such/folder.ini"));
  EXPECT_FALSE(WritePrivateProfileStringW(u"s", u"k", u"1", noFolder.c_str()));
  // Windows names reach the same file.
  const std::u16string made = win32::widenFileName(tmp.file("made.ini"));
  EXPECT_TRUE(WritePrivateProfileStringW(u"s", u"k", u"12", made.c_str()));
  std::u16string backslashed = made;
  for (char16_t& c : backslashed)
    if (c == u'/') c = u'\\';
  // The default is 0, so a result of 12 proves that the name with backslashes led to the file just
  // written.
  EXPECT_EQ(GetPrivateProfileIntW(u"s", u"k", 0, backslashed.c_str()), 12u);
}

}  // namespace
