// Ending a run from outside: the first SIGINT (Ctrl-C) or SIGTERM asks the run to end as the
// user's stop would, keeping the image so far; a second one ends the process at once.
#pragma once

namespace tkjxhost {

// Installs the handlers for the run (the previous ones come back with RemoveInterruptHandlers).
void InstallInterruptHandlers();
void RemoveInterruptHandlers();
// The signal that asked the run to end, 0 while none did.
int InterruptSignal();
// The exit code of a run ended by signal: 128 plus its number, as the shell reports it.
inline int InterruptExitCode(int signal) { return 128 + signal; }

}  // namespace tkjxhost
