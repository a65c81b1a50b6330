// The parallel loop's thread procedure.
#include "foundation/parallelfor.h"

namespace TUtils {

int MultiThreadedFor::threadProc(int* abortFlag, int* progress, int threadIndex, int numThreads) {
  for (;;) {
    if (int abort = readAbort(abortFlag)) return abort;
    // Each thread passes the end once, so the counter wraps only past INT_MAX items
    // less the thread count: a negative index counts as the end.
    const int i = nextItem.fetch_add(1);
    if (i >= itemCount || i < 0) return readAbort(abortFlag);
    processItem(i, abortFlag, threadIndex, numThreads);
    addProgress(progress, 1);
  }
}

int MultiThreadedFor::run(ThreadManager* manager, int count, int numThreads, ProgressCallback* callback,
                          int reportProgress) {
  itemCount = count;
  nextItem.exchange(0);
  return manager->run(numThreads, this, callback, reportProgress);
}

}  // namespace TUtils
