// The MAXScript side of an engine notice: a user's global function is told when the image is
// complete.
#pragma once

// Runs "if teskJxImageComplete!=undefined then teskJxImageComplete <reason>;" on the calling
// thread, inside a script evaluation context; every failure of the script is swallowed.
void notifyImageComplete(int reason);
