// Arbitrary bytes as a tkimg file walked by the multi-threaded reader, whose workers inflate
// the channel tiles while the walk reads ahead; its result must be one of the reader's codes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/memstream.h"
#include "foundation/threadmanager.h"
#include "fuzz/tkimg_fuzzcallback.h"
#include "imagefiles/rifilemt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TUtils::ThreadManager* manager = TUtils::newDefaultThreadManager();
  std::vector<uint8_t> bytes(data, data + size);
  PBufStream stream;
  stream.setBuffer(bytes.data(), int(bytes.size()));
  stream.open();
  RIFileMT file(manager, 3);
  if (file.Open("fuzz.tkimg", &stream).error()) return 0;
  TouchingCallback all;
  const int code = file.ReadFile(&all);
  if (code > 0) __builtin_trap();  // codes are 0 or negative
  return 0;
}
