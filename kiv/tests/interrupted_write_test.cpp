// A kiv that is ended while it writes a repository leaves no temporary file
// behind: at once when the signal can be caught, at the next write to the
// folder when it cannot (kill -9).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "kiv/tests/kiv_process.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;

class InterruptedWriteTest : public tests::KivProcessTest {
 protected:
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      if (name != "runtime") names.insert(name);
    }
    return names;
  }
  bool HasTemporary() const {
    for (const std::string& name : Entries()) {
      if (name.starts_with(".big.kiv.tmp-")) return true;
    }
    return false;
  }

  // Starts `kiv demo` writing a large repository, and answers once its
  // temporary file is there; -1 when it never was.
  pid_t StartLargeDemo() {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(dir_.c_str()) != 0) ::_exit(126);
      for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) ::signal(s, SIG_DFL);
      ::execl(KIV_BINARY, KIV_BINARY, "demo", "--repo", "big.kiv", "--records", "500000",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!HasTemporary()) {
      if (std::chrono::steady_clock::now() > deadline || ::waitpid(pid, nullptr, WNOHANG) == pid) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pid;
  }
};

TEST_F(InterruptedWriteTest, ACaughtSignalLeavesNothing) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    const pid_t kiv = StartLargeDemo();
    ASSERT_GT(kiv, 0) << "kiv demo never began writing";
    ASSERT_EQ(::kill(kiv, signal_number), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(kiv, &status, 0), kiv);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << signal_number;
    EXPECT_EQ(Entries(), std::set<std::string>{}) << signal_number;
  }
}

TEST_F(InterruptedWriteTest, AKilledWritersTemporaryGoesWithTheNextWrite) {
  const pid_t kiv = StartLargeDemo();
  ASSERT_GT(kiv, 0) << "kiv demo never began writing";
  ASSERT_EQ(::kill(kiv, SIGKILL), 0);
  ASSERT_EQ(::waitpid(kiv, nullptr, 0), kiv);
  ASSERT_TRUE(HasTemporary());
  const tests::Result small = Kiv({"demo", "--repo", "small.kiv"});
  ASSERT_EQ(small.status, 0) << small.err;
  EXPECT_FALSE(HasTemporary());
  // Its writers' lock goes with the next write of that repository.
  const tests::Result big = Kiv({"demo", "--repo", "big.kiv"});
  ASSERT_EQ(big.status, 0) << big.err;
  EXPECT_EQ(Entries(), (std::set<std::string>{"big.kiv", "big.kiv-shm", "big.kiv-wal", "err.txt",
                                              "out.txt", "small.kiv", "small.kiv-shm",
                                              "small.kiv-wal"}));
}

}  // namespace
}  // namespace kiv
