// Arbitrary bytes as a tkimg file walked by the single-threaded reader: with a callback that
// reads every tag, and with the preview callbacks that fit a stored preview or build one
// from the colour channel.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/memstream.h"
#include "fuzz/tkimg_fuzzcallback.h"
#include "imagefiles/rifile.h"
#include "imagefiles/tkimgcallbacks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  PBufStream stream;
  stream.setBuffer(bytes.data(), int(bytes.size()));
  stream.open();
  RIFile file;
  if (file.Open("fuzz.tkimg", &stream).error()) return 0;

  TouchingCallback all;
  const int code = file.ReadFile(&all);
  if (code > 0) __builtin_trap();  // codes are 0 or negative

  std::vector<unsigned char> out(24 * 16 * 3);
  ReadPreviewCallback stored(24, 16, out.data(), nullptr);
  file.ReadFile(&stored);
  const unsigned char background[3] = {1, 2, 3};
  MakePreviewCallback built(24, 16, out.data(), true, background, false, nullptr);
  file.ReadFile(&built);
  unsigned sum = 0;
  for (unsigned char c : out) sum += c;
  return int(sum & 0);
}
