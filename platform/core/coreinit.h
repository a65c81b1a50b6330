// Start and end of the renderer core library in the process: counted, so that nested users
// share one start; the core's process-wide state lives between the first start and the
// last end.
#pragma once

namespace TUtils {

// Answers 0. flags and reserved are kept for the caller; reserved may be null.
int teskInit(int flags, void* reserved);
// Ends one start; the last end clears the process-wide state. Answers 0, or -1 when the
// core was not started.
int teskDone();
// Starts not yet ended.
int teskInitCount();

}  // namespace TUtils
