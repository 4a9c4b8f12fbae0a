/*
 * Runs a program through the launcher and turns the launcher's report into a ChildRun, then wraps
 * that in benchmark loops. RunChild builds the environment and arguments, spawns LAUNCH_BINARY
 * with its standard output on a pipe, reads the pipe to its end, reaps the launcher and parses its
 * line. TimedChild is TimedChildAfter with a file removal as the step before each run, and both
 * take their times from RunChild.
 */
#include "bench/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

extern char** environ;

namespace bench {

com::Status RunChild(const ChildOptions& options, ChildRun* run) {
  *run = {};
  if (options.argv.empty()) return com::Status::InvalidArgument("RunChild: no program");
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const std::size_t eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // These go in after the inherited entries, so an option replaces a variable of the same name
  // instead of adding a second entry.
  for (const auto& [name, value] : options.environment) env[name] = value;
  std::vector<std::string> env_entries;
  for (const auto& [name, value] : env) env_entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  // The pointers are taken in a loop of their own once env_entries is full: a later push_back
  // could move the strings and leave them dangling.
  for (std::string& e : env_entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {LAUNCH_BINARY, options.stdout_file};
  args.insert(args.end(), options.argv.begin(), options.argv.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int report[2];
  // Close-on-exec keeps both pipe ends out of the launcher; the copy that dup2 puts on its
  // standard output does not inherit the flag.
  if (::pipe2(report, O_CLOEXEC) != 0) return com::Status::IoError("pipe: " + std::string(std::strerror(errno)));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, report[1], STDOUT_FILENO);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(report[1]);
  // posix_spawn returns the error number itself, so errno is not consulted here.
  if (spawned != 0) {
    ::close(report[0]);
    return com::Status::Failed(std::string("cannot start ") + LAUNCH_BINARY + ": " +
                               std::strerror(spawned));
  }
  std::string line;
  char buffer[256];
  // End of file comes only when no write end is left open, which is why report[1] is closed in
  // this process first.
  for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    line.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(report[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  double seconds = 0;
  long peak_kib = 0;
  int exit_status = -1;
  // A report of "0.412 20480 0" gives 0.412 s, 20971520 bytes and exit status 0.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      std::sscanf(line.c_str(), "%lf %ld %d", &seconds, &peak_kib, &exit_status) != 3) {
    return com::Status::Failed("cannot run " + options.argv[0] + " through " + LAUNCH_BINARY);
  }
  run->seconds = seconds;
  run->peak_rss_bytes = static_cast<int64_t>(peak_kib) * 1024;  // Linux counts KiB
  run->exit_status = exit_status;
  return com::Status::Ok();
}

void TimedChild(benchmark::State& state, ChildOptions child, std::string remove_first) {
  TimedChildAfter(state, std::move(child), [remove_first] {
    // The result is ignored, so a file that does not exist yet is no error.
    if (!remove_first.empty()) ::unlink(remove_first.c_str());
    return com::Status::Ok();
  });
}

void TimedChildAfter(benchmark::State& state, ChildOptions child, std::function<com::Status()> before) {
  int64_t peak = 0;
  for (auto _ : state) {
    // Outside the time: the benchmarks of children count RunChild's clock.
    const com::Status ready = before();
    if (!ready.ok()) {
      state.SkipWithError(ready.message().c_str());
      break;
    }
    ChildRun run;
    const com::Status s = RunChild(child, &run);
    if (!s.ok() || run.exit_status != 0) {
      state.SkipWithError(s.ok() ? (child.argv[0] + " failed, exit status " +
                                    std::to_string(run.exit_status)).c_str()
                                 : s.message().c_str());
      break;
    }
    // Counts only under UseManualTime, which the registering code has to set.
    state.SetIterationTime(run.seconds);
    peak = std::max(peak, run.peak_rss_bytes);
  }
  state.counters["peak_rss"] = static_cast<double>(peak);
}

}  // namespace bench
