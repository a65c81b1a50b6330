// A parallel loop over the item indices 0..count-1 on the thread manager.
#pragma once

#include <atomic>

#include "foundation/threadmanager.h"

namespace TUtils {

// Every thread of a run takes the next index from one shared counter until the items run
// out or the job is aborted; items are handed out one at a time in increasing order, and
// an abort stops every thread after its current item.
class MultiThreadedFor : public MultiThreaded {
 public:
  int threadProc(int* abortFlag, int* progress, int threadIndex, int numThreads) override;
  // Processes one item; abortFlag is the job's (read it with readAbort).
  virtual void processItem(int item, int* abortFlag, int threadIndex, int numThreads) = 0;

  // Runs the loop over count items on numThreads threads (0: the default count) and
  // returns 0, or the abort value. A loop may be run again once a run has ended.
  int run(ThreadManager* manager, int count, int numThreads, ProgressCallback* callback, int reportProgress);

 protected:
  ~MultiThreadedFor() = default;

  std::atomic<int> nextItem{0};
  int itemCount = 0;
};

}  // namespace TUtils
