// File paths as UTF-8 text under Windows conventions ('\' written, '/' accepted, drive
// letters, "\\server\share" network paths): normalising, splitting and joining, comparing;
// the current and the temporary folder; uniquely named temporary files.
#pragma once

#include <cstdint>

#include "foundation/charstring.h"

namespace TUtils {

// ---- Normalising ----

// Two leading separators become "\\", every further run of '/' and '\' one '\', and then
// "." and ".." components are resolved (canonicalizePath). Empty for a null or empty path.
CharString normalizePath(const char* path);
// Resolves "." and ".." components in place: a\b\..\c gives a\c, .\a\.\b gives a\b,
// ..\..\x stays, C:\a\ gives C:\a. ".." never removes the "\\" of a network path or a
// drive ("X:"), and stays when nothing (or only "..") is before it.
void canonicalizePath(CharString& path);
// Removes trailing '\' and '/' (never the first character) of a text terminated within size.
void removeTrailingSeparators(char* path, int size);
// Appends name to folder within size characters, with one '\' between them (one leading
// separator of name is skipped).
void appendPath(char* folder, const char* name, int size);
// Appends '\' unless the text is empty, ends with a separator or has no room.
void ensureTrailingSeparator(char* path, int size);
// Every '/' and '\' becomes separator ('\' for 0) and runs of it after the first character
// become one (a leading pair stays). Returns the characters changed plus those removed.
int unifySeparators(char* path, char separator);
// Trims white space at both ends, turns '/' into '\', squeezes runs of '\' after the first
// character and removes white space before each '\'. Returns the characters changed or removed.
int cleanPath(char* path);
// Copies src into dst (dstSize bytes, cut and terminated) with every character other than
// A-Z, a-z and 0-9 replaced by '_'.
void sanitizeName(const char* src, char* dst, int dstSize);

// ---- Splitting and joining ----

// The normalised path up to its last '\' (C:\file.txt gives C:); null without a '\'.
CharString getFileFolder(const char* path);
// The normalised path after its last '\' (all of it without one).
CharString getFileName(const char* path);
// The text after the last '.' of the file name; null when the name has no '.'.
CharString getFileExtension(const char* path);
// name with its extension replaced by ext (given without dot), or removed when ext is
// empty; unchanged when name has no extension dot.
CharString replaceExtension(const CharString& name, const CharString& ext);
// path resolved against baseFolder unless it is absolute; the normalised result.
CharString makeAbsolutePath(const char* baseFolder, const char* path);
// Both normalised and compared without regard to ASCII case.
bool pathsEqual(const char* a, const char* b);
// Copies path into out (cut to outSize - 1) when the file or folder exists.
bool copyPathIfExists(char* out, int outSize, const char* path);

// ---- Folders ----

// The current folder (Windows form); null when it cannot be read.
CharString getCurrentFolder();
// The temporary folder with a trailing '\', found on the first call and kept for the
// process; "C:\Temp\" when the system has none that fits 1040 bytes.
const char* getTempFolder();
// Makes the folder of fileName the current folder and copies it into folder (cut to
// size - 1) when given. False for a null or empty fileName (folder becomes empty) and when
// the folder cannot be entered.
bool chdirToFileFolder(const char* fileName, char* folder, int size);

// ---- Temporary files ----

// The generator of temporary names: xorshift steps and a multiplication, seeded with a time.
class TempNameGenerator {
 public:
  explicit TempNameGenerator(uint64_t seed);
  uint64_t draw();
  // The next seven characters of "abcdefghijklmnopqrstuvwxyz0123456789".
  void nextName(char out[7]);

 private:
  uint64_t state_;
};

// Creates a new, empty file named prefix + 7 generated characters + suffix (create-new, so
// an existing file is never taken) and stores its name in out. Up to 280000 names are tried;
// when all fail the result is false and out is a null string.
bool createUniqueTempFile(CharString& out, const char* prefix, const char* suffix);

namespace detail {
// The temporary folder as getTempFolder computes it (1041 bytes).
void readTempFolder(char* out);
}  // namespace detail

}  // namespace TUtils
