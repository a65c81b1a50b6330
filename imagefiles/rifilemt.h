// RIFileMT: the tkimg file with a region writer that compresses the channels of a region on
// the thread manager's workers, and a reader that inflates channel tiles on a bounded job
// queue while the calling thread reads ahead.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "foundation/compressedstream.h"
#include "foundation/locks.h"
#include "foundation/parallelfor.h"
#include "imagefiles/jobqueue.h"
#include "imagefiles/rifile.h"

namespace TUtils {
struct RegionChannel;
}

// Results of the multi-threaded reader beyond those of RIFile::ReadFile (with one thread,
// or for a file whose channel payloads are not compressed, those apply).
enum TkimgReadMTCode : int {
  kReadMTWalkEnded = -101,      // acceptTag answered 0 on a channel tile
  kReadMTInflateFailed = -102,  // a payload that is damaged or holds more than its elements
  kReadMTFewerElements = -103,  // a payload that holds fewer elements than p4 x p5
  kReadMTChannelDataRefused = -105,
  kReadMTNoStream = -106,
  kReadMTHeaderFailed = -107,
  kReadMTBadMagic = -108,
  kReadMTCutTagHeader = -109,  // the file ends inside a tag header
  kReadMTDamagedTag = -110,    // a tag size below 40, or a tag that ends past the end of the file
};

class RIFileMT : public RIFile, public TUtils::MultiThreadedFor {
 public:
  // The job queue of the reader: a job is the inflation of one channel tile.
  class RIFileJobManager : public JobQueue {
   public:
    explicit RIFileJobManager(RIFileMT* file) : file_(file) {}
    void processJob(int threadIndex, int slot, uint64_t data) override;

   private:
    RIFileMT* file_;
  };

  // manager null: an owned default manager. numThreads below 1: the default thread count.
  RIFileMT(TUtils::ThreadManager* manager, int numThreads);
  ~RIFileMT() override;

  // With one thread, RIFile's walk; otherwise channel tiles are inflated on the workers,
  // and every other tag is handled on this thread after the tiles before it.
  int ReadFile(RIFileCallback* callback) override;

  // The channels of the region compressed in parallel; with fewer than two threads, or an
  // uncompressed file, WTRegion. The first failure closes the file.
  TUtils::ErrorCode WTRegionMT(TUtils::TkRegionData* region, int unused, int p6, int p7);
  // WTChan for worker thread t: compressed into the thread's buffer, then written under the
  // file's lock.
  TUtils::ErrorCode WTChanMT(int t, const TUtils::ChunkedArray* buffer, int unused, int index, const char* name,
                             int alias, int type, int x0, int y0, int width, int height, int p6, int p7);

  int threadCount() const { return numThreads_; }
  TUtils::ThreadManager* threadManager() const { return threadManager_; }

 protected:
  void processItem(int item, int* abortFlag, int threadIndex, int numThreads) override;

 private:
  // One slot's job: the tag header and the compressed payload.
  struct ReadJob {
    TagHeader tag{};
    CompressedMemoryBuffer buffer;
  };

  int processReadJob(int slot);
  void recordReadError(int code);

  TUtils::ThreadManager* threadManager_ = nullptr;
  bool ownsThreadManager_ = false;
  std::unique_ptr<RIFileJobManager> jobManager_;
  std::unique_ptr<ReadJob[]> readJobs_;
  int readJobCount_ = 0;
  int numThreads_ = 1;
  RIFileCallback* readCallback_ = nullptr;
  int readError_ = 0;  // the first failing job's code, under fileLock_
  std::atomic<bool> readFailed_{false};

  TUtils::TkRegionData* region_ = nullptr;
  int regionRect_[6] = {};
  int p6_ = 0;
  int p7_ = 0;
  std::vector<CompressedMemoryBuffer> threadBuffers_;
  std::vector<const TUtils::RegionChannel*> channels_;
  TUtils::ErrorCode sharedError_;  // the first worker's failure, under fileLock_
  std::atomic<bool> writeFailed_{false};
  TUtils::CriticalSection fileLock_;
};
