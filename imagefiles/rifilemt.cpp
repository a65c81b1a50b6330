// RIFileMT: parallel compression of a region's channels and the reader on the job queue.
#include "imagefiles/rifilemt.h"

#include <algorithm>
#include <new>

#include "foundation/threadcount.h"
#include "imagefiles/chunkruns.h"
#include "imagefiles/rifilecallback.h"
#include "output/regiondata.h"

using TUtils::ChunkedArray;
using TUtils::CriticalSectionLock;
using TUtils::ErrorCode;
using TUtils::RegionChannel;

namespace {

// PStream counts bytes in 32 bits while the length of a chunk run has 64, so longer runs go
// through in pieces of at most 1 GiB: 2.5 GiB become pieces of 1, 1 and 0.5 GiB.
constexpr uint64_t kMaxStreamRun = 0x40000000;

}  // namespace

RIFileMT::RIFileMT(TUtils::ThreadManager* manager, int numThreads) {
  if (!manager) {
    manager = TUtils::newDefaultThreadManager();
    ownsThreadManager_ = manager != nullptr;
  }
  threadManager_ = manager;
  numThreads_ = numThreads < 1 ? TUtils::getNumThreads() : numThreads;
  if (!threadManager_) numThreads_ = 1;  // nothing to run workers on
  // With one thread there is no job manager, and ReadFile then falls back to RIFile's walk.
  if (numThreads_ != 1) {
    jobManager_ = std::make_unique<RIFileJobManager>(this);
    jobManager_->setThreadManager(threadManager_);
  }
}

RIFileMT::~RIFileMT() {
  // The job manager was given the thread manager's pointer, so it goes first.
  jobManager_.reset();
  if (ownsThreadManager_) TUtils::deleteDefaultThreadManager(threadManager_);
}

// ---- Writing ------------------------------------------------------------------------------

ErrorCode RIFileMT::WTRegionMT(TUtils::TkRegionData* region, int unused, int p6, int p7) {
  if (numThreads_ < 2 || !header_.compressed()) return WTRegion(region, unused, p6, p7);
  if (!region) return ErrorCode("RIFileMT::WTRegionMT", -1, "No region data.");
  // processItem receives only an item and a thread index, so whatever the items share is kept in
  // members; the region must stay alive until the run is over.
  region_ = region;
  p6_ = p6;
  p7_ = p7;
  region->getRegion(regionRect_);
  // One compression buffer per thread lets the workers deflate without a lock. The buffers are
  // kept for later regions.
  if (int(threadBuffers_.size()) != numThreads_) {
    threadBuffers_.clear();
    threadBuffers_.resize(size_t(numThreads_));
    for (CompressedMemoryBuffer& b : threadBuffers_) b.create();
  }
  // The item index is the channel index: every channel with a channel-info record, also
  // one without a buffer (which then writes no tag).
  channels_.clear();
  // Channels that do not belong in the file leave no gap in the numbering: if channels 0 and 2 of
  // the region are file channels and 1 is not, channel 2 is written with index 1.
  for (int i = 0; i < region->channelCount(); i++)
    if (isFileChannel(region->getChannel(i)->flags)) channels_.push_back(region->getChannel(i));
  sharedError_.clear();
  writeFailed_.store(false);
  // When writeFailed_ is set a worker did run and may have put tags into the file, so the serial
  // writer must not start over; the error is then reported below.
  if (run(threadManager_, int(channels_.size()), numThreads_, nullptr, 0) == -1 && !writeFailed_.load())
    return WTRegion(region, unused, p6, p7);  // no worker could be started: nothing was written
  if (sharedError_.error()) {
    Close();
    return ErrorCode(sharedError_, "RIFileMT::WTRegionMT", -1, "Error writing channel buffer.");
  }
  return {};
}

// Runs on a worker for one channel. After the first failure, channels not yet begun are passed
// over while those in progress finish; the error reaches WTRegionMT through sharedError_.
void RIFileMT::processItem(int item, int* /*abortFlag*/, int threadIndex, int /*numThreads*/) {
  if (writeFailed_.load()) return;
  const RegionChannel* ch = channels_[size_t(item)];
  if (!ch || !ch->buffer) return;
  ErrorCode e = WTChanMT(threadIndex, ch->buffer, 0, item, ch->name, ch->alias, ch->type, regionRect_[0],
                         regionRect_[1], regionRect_[4], regionRect_[5], p6_, p7_);
  if (!e.error()) return;
  CriticalSectionLock hold(&fileLock_);
  if (!sharedError_.error()) sharedError_ = std::move(e);
  writeFailed_.store(true);
}

ErrorCode RIFileMT::WTChanMT(int t, const ChunkedArray* buffer, int unused, int index, const char* name, int alias,
                             int type, int x0, int y0, int width, int height, int p6, int p7) {
  if (!header_.compressed()) {
    CriticalSectionLock hold(&fileLock_);
    return WTChan(buffer, unused, index, name, alias, type, x0, y0, width, height, p6, p7);
  }
  const char* source = "RIFileMT::WTChanMT";
  CompressedMemoryBuffer* scratch = nullptr;
  // The work sits in a lambda so that every early return still passes the closing of the scratch
  // stream and the recording of lastError_ below.
  ErrorCode r = [&]() -> ErrorCode {
    if (!buffer || buffer->chunkCount() == 0) return ErrorCode(source, -1, "No buffer channel.");
    const uint32_t id = channelTagForType(type);
    if (!id) return ErrorCode(source, -1, "Unknown channel type: Id: %d", type);
    if (!stream_) return ErrorCode(source, -1, "No file stream");
    if (t < 0 || t >= int(threadBuffers_.size()))
      return ErrorCode(source, -1, "No compression buffer for thread %d.", t);
    // The casts make a negative size huge, so that it meets the capacity check instead of passing
    // as small: -1 x 1 counts as 4294967295 elements. The product of two 32-bit values always fits
    // in 64 bits.
    const uint64_t count = uint64_t(uint32_t(width)) * uint32_t(height);
    if (count > uint64_t(buffer->capacity()) || buffer->elementSize() != channelTagElementSize(id))
      return ErrorCode(source, -1, "The buffer holds fewer elements than %u x %u.", uint32_t(width), uint32_t(height));

    scratch = &threadBuffers_[size_t(t)];
    PStream* raw = scratch->getCompressedStream();  // the uncompressed face
    int code = raw->open();
    if (code == 0)
      code = forEachChunkRun(*buffer, int(count), [&](const unsigned char* run, uint64_t length) -> int {
        for (uint64_t done = 0; done < length;) {
          const uint32_t piece = uint32_t(std::min(length - done, kMaxStreamRun));
          uint32_t written = 0;
          if (int c = raw->write(run + done, piece, &written)) return c;
          if (written != piece) return -1;
          done += piece;
        }
        return 0;
      });
    // The uncompressed face is closed before the size is taken, because zlib holds back output
    // until its stream is finished.
    if (code == 0) code = raw->close();
    if (code) return ErrorCode(source, code, "Error writing data into compressed memory stream (%i)", code);
    PStream* packed = scratch->getRawStream();  // the zlib stream itself
    packed->open();
    const int64_t size = packed->size();
    // A tag's 32-bit size includes its 40-byte header, so the payload may have at most 4294967255
    // bytes. A negative size turns huge in the cast and is refused as well.
    if (uint64_t(size) > 0xFFFFFFFFull - kTagHeaderSize)
      return ErrorCode(source, -1, "Channel data too large for one tag (%lld bytes).", (long long)size);

    // Compression is done by now; only the file needs the lock. It is held over header and payload
    // together, or another thread's tag could land between the two.
    CriticalSectionLock hold(&fileLock_);
    ErrorCode header = WriteTagHeader(id, uint32_t(size), uint32_t(type), uint32_t(x0), uint32_t(y0), uint32_t(width),
                                      uint32_t(height), uint32_t(p6), uint32_t(p7), uint32_t(index));
    if (header.error()) return ErrorCode(header, source, -1, "Error writing tag header.");
    int64_t written = 0;
    if (scratch->writeTo(stream_, size, &written) != 0 || written != size)
      return ErrorCode(source, -1, "Error writing data buffer (%i)", -1);
    return {};
  }();
  // scratch is still null if a check failed before a buffer was chosen. Otherwise the stream is
  // closed on success and failure alike, ready for this thread's next channel.
  if (scratch) scratch->getRawStream()->close();
  // The lock taken inside the lambda ended with it; it is taken anew because all workers share
  // lastError_.
  CriticalSectionLock hold(&fileLock_);
  lastError_ = r.getErrorCode();
  return r;
}

// ---- Reading ------------------------------------------------------------------------------

// A job never lets an exception into the worker loop, which would then never end.
void RIFileMT::RIFileJobManager::processJob(int /*threadIndex*/, int slot, uint64_t /*data*/) {
  int code;
  try {
    code = file_->processReadJob(slot);
  } catch (const TUtils::ExceptionMsg&) {
    code = kReadError;
  } catch (const std::bad_alloc&) {
    code = kReadError;
  }
  if (code) file_->recordReadError(code);
}

void RIFileMT::recordReadError(int code) {
  // Only the first code is kept. The atomic flag lets ReadFile's loop notice the failure without
  // taking the lock.
  CriticalSectionLock hold(&fileLock_);
  if (readError_ == 0) readError_ = code;
  readFailed_.store(true);
}

int RIFileMT::processReadJob(int slot) {
  ReadJob& job = readJobs_[slot];
  // For compressed tiles acceptTag is asked here, on the worker, so the callback must answer it
  // for several tiles at once and in no fixed order.
  const uint32_t accept = readCallback_->acceptTag(job.tag);
  if (accept == 0) return kReadMTWalkEnded;
  if (accept == kSkipTag) return 0;
  ChannelTagGeometry g;
  const uint64_t packedBytes = uint64_t(job.buffer.getRawStream()->size());
  // The tag's declared element bytes are held against the most its packed bytes could inflate to,
  // so a tiny payload cannot ask for a huge buffer.
  if (!channelTagGeometry(job.tag, &g) || g.bytes > packedBytes * kMaxInflateRatio) return kReadMTFewerElements;
  ChunkedArray elements(g.elementSize, ChunkedArray::kDefaultChunkBytes);
  if (!elements.resize(g.count, g.elementSize, ChunkedArray::kDefaultChunkBytes, g.width)) return kReadMTFewerElements;
  PStream* raw = job.buffer.getCompressedStream();  // inflates
  if (raw->open() != 0) return kReadMTInflateFailed;
  int result = forEachChunkRun(elements, g.count, [&](unsigned char* run, uint64_t length) -> int {
    for (uint64_t done = 0; done < length;) {
      const uint32_t piece = uint32_t(std::min(length - done, kMaxStreamRun));
      uint32_t got = 0;
      if (raw->read(run + done, piece, &got) != 0) return kReadMTInflateFailed;
      // A read that succeeds but comes short means the stream ended before the elements did.
      if (got != piece) return kReadMTFewerElements;
      done += piece;
    }
    return 0;
  });
  if (result == 0) {
    // The stream must end with the elements.
    unsigned char extra;
    uint32_t got = 0;
    // One more byte is asked for: if it comes the stream is too long, and if the read fails its
    // tail is damaged.
    if (raw->read(&extra, 1, &got) != 0 || got != 0) result = kReadMTInflateFailed;
  }
  raw->close();
  if (result) return result;
  const TagHeader& t = job.tag;
  return readCallback_->onChannelData(&elements, g.count, int(t.p8), int(t.p2), int(t.p3), int(t.p4), int(t.p5),
                                      int(t.p6), int(t.p7))
             ? 0
             : kReadMTChannelDataRefused;
}

int RIFileMT::ReadFile(RIFileCallback* callback) {
  if (numThreads_ == 1 || !jobManager_) return RIFile::ReadFile(callback);
  // Two kinds of failure end the walk below: one of this thread, kept in result, and one of a job,
  // seen through readFailed_ before the next tag is read.
  if (!stream_ || stream_->openCount() == 0) return kReadMTNoStream;
  jobManager_->start(numThreads_, numThreads_ + 1);
  if (jobManager_->workerCount() == 0) {  // no worker could be started
    jobManager_->stop();
    return RIFile::ReadFile(callback);
  }
  // There is one ReadJob per slot of the queue. The jobs and their buffers are kept between files
  // while the capacity stays the same.
  if (jobManager_->capacity() != readJobCount_) {
    readJobCount_ = jobManager_->capacity();
    readJobs_.reset(new ReadJob[size_t(readJobCount_)]);
    for (int i = 0; i < readJobCount_; i++) readJobs_[i].buffer.create();
  }
  readError_ = 0;
  readFailed_.store(false);

  // From here on a failure goes into result instead of being returned, so that every path reaches
  // the wait and stop at the end.
  int result = 0;
  int streamCode = 0;
  switch (readHeader(&streamCode)) {
    case 1: result = kReadMTHeaderFailed; break;
    case 2: result = kReadMTBadMagic; break;
    default: break;
  }
  readCallback_ = callback;
  const bool parallel = header_.compressed();
  const int64_t fileSize = stream_->size();
  int64_t position = kTkimgHeaderSize;
  bool jobsOutstanding = false;
  while (result == 0 && !readFailed_.load()) {
    TagHeader tag;
    uint32_t got = 0;
    const int status = stream_->read(&tag, sizeof tag, &got);
    if (status != 0 || got != sizeof tag) {
      // A read that succeeds with no bytes is the regular end of the file and leaves result at 0.
      if (status != 0)
        result = status;
      else if (got != 0)
        result = kReadMTCutTagHeader;
      break;
    }
    if (tag.size < uint32_t(kTagHeaderSize)) {
      result = kReadMTDamagedTag;
      break;
    }
    const int64_t payloadStart = position + kTagHeaderSize;
    // position already names the next tag while this one is handled. A tag of size 140 at 1000 has
    // its payload at 1040, 100 bytes long, and the next tag at 1140.
    position += tag.size;
    if (parallel && isChannelDataTag(tag.id)) {
      const int slot = jobManager_->getFreeSlot();
      ReadJob& job = readJobs_[slot];
      job.buffer.getRawStream()->open();
      int64_t loaded = 0;
      const int64_t payload = int64_t(tag.size) - kTagHeaderSize;
      const int code = job.buffer.readFrom(stream_, payload, &loaded);
      // A tile cut off by the end of the file shows here as a short load. Its slot was never
      // submitted, so it has to be given back by hand.
      if (code != 0 || loaded != payload) {
        jobManager_->releaseSlot(slot);
        result = code != 0 ? code : -1;
        break;
      }
      job.tag = tag;
      jobManager_->submit(nullptr, slot, uint64_t(reinterpret_cast<uintptr_t>(this)));
      jobsOutstanding = true;
      // No seek is needed: the full payload was loaded, which leaves the stream at the next tag.
      continue;
    }
    // Other tags wait for the tiles before them, which keeps the file's order for the callback and
    // lets a failed tile end the walk before a later tag is offered. The flag spares the wait
    // between tags that follow no tile.
    if (jobsOutstanding) {
      jobManager_->wait(nullptr);
      jobsOutstanding = false;
      if (readFailed_.load()) break;
    }
    try {
      result = readTag(tag, callback, fileSize - payloadStart);
    } catch (const TUtils::ExceptionMsg&) {
      result = kReadError;
    } catch (const std::bad_alloc&) {
      result = kReadError;
    }
    if (result == 0 && position > fileSize) result = kReadMTDamagedTag;
    // A tag may have been skipped or read in part, so the stream is placed explicitly.
    if (result == 0 && stream_->seek(position) != 0) result = kReadSeekFailed;
  }
  // Jobs may still be running after an error, and they use readCallback_ and the slots; the
  // callback is cleared only once they are done.
  jobManager_->wait(nullptr);
  jobManager_->stop();
  readCallback_ = nullptr;
  CriticalSectionLock hold(&fileLock_);
  // A job's code wins over the loop's own: if a tile recorded -102 and the loop then met a cut tag
  // header, -109, the answer is -102.
  return readError_ != 0 ? readError_ : result;
}
