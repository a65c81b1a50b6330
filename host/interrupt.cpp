// SIGINT and SIGTERM handlers of tkjxhost.
#include "host/interrupt.h"

#include <signal.h>

namespace tkjxhost {

namespace {

volatile sig_atomic_t received = 0;
struct sigaction previousInt, previousTerm;
bool installed = false;

// The first signal is only noted: the main thread ends the session at its next turn. A second
// one (of either kind) gets its default action, which ends the process at once.
void onSignal(int sig) {
  if (received) {
    signal(sig, SIG_DFL);
    raise(sig);
    return;
  }
  received = sig;
}

}  // namespace

void InstallInterruptHandlers() {
  if (installed) return;
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &previousInt);
  sigaction(SIGTERM, &action, &previousTerm);
  received = 0;
  installed = true;
}

void RemoveInterruptHandlers() {
  if (!installed) return;
  sigaction(SIGINT, &previousInt, nullptr);
  sigaction(SIGTERM, &previousTerm, nullptr);
  installed = false;
}

int InterruptSignal() { return received; }

}  // namespace tkjxhost
