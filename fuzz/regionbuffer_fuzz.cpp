// Fuzzes the unpacking of flat region buffers, which arrive from other machines: any bytes
// are either refused, leaving the region exactly as it was, or taken; a region that took a
// buffer packs it again into a buffer that another region takes, with the same rectangle and
// the same channel data (the stamp channel aside, which the host name repaints).
// Seeds: fuzz/corpus/regionbuffer (real buffers, checked by the output tests).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "output/regiondata.h"
#include "output/tests/flatregion_fixture.h"

namespace {

using namespace TUtils;

// The element data of every buffered channel but the stamp, block by block.
std::string channelData(TkRegionData& r, const uint8_t* flat) {
  int rect[6];
  r.getRegion(rect);
  const size_t pixels = static_cast<size_t>(rect[4]) * rect[5];
  std::string out;
  size_t pos = kFlatRegionHeaderSize;
  for (int i = 0; i < r.channelCount(); i++) {
    const RegionChannel* ch = r.getChannel(i);
    pos += 4;
    if (!ch->buffer) continue;
    const size_t bytes = pixels * getChannelElementSize(ch->type);
    if (ch->alias != kAliasHostStamp) out.append(reinterpret_cast<const char*>(flat + pos), bytes);
    pos += bytes;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The receiving regions live across inputs, as a session's do: whatever one buffer left
  // is what the next one meets.
  static testing::TransferChannels channels, otherChannels;
  static auto region = [] {
    auto r = testing::makeTransferRegion(channels, true, 0, 0, 2, 2);
    testing::fillThroughFragments(*r, 1);
    return r;
  }();
  static auto other = testing::makeTransferRegion(otherChannels, true, 5, 5, 6, 6);
  channels.stamp.mode = size > 0 ? data[size - 1] & 3 : 0;

  // An exact heap copy, so that reading one byte past the buffer is an ASan report.
  std::vector<uint8_t> exact(data, data + size);
  const std::string before = testing::regionSnapshot(*region);
  const int taken = region->setBuffer(exact.empty() ? nullptr : exact.data(), exact.size());
  if (taken == 0) {
    if (testing::regionSnapshot(*region) != before) std::abort();
    return 0;
  }
  if (taken != 1) std::abort();

  const int need = region->getBuffer(nullptr, 0);
  if (need <= 0) std::abort();
  std::vector<uint8_t> again(static_cast<size_t>(need));
  if (region->getBuffer(again.data(), need) != 1) std::abort();
  if (std::memcmp(again.data() + 36, exact.data() + 36, 16) != 0) std::abort();  // the rectangle
  if (channelData(*region, again.data()) != channelData(*region, exact.data())) std::abort();
  if (other->setBuffer(again.data(), again.size()) != 1) std::abort();
  return 0;
}
