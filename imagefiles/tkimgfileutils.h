// File utilities over tkimg files: reading and replacing the note, extracting the settings
// and colour-correction blobs, reading or building a preview, telling a tkimg file by its
// first bytes, and a preview bitmap from the info-tag table. Each opens the file, walks it
// and closes it; the bool ones answer whether the file could be opened and read without error.
#pragma once

#include <cstdint>

#include "imagefiles/previewbuilder.h"
#include "imagefiles/tkimgcallbacks.h"
#include "platform/win32/gdi.h"

class PBufStream;
class RIFile;

// The note, or the empty text when the file has none; at most size - 1 characters.
bool readNote(const char* fileName, char* buffer, int size);
// Rewrites the note in place, or appends one (and a new info-tag table) to a file without
// one. info (may be null) receives the image size, scene information and extra value.
bool replaceNote(const char* fileName, const char* newNote, TkimgInfoRecord* info);
// The blob of the tag, copied into out (its buffer sized to the blob).
bool readTeskSettings(const char* fileName, PBufStream* out);
bool readTeskJxSettings(const char* fileName, PBufStream* out);
// out may be null: then only whether the file reads.
bool readColorCorrections(const char* fileName, PBufStream* out);
// The stored preview fitted into output (width x height pixels of 3 bytes, blue first), or
// when there is none a preview built from the colour channel (red first) over the
// background. info must be given.
bool readPreview(const char* fileName, int width, int height, unsigned char* output, TkimgInfoRecord* info,
                 bool fitAspect, const unsigned char background[3], ColorCorrection* correction);
// Whether the file begins with the 32 bytes of a tkimg header ("PMTK" first).
bool isTkimgFile(const char* fileName);

// Progress of makePreviewBitmap. The declaration order is part of the interface.
class PreviewBitmapProgress {
 public:
  virtual ~PreviewBitmapProgress() = default;
  virtual void begin(int entryCount) = 0;
  virtual void step(int entryIndex, int entryCount) = 0;
  virtual void end(int aborted) = 0;
  // True stops the loop.
  virtual bool isAborted() = 0;
};

// What makePreviewBitmap reports of a file (32 bytes).
struct PreviewBitmapInfo {
  int32_t width;
  int32_t height;
  int32_t tileInfo;  // p4 of the tile-info tag
  int32_t channelTags;
  int32_t reserved[2];
  uint64_t fileSize;
};
static_assert(sizeof(PreviewBitmapInfo) == 32, "information record layout");

// A width x height bitmap of 32-bit pixels (red << 16 | green << 8 | blue, rows from the top)
// drawn from every channel tile of the given type, for a file opened with its info-tag
// table loaded. Null (and the stream closed) without a resolution tag or when a tile cannot
// be read. The caller deletes the bitmap with DeleteObject.
HBITMAP makePreviewBitmap(RIFile* file, int width, int height, int channelType, PreviewBitmapInfo* info,
                          PreviewBitmapProgress* progress);
