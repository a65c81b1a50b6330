// Image file lists (".ifl"): a text file naming one image per line, optionally with a repeat
// count, so that a texture changes with the frame. ImageFileList reads a list (following
// nested lists), keeps the distinct image paths and the frame-by-frame sequence of them, and
// answers which image belongs to a frame.
//
// Format: lines ended by LF (a CR before it is allowed); everything from the first ';' is a
// comment. A line is optional blanks, a path, and optionally blanks and a decimal repeat
// count. A path without any '/' or '\' is relative to the list's folder; a path ending in
// ".ifl" names a nested list, whose images are inserted in its place.
#pragma once

#include "foundation/charstring.h"
#include "foundation/table.h"

class PStream;

namespace TUtils {
class ProgressCallback;

// True when the text after the last '.' of a non-empty name is "ifl", without regard to case.
bool isImageFileList(const char* fileName);
}  // namespace TUtils

class ImageFileList {
 public:
  // Lines longer than this (terminator included) are cut.
  static constexpr int kMaxLineSize = 2048;
  // Repeat counts above this are taken as this.
  static constexpr int kMaxRepeat = 1000;
  // Lists nested deeper than this are refused, so that a chain of lists cannot exhaust the stack.
  static constexpr int kMaxDepth = 32;
  // Sequence positions of one list with everything it includes; more fails the load, so that
  // a large or hostile file cannot take unbounded memory.
  static constexpr int kMaxFrames = 1 << 22;

  // End-of-sequence modes.
  enum { kLoop = 0, kPingPong = 1, kHold = 2 };

  ImageFileList();
  ~ImageFileList();
  ImageFileList(const ImageFileList&) = delete;
  ImageFileList& operator=(const ImageFileList&) = delete;

  // Reads the list. stream may be null, in which case the file is opened by name and closed
  // at the end; log may be null. Loading the name that is already loaded answers the last
  // result without reading again (a failure is logged again). True on success; on failure
  // errorText() says why, and the tables keep what was read before the failure.
  bool load(const char* fileName, TUtils::ProgressCallback* log = nullptr, PStream* stream = nullptr);
  // Empties both tables and forgets the name and the result.
  void clear();
  // The image of a frame, or null (no images, an unknown end mode); outPosition (may be
  // null) receives the sequence position.
  const char* getFrameFileName(int frame, int* outPosition = nullptr) const;
  // The position of the last '/' or '\' in fileName, 0 when there is none.
  int getDirLength();
  // Reads one line (up to and with its LF) into buffer, keeping at most size - 1 bytes (the
  // rest of a longer line is read and dropped) and terminating it. False, with an empty
  // buffer, when the stream yields no byte.
  static bool readLine(PStream* stream, char* buffer, int size);

  // Why the last load failed; empty after a success.
  const char* errorText() const { return error_.ptr() ? error_.ptr() : ""; }

  int frameStep = 1;   // frames that each sequence position lasts
  int startFrame = 0;  // frame at which the sequence starts
  float speed = 1.0f;  // playback speed factor
  int endMode = kLoop;
  bool loaded = false;                           // the last load succeeded
  TUtils::CharString fileName;                   // the list file's name
  TUtils::Table<int> frames{100};                // per sequence position: an index into names
  TUtils::Table<TUtils::CharString> names{100};  // distinct image paths, in order of first use

 private:
  struct ParseState;
  bool parse(const char* name, ParseState& state, int depth, PStream* stream);

  int dirLength_ = -1;
  TUtils::CharString error_;
};
