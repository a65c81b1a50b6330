// The tkimg file utilities.
#include "imagefiles/tkimgfileutils.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/filestream.h"
#include "foundation/memstream.h"
#include "foundation/utf.h"
#include "imagefiles/rifile.h"
#include "output/chunkedarray.h"

namespace {

// Opens the file, walks it once with the callback and closes it: whether both went well.
bool walkFile(const char* fileName, RIFileCallback* callback) {
  RIFile file;
  if (file.Open(fileName, nullptr).error()) return false;
  const int result = file.ReadFile(callback);
  // Closes after a failed read too; the result was taken before.
  file.Close();
  return result == kReadOk;
}

// Hands the copied blob to out, its buffer sized to the blob.
bool takeBlob(ReadBlobCallback& callback, PBufStream* out) {
  // A caller without a stream only wants to know whether the file could be read, so this counts as
  // success.
  if (!out) return true;
  const int64_t size = callback.data.size();
  out->allocBuffer(int(size));
  out->open();
  int64_t got = 0, written = 0;
  callback.data.seek(0);
  // A short copy is a failure. An empty blob copies 0 of 0 bytes and succeeds.
  const bool ok = TUtils::copyStream(out, &callback.data, size, &got, &written, 32768) == 0 && written == size;
  // Rewinds so that the caller reads from the first byte.
  out->seek(0);
  return ok;
}

bool readBlob(const char* fileName, ReadBlobCallback& callback, PBufStream* out) {
  // The blob is handed over only after a good walk, so out is untouched when the file can't be
  // read. A file without the tag gives true and an empty stream.
  return walkFile(fileName, &callback) && takeBlob(callback, out);
}

}  // namespace

bool readNote(const char* fileName, char* buffer, int size) {
  ReadNoteCallback callback(buffer, size);
  const bool ok = walkFile(fileName, &callback);
  // Applies after a failed walk as well, so a caller that ignores the result doesn't read old text
  // as the note.
  if (!callback.found && buffer && size > 0) buffer[0] = 0;
  return ok;
}

bool replaceNote(const char* fileName, const char* newNote, TkimgInfoRecord* info) {
  ReplaceNoteCallback callback(newNote);
  PFileStream stream;
  // Opened here for reading and writing, because a note that exists is overwritten in place during
  // the walk. Other programs may read the file meanwhile but not write to it.
  if (stream.openFile(fileName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, kFileModeOpenExisting) != 0)
    return false;
  RIFile file;
  file.Open(fileName, &stream);
  const int result = file.ReadFile(&callback);
  file.Close();
  if (result != kReadOk) return false;
  // Filled before the append below, so the record can hold a sceneText to free even when the
  // function then returns false.
  if (info) callback.fillInfo(info);
  if (callback.found) return true;

  // No note yet: a new note tag after the others, and a new table.
  RIFile appender;
  if (appender.Append(fileName, nullptr).error()) return false;
  appender.ReadInfoTags();  // also cuts a damaged tail, so that the note follows whole tags
  const bool written = !appender.WTNote(newNote ? newNote : "").error();
  // Close stands first in the condition so that it runs even when the note could not be written.
  return !appender.Close().error() && written;
}

bool readTeskSettings(const char* fileName, PBufStream* out) {
  ReadTeskSettingsCallback callback;
  return readBlob(fileName, callback, out);
}

bool readTeskJxSettings(const char* fileName, PBufStream* out) {
  ReadTeskJxSettingsCallback callback;
  return readBlob(fileName, callback, out);
}

bool readColorCorrections(const char* fileName, PBufStream* out) {
  ReadColorCorrectionsCallback callback;
  return readBlob(fileName, callback, out);
}

bool readPreview(const char* fileName, int width, int height, unsigned char* output, TkimgInfoRecord* info,
                 bool fitAspect, const unsigned char background[3], ColorCorrection* correction) {
  if (!info) return false;
  RIFile file;
  if (file.Open(fileName, nullptr).error()) return false;
  // A stored preview is preferred. Only when this first walk finds none is the file walked again
  // to build one, and only then do fitAspect and background have an effect.
  ReadPreviewCallback stored(width, height, output, correction);
  int result = file.ReadFile(&stored);
  // Taken from the first walk for both outcomes: MakePreviewCallback doesn't look for the
  // settings, and fillInfo leaves this field alone.
  info->hasRendererSettings = stored.hasRendererSettings ? 1 : 0;
  if (stored.foundPreview) {
    stored.fillInfo(info);
    file.Close();
    return result == kReadOk;
  }
  MakePreviewCallback built(width, height, output, fitAspect, background, false, correction);
  result = file.ReadFile(&built);
  file.Close();
  if (result == kReadOk) {
    built.fillInfo(info);
  } else {
    // fillInfo was not called, so there is no new copy of the scene text to free.
    info->width = info->height = 0;
  }
  return result == kReadOk;
}

bool isTkimgFile(const char* fileName) {
  FILE* f = TUtils::uniFopen(fileName, "rb");
  if (!f) return false;
  unsigned char header[kTkimgHeaderSize];
  const bool whole = std::fread(header, 1, sizeof header, f) == sizeof header;
  std::fclose(f);
  // The header is decoded only when all of its bytes were read; a shorter file leaves part of the
  // array unset.
  return whole && TkimgHeader::decode(header).magic == kTkimgMagic;
}

HBITMAP makePreviewBitmap(RIFile* file, int width, int height, int channelType, PreviewBitmapInfo* info,
                          PreviewBitmapProgress* progress) {
  // These early returns leave the file open, while the failures further down close it.
  if (!file || !file->getStream() || width <= 0 || height <= 0) return nullptr;
  const int resolution = file->findInfoTag(kTagResolution, 0);
  if (resolution < 0) {
    file->Close();
    return nullptr;
  }
  const TagHeader& image = file->getInfoTag(resolution)->header;
  const int tileInfo = file->findInfoTag(kTagTileInfo, 0);
  // Starts as zeros, so places that no tile covers come out black.
  std::vector<unsigned char> preview(size_t(width) * size_t(height) * 3);
  const int entries = file->getInfoTagCount();
  int channelTags = 0;
  bool aborted = false;
  if (progress) progress->begin(entries);
  static const unsigned char kAllComponents[3] = {0xFF, 0xFF, 0xFF};
  for (int i = file->findNextChannelTag(-1); i >= 0; i = file->findNextChannelTag(i)) {
    if (progress) {
      progress->step(i, entries);
      if (progress->isAborted()) {
        // Leaves the loop but still builds the bitmap from the tiles drawn so far, whereas a read
        // error below gives none.
        aborted = true;
        break;
      }
    }
    // Counts channel tags of every type, because the type is compared only after the payload has
    // been read.
    channelTags++;
    const INFOTAG* entry = file->getInfoTag(i);
    TUtils::ChunkedArray tile(channelTagElementSize(entry->header.id), TUtils::ChunkedArray::kDefaultChunkBytes);
    // The table entry points at the tag's header, and the payload follows it.
    if (file->getStream()->seek(int64_t(entry->offset) + kTagHeaderSize) != 0 ||
        file->readChannelPayload(entry->header, &tile) != kReadOk) {
      if (progress) progress->end(1);
      file->Close();
      return nullptr;
    }
    const TagHeader& t = entry->header;
    if (int(t.p1) == channelType)
      createCCPreview(1, channelType, -1, &tile, nullptr, int(image.p1), int(image.p2), int(t.p2), int(t.p3), int(t.p4),
                      int(t.p5), preview.data(), width, height, kAllComponents, 0, nullptr, 0, 0, nullptr);
  }
  if (progress) progress->end(aborted ? 1 : 0);
  if (info) {
    // Leaves tileInfo at 0 when the file has no tile info tag.
    std::memset(info, 0, sizeof *info);
    info->width = int32_t(image.p1);
    info->height = int32_t(image.p2);
    if (tileInfo >= 0) info->tileInfo = int32_t(file->getInfoTag(tileInfo)->header.p4);
    info->channelTags = channelTags;
    info->fileSize = uint64_t(file->getStream()->size());
  }

  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = width;
  // A negative height makes the first row the top one, the same order as in preview.
  bmi.bmiHeader.biHeight = -height;
  bmi.bmiHeader.biPlanes = 1;
  // Rows of 32-bit pixels need no padding, so one index can run through the whole picture below.
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap || !bits) return bitmap;
  auto* pixels = static_cast<uint32_t*>(bits);
  for (size_t i = 0, n = size_t(width) * size_t(height); i < n; i++) {
    const unsigned char* p = &preview[i * 3];
    // Turns the red-first bytes of preview into 0x00RRGGBB: 160, 42, 128 becomes 0x00A02A80.
    pixels[i] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]);
  }
  // The caller releases the bitmap with DeleteObject. The file stays open, so another bitmap can
  // be made from it.
  return bitmap;
}
