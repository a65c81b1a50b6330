// The plug-ins' actions and render servers from the command line: the listed action table,
// pause and resume from an edit script and from --action with the image updates counted, and
// a server list handed to distributed rendering.
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/tests/hosttest.h"

namespace {

using hosttest::dataFile;
using hosttest::HostRun;
using hosttest::runHost;
using hosttest::tempPath;

// The image updates a line of the host's output reports, for each line that holds marker.
std::vector<int> updatesAt(const std::string& output, const std::string& marker) {
  std::vector<int> out;
  const std::regex count(R"(\((\d+) image updates\))");
  size_t at = 0;
  while ((at = output.find(marker, at)) != std::string::npos) {
    const size_t end = output.find('\n', at);
    const std::string line = output.substr(at, end - at);
    std::smatch m;
    if (std::regex_search(line, m, count)) out.push_back(std::stoi(m[1]));
    at = end;
  }
  return out;
}

// Where the runs write their image: a temporary file, gone after the test.
std::string image() { return tempPath("actions.png"); }

int finalUpdates(const std::string& output) {
  std::smatch m;
  return std::regex_search(output, m, std::regex(R"(Session 1: (\d+) image update)")) ? std::stoi(m[1]) : -1;
}

TEST(HostActions, TheActionTableIsListedWithoutAScene) {
  HostRun r = runHost({"--list-actions"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Action table 0x16090901 \"teskjx action table\": 4 action(s)\n"
                          "  0 \"Pause\" (menu \"Pause\", teskjx quad menu items)\n"
                          "  1 \"Reinitialize\" (menu \"Reinitialize\", teskjx quad menu items)\n"
                          "  3 \"View Navigation\" (menu \"View Navigation\", teskjx quad menu items)\n"
                          "  2 \"Real Zoom\" (menu \"Real Zoom\", teskjx quad menu items)\n"),
            std::string::npos)
      << r.output;
}

TEST(HostActions, PauseFromAnEditScriptStopsImageUpdatesUntilResume) {
  const std::string edits = tempPath("pause_edits.json");
  // The image never counts as complete (no noise threshold), so the engine refines until the
  // end; Real Zoom changes nothing the engine sees: its two runs count the updates while paused.
  std::ofstream(edits) << R"({"edits": [{"at": 0, "op": "set", "renderer": "production", "params": {"aa_threshold": 0}},
                                      {"at": 0.8, "op": "action", "name": "Pause"},
                                      {"at": 1.8, "op": "action", "name": "Real Zoom"},
                                      {"at": 2.8, "op": "action", "name": "Real Zoom"},
                                      {"at": 3.3, "op": "action", "name": "Resume"}]})";
  HostRun r = runHost(
      {dataFile("litbox.json"), "-o", image(), "--edits", edits, "--passes", "1000000", "--time", "5", "--quiet"});
  std::remove(edits.c_str());
  std::remove(image().c_str());
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::vector<int> counts = updatesAt(r.output, "[host] edit ");
  ASSERT_EQ(counts.size(), 5u) << r.output;
  EXPECT_GT(counts[1], 0) << "the engine delivered before the pause\n" << r.output;
  // A pass under way at the pause may still deliver within the next second; then nothing.
  EXPECT_EQ(counts[2], counts[3]) << r.output;
  EXPECT_EQ(counts[3], counts[4]) << r.output;
  EXPECT_GT(finalUpdates(r.output), counts[4]) << "resumed\n" << r.output;
}

TEST(HostActions, ActionsRunFromTheCommandLineAtTheirTimes) {
  HostRun r = runHost({dataFile("litbox.json"), "-o", image(), "--passes", "1000000", "--time", "4", "--quiet",
                       "--action", "Pause@0.5", "--action", "reinitialize@1", "--action", "No Such Action@1.2",
                       "--action", "Resume@1.5", "--action", "Reinitialize@2"});
  std::remove(image().c_str());
  ASSERT_EQ(r.exitCode, 0) << r.output;
  for (const char* line :
       {"[host] action \"Pause\" at ", "[host] action \"reinitialize\" at ", "[host] action \"No Such Action\" at ",
        "[host] action \"Resume\" at ", "[host] action \"Reinitialize\" at "})
    EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
  // Reinitialize is disabled while paused.
  EXPECT_EQ(std::regex_search(r.output, std::regex(R"(action "reinitialize" at [0-9.]+ s: disabled)")), true)
      << r.output;
  EXPECT_EQ(std::regex_search(r.output, std::regex(R"(action "No Such Action" at [0-9.]+ s: no such action)")), true)
      << r.output;
  EXPECT_EQ(std::regex_search(r.output, std::regex(R"(action "Reinitialize" at [0-9.]+ s: done)")), true) << r.output;
}

TEST(HostActions, BadActionAndServerOptionsGetAClearMessage) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  };
  const Case cases[] = {
      {{dataFile("litbox.json"), "--action"}, 2, "--action needs NAME[@SECONDS]"},
      {{dataFile("litbox.json"), "--action", ""}, 2, "--action needs an action's name"},
      {{dataFile("litbox.json"), "--action", "Pause@-1"}, 2, "--action needs a time between 0 and 86400 seconds"},
      {{dataFile("litbox.json"), "--servers"}, 2, "--servers needs FILE"},
      {{dataFile("litbox.json"), "--servers", "/nonexistent/teskjx_dr.cfg", "--time", "1"},
       1,
       "cannot read the server list \"/nonexistent/teskjx_dr.cfg\""},
  };
  for (const Case& c : cases) {
    HostRun r = runHost(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << "expected \"" << c.message << "\" in:\n" << r.output;
  }
}

TEST(HostActions, AServerListIsHandedToDistributedRendering) {
  const std::string list = tempPath("servers.cfg");
  std::ofstream(list) << "127.0.0.1 1 20206,20210\n10.0.0.1 0 20300\nno.such.host.invalid 1 20206\n"
                         "autostart_local_slave 0\nrender_region_warning 1\n";
  HostRun r = runHost({dataFile("litbox.json"), "-o", image(), "--servers", list, "--time", "1", "--quiet"});
  std::remove(list.c_str());
  std::remove(image().c_str());
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Render servers: " + list), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Distributed rendering: 1 render server(s) with 2 port(s) from teskjx_dr.cfg."),
            std::string::npos)
      << r.output;
}

}  // namespace
