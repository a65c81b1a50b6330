// Reading image file lists and looking up the image of a frame.
#include "imageio/imagefilelist.h"

#include <climits>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "foundation/bufferedstream.h"
#include "foundation/filestream.h"
#include "foundation/progress.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Room for need elements, growing by doubling: the tables' own step of 100 would make a long
// list quadratic to read.
template <class T>
void reserveFor(TUtils::Table<T>& table, int need) {
  if (need <= table.capacity()) return;
  int count = table.count();
  long long doubled = 2LL * table.capacity();
  table.setCount(int(doubled > need ? (doubled < INT_MAX ? doubled : INT_MAX) : need), true);
  table.setCount(count);
}

// The position of the last '/' or '\', or -1.
int lastSeparator(const char* s) {
  int last = -1;
  for (int i = 0; s[i]; i++)
    if (s[i] == '/' || s[i] == '\\') last = i;
  return last;
}

// Cuts the repeat count off the end of line (in place) and returns it; 1 when the line ends
// in no count. The scan runs from the end back to the second character: trailing blanks are
// skipped, then digits; a blank before the digits ends the count.
int cutRepeatCount(char* line) {
  int n = int(std::strlen(line));
  int i = n - 1;
  while (i >= 1 && isBlank(line[i])) i--;
  int digitsEnd = i;
  while (i >= 1 && isDigit(line[i])) i--;
  if (i == digitsEnd || i < 1 || !isBlank(line[i])) return 1;  // no digits, or digits glued to the path
  long long count = 0;
  for (int k = i + 1; k <= digitsEnd; k++) {
    count = count * 10 + (line[k] - '0');
    if (count > ImageFileList::kMaxRepeat) count = ImageFileList::kMaxRepeat + 1;  // saturate
  }
  line[i] = '\0';
  return int(count);
}

}  // namespace

namespace TUtils {
bool isImageFileList(const char* fileName) {
  if (!fileName || !*fileName) return false;
  const char* dot = std::strrchr(fileName, '.');
  if (!dot) return false;
  const char* ext = dot + 1;
  return std::strlen(ext) == 3 && lowerAscii(ext[0]) == 'i' && lowerAscii(ext[1]) == 'f' && lowerAscii(ext[2]) == 'l';
}
}  // namespace TUtils

// What the parse of one list and all it includes shares.
struct ImageFileList::ParseState {
  std::set<std::string> listsRead;
  std::map<std::string, int> nameIndex;
};

ImageFileList::ImageFileList() = default;

ImageFileList::~ImageFileList() { clear(); }

void ImageFileList::clear() {
  frames.freeMem();
  names.freeMem();
  loaded = false;
  fileName = nullptr;
  dirLength_ = -1;
}

int ImageFileList::getDirLength() {
  if (dirLength_ < 0) {
    int last = fileName.ptr() ? lastSeparator(fileName.ptr()) : -1;
    dirLength_ = last < 0 ? 0 : last;
  }
  return dirLength_;
}

bool ImageFileList::readLine(PStream* stream, char* buffer, int size) {
  if (size < 1) return false;
  buffer[0] = '\0';
  int kept = 0;
  bool any = false;
  for (;;) {
    char c;
    uint32_t got = 0;
    if (stream->read(&c, 1, &got) != 0 || got == 0) break;
    any = true;
    if (kept < size - 1) buffer[kept++] = c;
    if (c == '\n') break;
  }
  buffer[kept] = '\0';
  return any;
}

bool ImageFileList::load(const char* name, TUtils::ProgressCallback* log, PStream* stream) {
  const char* wanted = name ? name : "";
  const char* current = fileName.ptr() ? fileName.ptr() : "";
  if (std::strcmp(wanted, current) == 0) {
    if (loaded) return true;
    if (log) log->warning("Image file list \"%s\" failed to load.", wanted);
    return false;
  }
  clear();
  error_ = "";
  ParseState state;
  loaded = parse(wanted, state, 0, stream);
  if (loaded) error_ = "";
  if (log) {
    if (loaded)
      log->info("Image file list \"%s\" loaded.\n", wanted);
    else
      log->warning("Image file list \"%s\" failed to load: %s\n", wanted, errorText());
  }
  return loaded;
}

bool ImageFileList::parse(const char* name, ParseState& state, int depth, PStream* stream) {
  if (!state.listsRead.insert(name).second) return true;  // read already, or it includes itself
  if (depth == 0) {
    fileName = name;
    dirLength_ = -1;
  }
  if (depth >= kMaxDepth) {
    std::string text = "Image file lists nested deeper than " + std::to_string(kMaxDepth) + " at \"" + name + "\"";
    error_ = text.c_str();
    return false;
  }

  PFileStream file;
  PBufferedStream buffered;
  if (!stream) {
    if (file.openFile(name, GENERIC_READ, FILE_SHARE_READ, kFileModeOpenExisting) != 0) {
      std::string text =
          depth == 0 ? std::string("Error opening file") : std::string("Error opening included file \"") + name + "\"";
      error_ = text.c_str();
      return false;
    }
    buffered.init(PBufferedStream::kRead, &file, 1 << 16);
    stream = &buffered;
  }

  // The list's folder, with its separator, goes before paths that name no folder.
  int sep = lastSeparator(name);
  std::string folder = sep < 0 ? std::string() : std::string(name, size_t(sep) + 1);

  char line[kMaxLineSize];
  bool ok = true;
  while (ok && readLine(stream, line, kMaxLineSize)) {
    line[std::strcspn(line, ";\r\n")] = '\0';
    int count = cutRepeatCount(line);
    if (count < 1) continue;
    if (count > kMaxRepeat) count = kMaxRepeat;
    char* begin = line;
    while (isBlank(*begin)) begin++;
    char* end = begin + std::strlen(begin);
    while (end > begin && isBlank(end[-1])) *--end = '\0';
    if (begin == end) continue;

    std::string path = lastSeparator(begin) < 0 ? folder + begin : std::string(begin);
    if (TUtils::isImageFileList(path.c_str())) {
      ok = parse(path.c_str(), state, depth + 1, nullptr);
      continue;
    }
    if (frames.count() > kMaxFrames - count) {
      std::string text = "More than " + std::to_string(kMaxFrames) + " frames in \"" + name + "\"";
      error_ = text.c_str();
      ok = false;
      break;
    }
    auto found = state.nameIndex.find(path);
    int index;
    if (found != state.nameIndex.end()) {
      index = found->second;
    } else {
      reserveFor(names, names.count() + 1);
      index = names.append(TUtils::CharString(path.c_str()));
      state.nameIndex.emplace(path, index);
    }
    int first = frames.count();
    reserveFor(frames, first + count);
    frames.setCount(first + count);
    for (int k = 0; k < count; k++) frames[first + k] = index;
  }
  return ok;
}

const char* ImageFileList::getFrameFileName(int frame, int* outPosition) const {
  int positions = frames.count();
  if (positions == 0 || endMode < kLoop || endMode > kHold || frameStep < 1) return nullptr;
  // 64-bit throughout: a large frame, speed or step must not overflow.
  double scaled = (double(frame) - double(startFrame)) * double(speed);
  if (!(scaled > -9e15 && scaled < 9e15)) scaled = scaled > 0 ? 9e15 : -9e15;  // NaN and huge speeds
  long long t = static_cast<long long>(scaled);
  long long length = static_cast<long long>(positions) * frameStep;
  long long p;
  if (endMode == kHold) {
    if (t < 1)
      p = 0;
    else if (t < length)
      p = t / frameStep;
    else
      p = positions - 1;
  } else {
    p = ((t % length) + length) % length / frameStep;
    if (endMode == kPingPong) {
      long long pass = t >= 0 ? t / length : -t / length;
      bool mirrored = t >= 0 ? (pass % 2 == 1) : (pass % 2 == 0);
      if (mirrored) p = positions - 1 - p;
    }
  }
  if (outPosition) *outPosition = int(p);
  const TUtils::CharString& text = names[frames[int(p)]];
  return text.empty() ? nullptr : text.ptr();
}
