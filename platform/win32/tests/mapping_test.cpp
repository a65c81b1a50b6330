// File mappings and views of the stand-in: alignment, access, write-back and copy-on-write.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/mapping.h"

namespace {

// Gives each test its own temporary folder with a 200000-byte file. data_ holds the same bytes in
// memory and is what views and read-backs are compared with.
class MappingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "tkmapping_XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and tmpl holds
    // the real folder name only after this call.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    file_ = dir_ + "/data.bin";
    // 200000 is 3 * 65536 + 3392: three full granules and a partial fourth, so a view that runs to
    // the end stops inside a granule.
    data_.resize(200000);
    // i * 7 alone repeats every 256 bytes and would make all granules look alike. The i / 251 term
    // shifts the pattern: byte 0 is 0, byte 65536 is 5 and byte 131072 is 10, so a view of the
    // wrong granule fails the comparison.
    for (size_t i = 0; i < data_.size(); ++i) data_[i] = char((i * 7 + i / 251) & 0xFF);
    FILE* f = fopen(file_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(data_.data(), 1, data_.size(), f);
    fclose(f);
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  HANDLE openFile(DWORD access) {
    return CreateFileA(file_.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  std::string readBack() {
    FILE* f = fopen(file_.c_str(), "rb");
    // The 16 spare bytes let a file that has grown come back longer than data_, so a comparison of
    // whole strings also catches a changed length.
    std::string s(data_.size() + 16, '\0');
    s.resize(fread(s.data(), 1, s.size(), f));
    fclose(f);
    return s;
  }
  std::string dir_, file_, data_;
};

TEST_F(MappingTest, ViewOffsetsMustBeGranular) {
  ASSERT_EQ(win32::mappingGranularity(), 65536u);
  HANDLE f = openFile(GENERIC_READ);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  HANDLE m = CreateFileMappingA(f, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(m, nullptr);

  auto* v = static_cast<const char*>(MapViewOfFile(m, FILE_MAP_READ, 0, 65536, 1000));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(std::memcmp(v, data_.data() + 65536, 1000), 0);
  EXPECT_TRUE(UnmapViewOfFile(v));

  // 70000 is not a multiple of the granularity: refused as on Windows ...
  SetLastError(0);
  EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 0, 70000, 1000), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MAPPED_ALIGNMENT);
  // ... so a caller maps from the granule below and steps over the difference.
  DWORD below = 70000 - 70000 % win32::mappingGranularity();
  // Here below is 65536 and the difference 4464, so the view is 5464 bytes long and the wanted
  // 1000 bytes start at v + 4464.
  v = static_cast<const char*>(MapViewOfFile(m, FILE_MAP_READ, 0, below, 1000 + (70000 - below)));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(std::memcmp(v + (70000 - below), data_.data() + 70000, 1000), 0);
  EXPECT_TRUE(UnmapViewOfFile(v));

  // Size 0 maps to the end; views beyond the mapping are refused.
  v = static_cast<const char*>(MapViewOfFile(m, FILE_MAP_READ, 0, 131072, 0));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(std::memcmp(v, data_.data() + 131072, data_.size() - 131072), 0);
  EXPECT_TRUE(UnmapViewOfFile(v));
  // The offset is aligned, but 131072 + 200000 = 331072 lies past the 200000-byte end, so the
  // range is what gets refused.
  EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 0, 131072, 200000), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // The third argument is the high half of the offset, so 1 means 4 GiB. That is a multiple of
  // 65536, hence the access code and not the alignment one.
  EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 1, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(CloseHandle(m));
  EXPECT_TRUE(CloseHandle(f));
}

TEST_F(MappingTest, WritesReachTheFileAndCopiesDoNot) {
  HANDLE f = openFile(GENERIC_READ | GENERIC_WRITE);
  HANDLE m = CreateFileMappingA(f, nullptr, PAGE_READWRITE, 0, 0, nullptr);
  ASSERT_NE(m, nullptr);
  auto* w = static_cast<char*>(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0));
  // This view overlaps the whole-file view w from byte 65536 on, which lets the test check below
  // that writes through c do not show up in w.
  auto* c = static_cast<char*>(MapViewOfFile(m, FILE_MAP_COPY, 0, 65536, 100));
  ASSERT_NE(w, nullptr);
  ASSERT_NE(c, nullptr);
  // The file and mapping handles may close while views stay usable.
  EXPECT_TRUE(CloseHandle(m));
  EXPECT_TRUE(CloseHandle(f));
  std::memcpy(c, "private", 7);
  std::memcpy(w + 5000, "shared", 6);
  // A flush takes an address inside a view, not just its start.
  EXPECT_TRUE(FlushViewOfFile(w + 5000, 6));
  // Flushing the copy succeeds too, yet its bytes must not reach the file: the expected content
  // below contains "shared" but not "private".
  EXPECT_TRUE(FlushViewOfFile(c, 0));
  std::string expect = data_;
  std::memcpy(expect.data() + 5000, "shared", 6);
  EXPECT_EQ(readBack(), expect);
  EXPECT_EQ(std::memcmp(w + 65536, data_.data() + 65536, 7), 0);  // the copy stayed private
  EXPECT_TRUE(UnmapViewOfFile(w));
  EXPECT_TRUE(UnmapViewOfFile(c));
  // w is used here just as an address value. Its view is gone, so reading through it would be
  // invalid.
  EXPECT_FALSE(UnmapViewOfFile(w));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
  EXPECT_FALSE(FlushViewOfFile(w, 1));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
}

TEST_F(MappingTest, ProtectionSizeAndHandleChecks) {
  HANDLE r = openFile(GENERIC_READ);
  EXPECT_EQ(CreateFileMappingA(r, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(CreateFileMappingA(r, nullptr, 0x40 /* execute */, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(CreateFileMappingA(r, nullptr, PAGE_READONLY, 0, 300000, nullptr), nullptr);  // beyond the file
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  // Copy-on-write works on a handle opened for reading alone, since changes to such pages do not
  // go back to the file.
  HANDLE m = CreateFileMappingA(r, nullptr, PAGE_WRITECOPY, 0, 0, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0), nullptr);  // write needs PAGE_READWRITE
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(MapViewOfFile(r, FILE_MAP_READ, 0, 0, 0), nullptr);  // a file is not a mapping
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(m);
  CloseHandle(r);

  // An empty file cannot be mapped; PAGE_READWRITE with a size grows the file.
  std::string empty = dir_ + "/empty";
  HANDLE e = CreateFileA(empty.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(e, INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateFileMappingA(e, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);
  // The refused mapping above leaves e usable, and the same handle now grows its file from 0 to
  // 4096 bytes.
  m = CreateFileMappingA(e, nullptr, PAGE_READWRITE, 0, 4096, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetFileSize(e, nullptr), 4096u);
  CloseHandle(m);
  CloseHandle(e);

  // Memory backed by no file.
  m = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 65536, nullptr);
  ASSERT_NE(m, nullptr);
  auto* p = static_cast<unsigned char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(p, nullptr);
  // Index 65535 is the last byte of the mapping, so this checks both that new memory starts as
  // zero and that the view spans the full size.
  EXPECT_EQ(p[65535], 0);
  p[65535] = 9;
  EXPECT_TRUE(UnmapViewOfFile(p));
  CloseHandle(m);
  // With no file to take a length from, size 0 has no meaning and is refused.
  EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
