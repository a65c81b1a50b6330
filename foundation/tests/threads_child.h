// Runs one test of this binary in a fresh process, for behaviour fixed when the module
// loads or that would damage the calling process.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace threads_test {

// Runs the (disabled) test `name` with the parent's environment less the variables whose
// names start with one of dropPrefixes, plus extraVars ("NAME=value"). Returns what the
// child wrote to its standard output; a child that did not exit with 0 is a failure.
inline std::string runChildTest(const char* name, const std::vector<std::string>& extraVars = {},
                                const std::vector<std::string>& dropPrefixes = {}) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    bool drop = false;
    for (const auto& p : dropPrefixes) drop = drop || std::strncmp(*e, p.c_str(), p.size()) == 0;
    if (!drop) env.push_back(*e);
  }
  env.insert(env.end(), extraVars.begin(), extraVars.end());
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string exe = "/proc/self/exe";
  std::string filter = std::string("--gtest_filter=") + name;
  std::string disabled = "--gtest_also_run_disabled_tests";
  char* argv[] = {exe.data(), filter.data(), disabled.data(), nullptr};

  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  if (rc != 0) {
    ADD_FAILURE() << "posix_spawn failed: " << std::strerror(rc);
    return out;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  return out;
}

// The text after "@@report " in a child's output, or "" (and a failure) without one.
inline std::string childReport(const std::string& out) {
  size_t at = out.find("@@report ");
  if (at == std::string::npos) {
    ADD_FAILURE() << "no report from the child:\n" << out;
    return {};
  }
  size_t end = out.find('\n', at);
  return out.substr(at + 9, end == std::string::npos ? std::string::npos : end - at - 9);
}

}  // namespace threads_test
