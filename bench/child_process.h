// RunChild and TimedChild: one whole program run, timed from start to exit,
// with its peak memory, for the figures that compare processes (a cold
// report, the sqlite3 shell, an import).
//
// The program is started through tallyscope_launch (launch.cpp), a small
// process that forks, execs it and reaps it with wait4: the peak resident
// size it reports is the program's own, not that of the benchmark process,
// and the clock runs from the fork to the reap, which is what a user waits
// for at a shell prompt.
#ifndef TALLYSCOPE_BENCH_CHILD_PROCESS_H_
#define TALLYSCOPE_BENCH_CHILD_PROCESS_H_

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "com/status.h"

namespace bench {

struct ChildRun {
  double seconds = 0;        // wall clock, fork to reap
  int64_t peak_rss_bytes = 0;
  int exit_status = -1;      // -1: killed by a signal
};

struct ChildOptions {
  std::vector<std::string> argv;  // argv[0] is the program's path
  // Set in the child's environment, over what this process has.
  std::vector<std::pair<std::string, std::string>> environment;
  std::string stdout_file = "/dev/null";  // created or truncated
};

// Fails only when the program cannot be started or reaped; a program that
// fails is a ChildRun with its exit status.
com::Status RunChild(const ChildOptions& options, ChildRun* run);

// A benchmark of `child` run whole once per iteration, timed by RunChild's
// clock (the benchmark uses manual time), with the largest peak memory of
// its runs as the counter "peak_rss". `remove_first`, when not empty, is
// removed before each run, outside the time. A run that fails ends the
// benchmark with its error.
void TimedChild(benchmark::State& state, ChildOptions child, std::string remove_first);
// The same with `before` run before each run, outside the time (a
// repository emptied on a server, say); its failure ends the benchmark.
void TimedChildAfter(benchmark::State& state, ChildOptions child, std::function<com::Status()> before);

}  // namespace bench

#endif  // TALLYSCOPE_BENCH_CHILD_PROCESS_H_
