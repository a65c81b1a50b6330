// Writing a file so that what its name showed before stays until the new contents are complete:
// the bytes go to a new file beside the destination, which is flushed to the disk and renamed
// over the destination only then. A full disk, a killed process or a refused write leaves the old
// file, link or device as it was. The image writers and the library's byte copy write this way.
//
// What the name is decides where the bytes go:
// - nothing or a regular file: a temporary file in the same folder, renamed over it; the new file
//   keeps the old one's permission bits (and owner, where the process may set it);
// - a link: the file it leads to is replaced, so the link stays a link (a dangling link gets its
//   target made);
// - a device, pipe or socket: written in place, as opening it for writing would; never renamed
//   over and never removed;
// - a folder: refused (EISDIR).
// A regular file that nobody may write (the read-only attribute of the file functions) is
// refused with EACCES before anything is written, as Windows refuses to replace it.
#pragma once

#include <cstdio>
#include <string>

namespace win32 {

class ReplacementFile {
 public:
  ReplacementFile() = default;
  ~ReplacementFile() { abandon(); }
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Starts writing the file named by a Linux path. 0, or the errno value that stops it (the
  // destination is then untouched and nothing is left behind).
  int open(const std::string& path);
  // The stream to write to; null when no write is open.
  FILE* stream() const { return stream_; }
  // Whether something of that name (a file or a device) was there when the write started.
  bool replacesExisting() const { return existed_; }
  // The file that receives the bytes: the path, or where its links lead.
  const std::string& target() const { return target_; }

  // Completes the write: the stream and the file are flushed to the disk, then the file takes the
  // destination's place. 0, or the errno value of the first step that failed; then the
  // destination is as before and the temporary file is gone.
  int commit();
  // Ends the write and removes the temporary file; the destination is left as it was.
  void abandon();
  // Ends a write that failed part-way: where nothing was at the destination, the bytes written so
  // far take its name; otherwise as abandon(). 0, or the errno value of the rename.
  int keepWritten();

 private:
  FILE* stream_ = nullptr;
  std::string target_;
  std::string temporary_;  // empty when written in place
  bool existed_ = false;
};

}  // namespace win32
