// Arbitrary bytes as a tkimg file reached through its info-tag table: the table loaded or
// rebuilt (also for appending, which cuts and adds a note and a new table), every entry's
// payload read through the index, and a preview bitmap drawn from the channel tiles.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/memstream.h"
#include "imagefiles/rifile.h"
#include "imagefiles/tkimgfileutils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  unsigned sum = 0;
  {
    PBufStream stream;
    stream.setBuffer(bytes.data(), int(bytes.size()));
    stream.open();
    RIFile file;
    if (file.Open("fuzz.tkimg", &stream).error()) return 0;
    file.ReadInfoTags();
    if (!file.getStream()) return 0;
    for (int i = 0; i < file.getInfoTagCount(); i++) {
      const int64_t n = file.getInfoTagPayloadSize(i);
      if (n < 0 || n > int64_t(bytes.size())) continue;  // the caller sizes its buffer from the entry
      std::vector<uint8_t> payload(size_t(n) + 1);
      if (file.readInfoTagPayload(i, payload.data()) == 0)
        for (int64_t k = 0; k < n; k++) sum += payload[size_t(k)];
    }
    for (int type = 1; type <= 6 && file.getStream(); type++) {
      HBITMAP bitmap = makePreviewBitmap(&file, 12, 9, type, nullptr, nullptr);
      if (bitmap) DeleteObject(bitmap);
    }
  }
  {
    std::vector<uint8_t> copy(bytes);
    copy.resize(copy.size() + 2048);  // room for a note and a table
    PBufStream stream;
    stream.setBuffer(copy.data(), int(copy.size()));
    RIFile file;
    if (!file.Append("fuzz.tkimg", &stream).error()) {
      file.ReadInfoTags();
      file.WTNote("fuzz");
      file.Close();
    }
  }
  return int(sum & 0);
}
