// tallyscope_launch: runs one program and reports its wall time and peak
// resident memory, for tallyscope_bench (child_process.h).
//
//   tallyscope_launch STDOUT_FILE PROGRAM [ARGUMENTS...]
//
// Prints "SECONDS PEAK_RSS_KIB EXIT_STATUS" (exit status -1: killed by a
// signal). It exists because Linux counts, in a program's peak memory, the
// memory of the process it was started from as it was at the exec: started
// straight from the benchmark, with every workload in memory, each program
// would seem to use as much as the benchmark does. Started from this small
// process, it is charged its own memory only.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: tallyscope_launch STDOUT_FILE PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  timespec start{}, end{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("tallyscope_launch: fork");
    return 1;
  }
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0 || ::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0) {
      std::perror("tallyscope_launch: redirecting");
      ::_exit(127);
    }
    ::execv(argv[2], argv + 2);
    std::perror("tallyscope_launch: exec");
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  pid_t reaped = 0;
  do {
    reaped = ::wait4(pid, &status, 0, &usage);
  } while (reaped < 0 && errno == EINTR);
  ::clock_gettime(CLOCK_MONOTONIC, &end);
  if (reaped != pid) {
    std::perror("tallyscope_launch: wait");
    return 1;
  }
  const double seconds = static_cast<double>(end.tv_sec - start.tv_sec) +
                         static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9;
  std::printf("%.9f %ld %d\n", seconds, usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return 0;
}
