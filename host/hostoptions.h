// The command line of tkjxhost: the scene file and what to do with it.
#pragma once

#include <string>

namespace tkjxhost {

struct HostOptions {
  std::string scene;           // the scene description (JSON)
  std::string output;          // the final image (.png or .exr); empty: none
  std::string edits;           // an edit script run while the session renders; empty: the scene's own
  int randomEdits = 0;         // a seeded random edit script of this many edits instead (0: none)
  unsigned seed = 1;           // the random script's seed
  double editSeconds = 3.0;    // the random script's edits are spread over this time
  std::string saveEdits;       // where the random script is written (to run it again); empty: nowhere
  bool sessionImages = false;  // every session's image too, numbered before the extension
  std::string pluginDir;       // where tkrender2013.dlr and teskjx2013.dlr are; empty: beside the program
  std::string corePluginDir;   // the renderer core's plugin libraries; empty: teskplugins of the build
  int passes = 0;              // the renderer's paths-per-pixel limit; 0 leaves the scene's value
  double seconds = 20.0;       // wall-clock limit of each session
  int sessions = 1;            // sessions run one after the other in the one process
  bool quiet = false;          // no progress bar on the terminal
  bool verbose = false;        // the host's own counts at the end
};

// Reads argv into options. false with a message (and the usage) for a bad command line;
// help is set for -h / --help.
bool ParseHostOptions(int argc, char** argv, HostOptions& options, std::string* error, bool* help);
const char* HostUsage();

}  // namespace tkjxhost
