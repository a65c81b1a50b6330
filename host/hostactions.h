// The plug-ins' actions and render servers on the command line: --list-actions prints the
// action tables the plug-ins registered, --action NAME[@SECONDS] runs an action by its button
// or menu text at a time of the session (as a user picks it in a menu; edit scripts run them
// with "action" edits too), and --servers FILE gives distributed rendering a server list.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace tkjxhost {

class Console;

struct ScheduledAction {
  std::string name;
  double seconds = 0.0;  // from the start of the session
  bool done = false;
};

struct ActionOptions {
  bool list = false;
  std::vector<ScheduledAction> actions;
  std::string servers;  // a server list file, empty: none
};

// Reads the value of --action, NAME or NAME@SECONDS; a message when it is not one, else empty.
std::string ParseScheduledAction(const char* value, ScheduledAction& out);

// Prints every action table registered with the host: its id and name, then each action's id,
// button and menu text, and whether it is disabled or checked.
void PrintActions(FILE* out);
// Runs an action by its button or menu text; what happened, in words.
std::string RunNamedAction(const std::string& name);
// Runs the actions due at seconds, each reported with the image updates so far; how many ran.
int RunDueActions(std::vector<ScheduledAction>& actions, double seconds, int imageUpdates, Console& console);

// The host's plug-in configuration folder for the run: a new temporary folder holding the
// server list as "teskjx_dr.cfg", removed with its contents when the object goes.
class ServerListFolder {
 public:
  ServerListFolder() = default;
  ~ServerListFolder();
  ServerListFolder(const ServerListFolder&) = delete;
  ServerListFolder& operator=(const ServerListFolder&) = delete;
  // Copies file there and makes the folder the host's plug-in configuration folder.
  bool Install(const std::string& file, std::string* error);

 private:
  std::string folder_;
};

}  // namespace tkjxhost
