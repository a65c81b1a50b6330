// The host's node numbering, restarted for a new empty scene.
#pragma once

// With no node alive, the next node made gets handle 1 again, as in a new empty scene; false
// (and the numbering goes on) while any node lives.
bool RestartNodeHandles();
