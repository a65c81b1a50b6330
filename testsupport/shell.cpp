// Outside programs run from tests and benchmarks.
#include "testsupport/shell.h"

#include <sys/wait.h>

#include <cstdio>
#include <iterator>
#include <sstream>

namespace testsupport {

// Runs shell command lines through popen and builds everything else on that one call: runCommand
// reads the pipe to its end before pclose collects the exit status, and the tool check and the
// symbol listing pass it quoted arguments and read its exit code.
CommandResult runCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) result.output.append(buf, n);
  const int status = pclose(pipe);
  // The wait status packs more than the exit code: on Linux exit 3 arrives as 768 and is unpacked
  // to 3.
  result.exitCode = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string commandOutput(const std::string& command) {
  std::string out = runCommand(command).output;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string shellQuote(const std::string& text) {
  std::string quoted = "'";
  // A quote closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool haveTool(const std::string& name) {
  return runCommand("command -v " + shellQuote(name) + " >/dev/null 2>&1").exitCode == 0;
}

bool listSymbols(const std::string& options, const std::string& path, std::vector<NmSymbol>* symbols) {
  symbols->clear();
  const CommandResult nm = runCommand("nm " + options + " " + shellQuote(path) + " 2>/dev/null");
  std::istringstream lines(nm.output);
  for (std::string line; std::getline(lines, line);) {
    // "address type name", or "type name" for an undefined symbol; archive member names and
    // empty lines have fewer fields.
    std::istringstream in(line);
    std::vector<std::string> f{std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
    if (f.size() < 2 || f.size() > 3) continue;
    // Counted from the end, so both "0010 T main" and "U puts" yield their letter.
    const std::string& type = f[f.size() - 2];
    if (type.size() == 1) symbols->push_back({f.back(), type[0]});
  }
  return nm.exitCode == 0;
}

}  // namespace testsupport
