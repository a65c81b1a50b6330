// Image format detection by content and by name, and the retrying open of image files.
#include "imageio/imagedetect.h"

#include <cerrno>
#include <cstring>

#include "foundation/utf.h"
#include "platform/win32/windows.h"

namespace {

// Answers by content and by name are both table row indexes with -1 for none, but they index
// different tables: content gives a row of imageTypeTable, a file name a row of imageFilterTable.
// Content detection opens the file through the retry loop, reads one block of leading bytes,
// closes it and hands the bytes to the in-memory detector. A failed open leaves its cause in errno
// and the Windows last error, which the retry loop reads to decide whether to go on and
// makeOpenFileError turns into a report. Nothing that could change those two values may therefore
// run between the failure and its report.
constexpr DWORD kErrorInvalidName = 123;  // ERROR_INVALID_NAME
constexpr int kOpenAttempts = 10;

// Type-table rows, in the order of imageTypeTable.
enum Row { ROW_PNG = 0, ROW_TGA, ROW_JPG, ROW_BMP, ROW_EXR, ROW_HDR, ROW_SGI, ROW_PIC, ROW_TIF, ROW_PSD };

unsigned be16(const uint8_t* p) { return unsigned(p[0]) << 8 | p[1]; }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
// Signed on purpose of the caller's "> 0" test: bytes FF FF give -1, so TGA sides above 32767 are
// refused along with zero.
int le16s(const uint8_t* p) { return int16_t(uint16_t(p[1] << 8 | p[0])); }

bool startsWith(const uint8_t* b, const char* magic, size_t len) { return std::memcmp(b, magic, len) == 0; }

// TGA has no signature; take plausible type, size and depth fields for one.
bool looksLikeTga(const uint8_t* b) {
  // Accepts types 0 to 3 and 9 to 11; a depth of 24 passes through the multiple-of-8 test, while
  // 12 fails.
  unsigned type = b[2];
  bool knownType = type <= 3 || (type >= 9 && type <= 11);
  unsigned depth = b[16];
  return knownType && le16s(b + 12) > 0 && le16s(b + 14) > 0 && (depth <= 8 || depth % 8 == 0);
}

// All fields are big-endian, and the last one read, the mode, ends at byte 25, so the caller must
// have 26 real bytes.
bool looksLikePsd(const uint8_t* b) {
  if (!startsWith(b, "8BPS", 4) || be16(b + 4) != 1) return false;
  uint32_t height = be32(b + 14), width = be32(b + 18);
  unsigned channels = be16(b + 12), depth = be16(b + 22), mode = be16(b + 24);
  bool sizeOk = height >= 1 && height <= 30000 && width >= 1 && width <= 30000;
  bool depthOk = depth == 1 || depth == 8 || depth == 16 || depth == 32;
  bool modeOk = mode <= 4 || (mode >= 7 && mode <= 9);
  return sizeOk && channels >= 1 && channels <= 56 && depthOk && modeOk;
}

// Last error of a failed open as Windows reports it; the C library here sets only errno.
FILE* openImageFile(const char* fileName, const char* mode) {
  // Cleared first so that a value left by an earlier call is not taken for the cause of this
  // failure.
  SetLastError(ERROR_SUCCESS);
  FILE* f = TUtils::uniFopen(fileName, mode);
  if (!f) {
    int err = errno;
    if (GetLastError() == ERROR_SUCCESS) SetLastError(win32ErrorFromErrno(err));
    errno = err;
  }
  return f;
}

// Folds ASCII letters alone, whatever the locale. Both texts must have len readable characters,
// which callers check beforehand.
bool equalNoCase(const char* a, const char* b, size_t len) {
  for (size_t i = 0; i < len; ++i) {
    char ca = a[i], cb = b[i];
    if (ca >= 'A' && ca <= 'Z') ca = char(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = char(cb - 'A' + 'a');
    if (ca != cb) return false;
  }
  return true;
}

// The filter row whose entries include one that begins with the extension, or -1.
int findFilterRow(const char* fileName) {
  if (!fileName) return -1;
  const char* dot = std::strrchr(fileName, '.');
  const char* ext = dot ? dot + 1 : fileName;
  size_t extLen = std::strlen(ext);
  for (int row = 0; row < kImageFilterCount; ++row) {
    const char* entry = imageFilterTable[row].extensions;
    while (*entry) {
      size_t entryLen = std::strcspn(entry, ";");
      // The extension may be shorter than the entry: "jp" matches an entry "jpg", but "jpgx" does
      // not.
      if (extLen <= entryLen && equalNoCase(entry, ext, extLen)) return row;
      entry += entryLen;
      if (*entry == ';') ++entry;
    }
  }
  return -1;
}

}  // namespace

int detectImageTypeInBuffer(const uint8_t* data, size_t size) {
  // Zero padding lets the signature tests read fixed offsets without checking the length each
  // time.
  uint8_t b[kImageDetectBytes] = {};
  size_t n = size < sizeof b ? size : sizeof b;
  if (n) std::memcpy(b, data, n);

  if (startsWith(b, "\x89PNG\r\n\x1a\n", 8)) return ROW_PNG;
  if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF && b[3] >= 0xC0) return ROW_JPG;
  if (startsWith(b, "BM", 2)) return ROW_BMP;
  if (startsWith(b, "\x76\x2F\x31\x01", 4)) return ROW_EXR;
  if (startsWith(b, "#?", 2)) return ROW_HDR;
  if (b[0] == 0x01 && b[1] == 0xDA) return ROW_SGI;
  if (startsWith(b, "\x53\x80\xF6\x34", 4)) return ROW_PIC;
  // Classic TIFF in either byte order. BigTIFF and DDS files are known by their extension only.
  if (startsWith(b, "II\x2A\x00", 4) || startsWith(b, "MM\x00\x2A", 4)) return ROW_TIF;
  // TGA is a guess from plausible fields, so it comes after the formats with a signature above. A
  // PSD file cannot be caught here: its third byte, 'P', is 80, which is no accepted TGA type.
  if (n >= 18 && looksLikeTga(b)) return ROW_TGA;
  if (n >= 26 && looksLikePsd(b)) return ROW_PSD;
  return -1;
}

int detectImageTypeInternal(TUtils::ErrorCode* result, const char* fileName) {
  if (!fileName || !*fileName) {
    if (result)
      *result = TUtils::makeImgError("detectImageTypeInternal", TUtils::IMG_ERROR_OPEN, "No filename provided!");
    return -1;
  }
  FILE* f = openFileWithRetry(fileName, "rb");
  if (!f) {
    if (result) makeOpenFileError(*result, "detectImageTypeInternal");
    return -1;
  }
  uint8_t header[kImageDetectBytes];
  size_t n = std::fread(header, 1, sizeof header, f);
  std::fclose(f);
  // An empty file is reported as a read error, not as an unknown format.
  if (n < 1) {
    if (result)
      *result = TUtils::makeImgError("detectImageTypeInternal", TUtils::IMG_ERROR_READ, "Failed to read the header!");
    return -1;
  }
  int row = detectImageTypeInBuffer(header, n);
  if (row < 0 && result) *result = TUtils::makeImgError(TUtils::IMG_ERROR_FORMAT);
  return row;
}

namespace TUtils {
int detectImageType(const char* fileName) {
  int row = detectImageTypeInternal(nullptr, fileName);
  return row < 0 ? -1 : imageTypeTable[row].typeId;
}
}  // namespace TUtils

bool hasExtensionFromList(const char* fileName, const char* list) {
  if (!fileName || !list) return false;
  size_t nameLen = std::strlen(fileName);
  while (*list) {
    size_t entryLen = std::strcspn(list, "|");
    // The strict length test keeps the subtraction from going before the name's start and refuses
    // a name that is nothing but the entry.
    if (entryLen > 0 && nameLen > entryLen && equalNoCase(fileName + nameLen - entryLen, list, entryLen)) return true;
    list += entryLen;
    if (*list == '|') ++list;
  }
  return false;
}

int findImageFilter(const char* fileName, char* outExtension, int outSize) {
  int row = findFilterRow(fileName);
  if (row >= 0 && outExtension && outSize > 0) {
    const char* entry = imageFilterTable[row].extensions;
    size_t len = std::strcspn(entry, ";");
    if (len > size_t(outSize - 1)) len = size_t(outSize - 1);
    std::memcpy(outExtension, entry, len);
    outExtension[len] = 0;
  }
  return row;
}

bool isSupportedImageFile(const char* fileName) { return findFilterRow(fileName) >= 0; }

void getImageFilterExtensions(TUtils::Table<TUtils::CharString>& table) {
  table.setCount(0);
  for (const ImageFilterEntry& row : imageFilterTable) table.append(TUtils::CharString(row.extensions));
}

bool isMultichannelImageFile(const char* fileName, int flags) {
  char ext[8];
  // ext receives the row's main extension, not the name's own spelling, so the exact comparisons
  // below depend on the table's text and not on the name's case.
  if (findImageFilter(fileName, ext, sizeof ext) < 0) return false;
  return std::strcmp(ext, "tkimg") == 0 || (std::strcmp(ext, "exr") == 0 && (flags & 0x100));
}

const ImageFileOpenOps defaultImageFileOpenOps = {openImageFile, GetLastError, Sleep, GetTickCount};

FILE* openFileWithRetry(const char* fileName, const char* mode, const ImageFileOpenOps& ops) {
  for (int attempt = 1;; ++attempt) {
    FILE* f = ops.open(fileName, mode);
    if (f) return f;
    // The tenth failure returns without sleeping, so there are at most nine waits. errno and the
    // last error still describe the final attempt.
    if (attempt == kOpenAttempts || errno != EINVAL || ops.lastError() == kErrorInvalidName) return nullptr;
    int err = errno;
    ops.sleep(DWORD(retryDelayMs(ops.tickCount())));
    errno = err;
  }
}

// A count ending in 000 gives 5000, 500 gives 2650 and 999 gives 304. The product stays below
// 5000000, so the unsigned subtraction cannot wrap.
int retryDelayMs(DWORD tickCount) { return int((5000000 - 4700 * (tickCount % 1000)) / 1000); }
int retryDelayMs() { return retryDelayMs(GetTickCount()); }

void makeOpenFileError(TUtils::ErrorCode& result, const char* functionName) {
  // Both codes are taken before anything else is called, since building the error could overwrite
  // them.
  int err = errno;
  DWORD system = GetLastError();
  if (system == ERROR_SUCCESS && err != 0) system = win32ErrorFromErrno(err);
  result = TUtils::makeImgError(functionName, TUtils::IMG_ERROR_OPEN, "Failed to open file: %i (%i)", err, int(system));
}
