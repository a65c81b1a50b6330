// The multi-threaded tkimg file and its job queue: the parallel region writer against the
// plain one, the reader on the job queue against the plain reader, their failures, and the
// queue's nesting, slots and groups.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "imagefiles/jobqueue.h"
#include "imagefiles/rifilemt.h"
#include "imagefiles/tests/tkimg_testutil.h"

namespace {

using namespace tkimgtest;
using TUtils::ErrorCode;

// A region with channels of every type, some of them kept out of the file.
struct ManyChannels : FilledRegion {
  // Three of the sixteen channels are left out by their flags, so a region yields 13 tiles, a
  // number the reader tests count on.
  explicit ManyChannels(int x0 = 8, int y0 = 4, int w = 40, int h = 30) : FilledRegion(x0, y0, w, h) {
    const int types[] = {2, 1, 4, 5, 6, 3, 2, 1, 6, 2, 1, 4};
    for (int i = 0; i < 12; i++) add(types[i], 100 + i, ("channel " + std::to_string(i)).c_str());
    add(2, 90, "Display", kChannelNoFile);
    add(1, 91, "No buffer", 0x2);
    add(6, 92, "External", 0x80);
    // This channel is written although it follows the three left out, so a writer that stopped at
    // the first skipped channel would lose a tile.
    add(1, 117, "Z depth");
    fill();
  }
};

// Returns the bytes of a whole saved render. Both branches pass through writeSavedRender and
// differ only in the region call, so a difference between two results comes from the region
// writer. The stream is declared first and so outlives the file object that uses it.
Bytes writeWith(int threads, FilledRegion& r, const TeskInfoMap* info) {
  VectorStream stream;
  if (threads == 0) {  // the plain writer
    RIFile file;
    EXPECT_FALSE(file.Create("t.tkimg", &stream).error());
    writeSavedRender(file, r, info, [&](RIFile& f) { return f.WTRegion(r.region.get(), -1, 0, 0); });
  } else {
    RIFileMT file(nullptr, threads);
    EXPECT_FALSE(file.Create("t.tkimg", &stream).error());
    // The RIFile& argument goes unused, because WTRegionMT is called on the captured RIFileMT.
    writeSavedRender(file, r, info, [&](RIFile&) { return file.WTRegionMT(r.region.get(), -1, 0, 0); });
  }
  return stream.bytes;
}

// Each tag as header and payload bytes.
std::vector<std::string> tagTexts(const Bytes& file) {
  // header.size counts the 40 header bytes as well as the payload, so comparing two strings
  // compares the complete tags.
  std::vector<std::string> out;
  for (const WalkedTag& t : walkTags(file))
    out.emplace_back(reinterpret_cast<const char*>(&file[t.offset]), t.header.size);
  return out;
}

// A single worker leaves no room for reordering, so the files must be equal as a whole, tag order
// and table included.
TEST(ThreadsTkimgWrite, OneThreadWritesWhatThePlainWriterWrites) {
  ManyChannels r;
  TeskInfoMap info(nullptr);
  info.set("k", "v");
  EXPECT_EQ(writeWith(1, r, &info), writeWith(0, r, &info));
}

TEST(ThreadsTkimgWrite, SeveralThreadsWriteTheSameTags) {
  ManyChannels r;
  const Bytes plain = writeWith(0, r, nullptr);
  const std::vector<std::string> plainTags = tagTexts(plain);
  for (int threads : {2, 4, 8}) {
    const Bytes parallel = writeWith(threads, r, nullptr);
    ASSERT_EQ(parallel.size(), plain.size()) << threads;
    std::vector<std::string> tags = tagTexts(parallel);
    // Must hold before the loops below, which index and slice plainTags with positions taken from
    // tags.
    ASSERT_EQ(tags.size(), plainTags.size());
    // Everything but the channel tags and the table (whose entries follow the order in which
    // the channel tags were written) stands where it stood.
    const size_t firstChannel = 6, table = tags.size() - 1;
    for (size_t i = 0; i < firstChannel; i++) EXPECT_EQ(tags[i], plainTags[i]) << i;
    // A multiset ignores the order the workers wrote in but still counts duplicates, so a tile
    // written twice in place of another would show.
    std::multiset<std::string> a(tags.begin() + long(firstChannel), tags.begin() + long(table));
    std::multiset<std::string> b(plainTags.begin() + long(firstChannel), plainTags.begin() + long(table));
    EXPECT_TRUE(a == b) << threads << " threads: the same channel tags, byte for byte";
    // The table lists every recorded tag where it really is.
    const auto walked = walkTags(parallel);
    const TagHeader& t = walked.back().header;
    ASSERT_EQ(t.id, 263u);
    // The 64-bit value at byte 12 of the file header is the position of the table tag, which is
    // the last tag of a closed file.
    EXPECT_EQ(u64At(parallel, 12), walked.back().offset);
    std::map<uint64_t, std::string> byOffset;
    for (const WalkedTag& w : walked) byOffset[w.offset] = std::string(reinterpret_cast<const char*>(&w.header), 40);
    for (uint32_t i = 0; i < t.p1; i++) {
      // The table's payload starts after its own 40 header bytes. An entry takes 48 bytes: a copy
      // of the tag's header, then its 64-bit file offset at +40. Entry 2, for example, starts 40 +
      // 96 = 136 bytes into the tag.
      const size_t at = walked.back().offset + 40 + i * 48;
      // An offset where no tag starts makes operator[] return an empty string, which cannot equal
      // 40 bytes, so a wrong offset fails the check.
      EXPECT_EQ(byOffset[u64At(parallel, at + 40)], std::string(reinterpret_cast<const char*>(&parallel[at]), 40));
    }
  }
}

TEST(ThreadsTkimgWrite, AFailingWriteClosesTheFileWithTheWorkersError) {
  ManyChannels r;
  VectorStream stream;
  RIFileMT file(nullptr, 4);
  ASSERT_FALSE(file.Create("t.tkimg", &stream).error());
  ASSERT_FALSE(file.WriteHeader(0).error());
  // Set only after the 32-byte header is out, so the write that fails belongs to the region.
  stream.writeLimit = 32 + 5000;
  ErrorCode e = file.WTRegionMT(r.region.get(), -1, 0, 0);
  ASSERT_TRUE(e.error());
  // The errors form a chain: the head comes from the call the test made, and next holds the
  // worker's own error.
  EXPECT_STREQ(e.head()->name, "RIFileMT::WTRegionMT");
  EXPECT_STREQ(e.head()->message, "Error writing channel buffer.");
  ASSERT_NE(e.head()->next, nullptr);
  EXPECT_STREQ(e.head()->next->name, "RIFileMT::WTChanMT");
  EXPECT_EQ(file.getStream(), nullptr);
  EXPECT_NE(file.getLastError(), 0);
}

// Three regions of a render, a note between the first two and render information at the end:
// 48 channel tiles, far more than the reader's slots.
Bytes fileOfRegions(bool close, uint32_t flags = kTkimgFlagCompressed) {
  VectorStream stream;
  RIFile file;
  EXPECT_FALSE(file.Create("t.tkimg", &stream).error());
  EXPECT_FALSE(file.WriteHeader(0).error());
  if (flags != kTkimgFlagCompressed) {
    EXPECT_FALSE(file.Close().error());
    // Byte 20 is the low byte of the little-endian flags word. It is patched after Close and
    // before Append, so that the file is reopened with the new flags and the tags that follow are
    // written under them.
    stream.bytes[20] = (unsigned char)flags;
    EXPECT_FALSE(file.Append("t.tkimg", &stream).error());
    EXPECT_EQ(file.ReadInfoTags(), 0);
  }
  EXPECT_FALSE(file.WTResolution(120, 30, 1.0f).error());
  for (int i = 0; i < 3; i++) {
    // The regions start at x = 0, 40 and 80, and together cover the 120 x 30 image.
    ManyChannels r(40 * i, 0, 40, 30);
    if (i == 0) {
      EXPECT_FALSE(file.WTChannelInfo(r.region.get()).error());
    }
    EXPECT_FALSE(file.WTRegion(r.region.get(), -1, i, 0).error());
    if (i == 0) {
      EXPECT_FALSE(file.WTNote("between").error());
    }
  }
  TeskInfoMap info(nullptr);
  info.set("k", "v");
  // Without this step the bytes end with the last region's channel tag, with neither render
  // information nor a table after it.
  if (close) {
    EXPECT_FALSE(file.WTTeskInfo(&info).error());
    EXPECT_FALSE(file.Close().error());
  }
  // The bytes are copied before file is destroyed, so nothing its destructor does can alter the
  // result.
  return stream.bytes;
}

// Returns ReadFile's code unchecked, since the damage tests expect failures. 0 threads selects the
// plain reader.
int readWith(int threads, const Bytes& bytes, RecordingCallback* cb) {
  VectorStream stream(bytes);
  if (threads == 0) {
    RIFile file;
    EXPECT_FALSE(file.Open("t.tkimg", &stream).error());
    return file.ReadFile(cb);
  }
  RIFileMT file(nullptr, threads);
  EXPECT_FALSE(file.Open("t.tkimg", &stream).error());
  return file.ReadFile(cb);
}

TEST(ThreadsTkimgRead, ReaderOnTheJobQueueGivesThePlainReadersData) {
  for (bool closed : {true, false}) {  // an open file ends right after a channel tag
    const Bytes bytes = fileOfRegions(closed);
    RecordingCallback plain;
    ASSERT_EQ(readWith(0, bytes, &plain), 0);
    for (int threads : {1, 2, 4}) {
      RecordingCallback parallel;
      ASSERT_EQ(readWith(threads, bytes, &parallel), 0) << threads;
      // Workers may deliver tiles in any order, so the events are compared sorted.
      EXPECT_EQ(parallel.sorted(), plain.sorted()) << threads << " threads";
      // The note is handled after every tile before it and before every tile after it.
      const auto& e = parallel.events;
      const auto note = std::find(e.begin(), e.end(), "note between");
      ASSERT_NE(note, e.end());
      // 13 is the first region's tile count. Fewer would mean that the note overtook a tile, more
      // that a later tile ran ahead of it.
      EXPECT_EQ(std::count_if(e.begin(), note, [](const std::string& s) { return s.rfind("data", 0) == 0; }), 13);
    }
  }
}

TEST(ThreadsTkimgRead, UncompressedFileReadsOnTheWalkingThread) {
  const Bytes bytes = fileOfRegions(true, 0);
  RecordingCallback plain, parallel;
  ASSERT_EQ(readWith(0, bytes, &plain), 0);
  ASSERT_EQ(readWith(4, bytes, &parallel), 0);
  // No sorting here: with the tiles read on the walking thread, the order of events must match
  // too.
  EXPECT_EQ(parallel.events, plain.events);
}

TEST(ThreadsTkimgRead, SkippedChannelTagsReachNoWorker) {
  const Bytes bytes = fileOfRegions(true);
  RecordingCallback cb;
  cb.skipId = kTag3FloatData;
  ASSERT_EQ(readWith(3, bytes, &cb), 0);
  int data = 0;
  for (const std::string& e : cb.events) {
    if (e.rfind("data", 0) != 0) continue;
    data++;
    // The event reads "data <index> ...", so the number starts at character 5.
    const int index = std::stoi(e.substr(5));
    EXPECT_TRUE(index != 0 && index != 3 && index != 6 && index != 9) << "a three-float tile reached the callback";
  }
  EXPECT_EQ(data, 3 * 13 - 3 * 4);  // 13 tiles a region, 4 of them three floats
}

// A callback that refuses the tiles of one channel index.
struct RefuseTile : RecordingCallback {
  // Index 5 is refused before the base records it; the other tiles get the base's answer.
  bool onChannelData(TUtils::ChunkedArray* b, int c, int index, int x, int y, int w, int h, int p6, int p7) override {
    return index != 5 && RecordingCallback::onChannelData(b, c, index, x, y, w, h, p6, p7);
  }
};

TEST(ThreadsTkimgRead, DamagedFilesGiveTheReadersCodes) {
  const Bytes whole = fileOfRegions(true);
  const auto tags = walkTags(whole);
  const WalkedTag& tile = tags[3];  // a channel tile
  Bytes badSize = whole;
  // The size field follows the 4-byte id.
  std::memset(&badSize[tile.offset + 4], 0, 4);
  Bytes garbage = whole;
  // Starting at 40 spares the header, so the size still fits and only inflating can fail.
  for (uint32_t i = 40; i < tile.header.size; i++) garbage[tile.offset + i] ^= 0x5A;
  Bytes tooWide = whole;
  const uint32_t wide = tile.header.p4 * 2;
  // p4 is the tile's width, 20 bytes into the tag. Doubling it asks for twice the elements that
  // the payload holds.
  std::memcpy(&tooWide[tile.offset + 20], &wide, 4);
  Bytes badMagic = whole;
  badMagic[1] = 'X';
  struct Case {
    const char* what;
    Bytes file;
    int code;
    // Only the last case sets this; its file is whole and the callback ends the walk.
    uint32_t endAt = 0;
  };
  const std::vector<Case> cases = {
      {"cut inside a tile", Bytes(whole.begin(), whole.begin() + long(tile.offset + 60)), -1},
      {"cut inside a tag header", Bytes(whole.begin(), whole.begin() + long(tile.offset + 20)), kReadMTCutTagHeader},
      {"tag size 0", badSize, kReadMTDamagedTag},
      {"tile payload damaged", garbage, kReadMTInflateFailed},
      {"tile wider than its payload", tooWide, kReadMTFewerElements},
      {"short header", Bytes(whole.begin(), whole.begin() + 16), kReadMTHeaderFailed},
      {"not a tkimg file", badMagic, kReadMTBadMagic},
      {"walk ended on a tile", whole, kReadMTWalkEnded, kTag4FloatData},
  };
  for (const Case& c : cases) {
    RecordingCallback cb;
    cb.endAtId = c.endAt;
    EXPECT_EQ(readWith(3, c.file, &cb), c.code) << c.what;
  }
  RefuseTile refusing;
  // The file is undamaged, so the code can only come from a callback's refusal.
  EXPECT_EQ(readWith(3, whole, &refusing), kReadMTChannelDataRefused);

  RIFileMT notOpen(nullptr, 2);
  RecordingCallback cb;
  EXPECT_EQ(notOpen.ReadFile(&cb), kReadMTNoStream);
}

// ---- The job queue --------------------------------------------------------------------------

class CountingQueue : public JobQueue {
 public:
  std::atomic<int> done{0};
  std::atomic<int> running{0};
  std::atomic<int> peak{0};
  std::atomic<uint64_t> sum{0};

  void processJob(int, int, uint64_t data) override {
    const int now = ++running;
    // Raises peak to now unless another worker has recorded as much. A failed exchange reloads p:
    // with now = 3, if peak goes from 1 to 2 in between, the loop sees 3 > 2 and tries again.
    for (int p = peak.load(); now > p && !peak.compare_exchange_weak(p, now);) {
    }
    // Keeps a job running long enough for others to overlap with it, which gives the peak check
    // something to measure.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    sum += data;
    --running;
    ++done;
  }
};

TEST(ThreadsJobQueue, JobsOutnumberingTheSlotsAllRunInTheirGroups) {
  CountingQueue q;
  ASSERT_TRUE(q.start(3, 0));
  EXPECT_EQ(q.capacity(), 4);
  JobGroup odd, even;
  uint64_t expected = 0;
  for (uint64_t i = 1; i <= 200; i++) {
    // With 4 slots for 200 jobs, getFreeSlot has to wait for slots that finished jobs give back.
    q.submit(i % 2 ? &odd : &even, q.getFreeSlot(), i);
    expected += i;
  }
  // Both groups must be waited for before the totals are read, as each holds only half of the
  // jobs.
  q.wait(&odd);
  q.wait(&even);
  EXPECT_EQ(q.done.load(), 200);
  EXPECT_EQ(q.sum.load(), expected);
  EXPECT_LE(q.peak.load(), 3);
  EXPECT_TRUE(q.stop());
  EXPECT_EQ(q.workerCount(), 0);
}

TEST(ThreadsJobQueue, NestedStartsEndWithTheLastStop) {
  CountingQueue q;
  EXPECT_TRUE(q.start(2, 3));
  EXPECT_FALSE(q.start(2, 3));
  EXPECT_FALSE(q.setThreadManager(nullptr)) << "refused while started";
  // False, because the first start is still open; the workers stay and must still run the job
  // submitted below.
  EXPECT_FALSE(q.stop());
  EXPECT_EQ(q.workerCount(), 2);
  q.submit(nullptr, q.getFreeSlot(), 7);
  q.wait(nullptr);
  EXPECT_EQ(q.done.load(), 1);
  EXPECT_TRUE(q.stop());
  EXPECT_EQ(q.workerCount(), 0);
  EXPECT_TRUE(q.setThreadManager(nullptr));
}

TEST(ThreadsJobQueue, ReleasedSlotsCanBeTakenAgain) {
  CountingQueue q;
  ASSERT_TRUE(q.start(1, 2));
  const int a = q.getFreeSlot();
  const int b = q.getFreeSlot();
  EXPECT_NE(a, b);
  q.releaseSlot(a);
  // b is still held, so a is the only one of the two slots that can be handed out.
  EXPECT_EQ(q.getFreeSlot(), a);
  q.releaseSlot(a);
  q.releaseSlot(b);
  EXPECT_TRUE(q.stop());
}

TEST(ThreadsJobQueue, BoundedQueueHandsItemsOverInOrder) {
  BoundedIntQueue queue(2);
  std::vector<int> got;
  std::thread consumer([&] {
    for (int i = 0; i < 50; i++) got.push_back(queue.pop());
  });
  for (int i = 0; i < 50; i++) queue.push(i);  // waits whenever two are queued
  // got has no lock, so it may be read only after the join.
  consumer.join();
  for (int i = 0; i < 50; i++) EXPECT_EQ(got[size_t(i)], i);
}

}  // namespace
