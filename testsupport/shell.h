// Outside programs run from tests and benchmarks: a command's exit code and output, quoting
// for the shell, whether a tool is installed, and a module's exported symbols as binutils
// reads them.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct CommandResult {
  int exitCode = -1;   // -1 when the command could not be started or did not exit by itself
  std::string output;  // its standard output; a command that wants its errors too adds 2>&1
};

// Runs command with /bin/sh and collects what it writes to its standard output.
CommandResult runCommand(const std::string& command);
// The standard output of command without its trailing newlines, whatever its exit code.
std::string commandOutput(const std::string& command);
// text in single quotes for /bin/sh, its own single quotes kept.
std::string shellQuote(const std::string& text);
// Whether a program of that name is found on the search path.
bool haveTool(const std::string& name);
// One symbol as nm lists it: its name and its type letter ('T', 'U', ...).
struct NmSymbol {
  std::string name;
  char type;
};
// The symbols nm lists for path with options ("-D --defined-only", "--undefined-only", ...);
// an archive's members run together. False when nm could not run or failed.
bool listSymbols(const std::string& options, const std::string& path, std::vector<NmSymbol>* symbols);

}  // namespace testsupport
