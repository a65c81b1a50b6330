// Test helpers for the stream suites: a PStream that records every call it passes on to
// an inner stream, can cut transfers short and can fail on demand; and a deterministic
// byte generator.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/pstream.h"
#include "testsupport/tempfolder.h"

namespace streamtest {

// Deterministic bytes (xorshift); compressible when mask leaves few bits.
inline std::string bytes(size_t n, uint64_t seed = 1, unsigned mask = 0xFF) {
  std::string s(n, '\0');
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    s[i] = char((x >> 24) & mask);
  }
  return s;
}

struct Call {
  std::string op;
  int64_t arg;  // count for transfers, position or offset for seeks
};

// Passes every call to inner and records it. maxTransfer cuts reads and writes to at most
// that many bytes (0: no limit); failWritesAfter makes writes fail with failStatus once that
// many bytes were written (-1: never).
class RecordingStream : public PStream {
 public:
  explicit RecordingStream(PStream* inner) : inner_(inner) {}

  std::vector<Call> calls;
  uint32_t maxTransfer = 0;
  int64_t failWritesAfter = -1;
  int failStatus = 5;
  int64_t bytesWritten = 0;

  int count(const std::string& op) const {
    int n = 0;
    for (const Call& c : calls) n += c.op == op;
    return n;
  }
  std::vector<int64_t> args(const std::string& op) const {
    std::vector<int64_t> v;
    for (const Call& c : calls)
      if (c.op == op) v.push_back(c.arg);
    return v;
  }

  int open() override { return log("open", 0), inner_->open(); }
  int close() override { return log("close", 0), inner_->close(); }
  int flush() override { return log("flush", 0), inner_->flush(); }
  int write(const void* data, uint32_t count, uint32_t* written) override {
    log("write", count);
    if (failWritesAfter >= 0 && bytesWritten + count > failWritesAfter) {
      if (written) *written = 0;
      return failStatus;
    }
    if (maxTransfer && count > maxTransfer) count = maxTransfer;
    uint32_t w = 0;
    int status = inner_->write(data, count, &w);
    bytesWritten += w;
    if (written) *written = w;
    return status;
  }
  int writeString(const char* text) override { return log("writeString", 0), inner_->writeString(text); }
  int read(void* data, uint32_t count, uint32_t* bytesRead) override {
    log("read", count);
    if (maxTransfer && count > maxTransfer) count = maxTransfer;
    return inner_->read(data, count, bytesRead);
  }
  int seek(int64_t p) override { return log("seek", p), inner_->seek(p); }
  int seekRelative(int64_t d) override { return log("seekRelative", d), inner_->seekRelative(d); }
  int seekFromEnd(int64_t d) override { return log("seekFromEnd", d), inner_->seekFromEnd(d); }
  int64_t size() override { return log("size", 0), inner_->size(); }
  int setEndOfFile() override { return log("setEndOfFile", 0), inner_->setEndOfFile(); }
  int64_t tell() override { return log("tell", 0), inner_->tell(); }
  int eof() override { return log("eof", 0), inner_->eof(); }
  int openCount() override { return log("openCount", 0), inner_->openCount(); }

 private:
  void log(const char* op, int64_t arg) { calls.push_back(Call{op, arg}); }
  PStream* inner_;
};

// A fresh folder under the test temporary directory, removed with its contents.
using TempDir = testsupport::TempFolder;

inline std::string readFile(const std::string& path) {
  std::string s;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return s;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

inline bool writeFile(const std::string& path, const std::string& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace streamtest
