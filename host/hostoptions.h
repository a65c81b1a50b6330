// The command line of tkjxhost: the scene file and what to do with it, read through one table
// of options that also writes the usage text.
#pragma once

#include <string>
#include <vector>

#include "host/hostactions.h"

namespace tkjxhost {

struct HostOptions {
  std::string scene;           // the scene description (JSON)
  std::string output;          // the final image (.png or .exr); empty: the scene's, else a default name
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
  int width = 0, height = 0;   // the render size; 0 leaves the scene's
  bool frameGiven = false;     // render at frame (else the scene's time)
  int frame = 0;
  std::string camera;      // the camera node to look through; empty: the scene's first camera
  int threads = 0;         // render threads; 0 leaves the renderer's choice
  double saveEvery = 0.0;  // seconds between images written while rendering; 0: only at the end
  std::string stereo;      // a stereo mode (host/stereooption.h); empty: mono
  bool quiet = false;      // no progress bar on the terminal
  bool overlays = false;   // the renderer's message log and statistics drawn into the image
  bool verbose = false;    // the host's own counts at the end
  ActionOptions actions;   // the plug-ins' actions to list or run, and a server list

  // Production and export modes: frames rendered through the production calls, one image
  // each (--production, --frames A-B), or the scene written as a tkscene file (--tkscene).
  bool production = false;
  int firstFrame = 0, lastFrame = 0;
  std::string tkscene;
  std::string exrLayout;  // how .exr outputs are laid out (host/imagefile.h); empty: single-part
};

// What the command line asks for besides a run.
enum class HostAction { kRun, kHelp, kVersion, kClasses };

// Reads argv into options. false with a message (and the usage) for a bad command line.
bool ParseHostOptions(int argc, char** argv, HostOptions& options, std::string* error, HostAction* action);
// The usage text: every option with its argument, what it does and its default.
std::string HostUsage();
const char* HostVersion();

}  // namespace tkjxhost
