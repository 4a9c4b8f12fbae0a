// A kiv that is ended while it writes a repository leaves no temporary file
// behind: at once when the signal can be caught, at the next write to the
// folder when it cannot (kill -9); and a repository written in place is
// left as it was or as the write made it.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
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

// A kiv import killed outright while it writes a run into a repository
// that keeps runs leaves the repository as it was or as the import made
// it, never between: `kiv info` reads it, its runs are those before or
// after, and the next import goes on from there.
TEST_F(InterruptedWriteTest, AKilledImportLeavesTheRepositoryOldOrNew) {
  constexpr int kCases = 40000;
  {
    std::ofstream xml(dir_ / "run.xml");
    xml << "<testsuite name=\"s\">";
    for (int k = 0; k < kCases; ++k) {
      xml << "<testcase classname=\"c" << k / 100 << "\" name=\"t" << k << "\" time=\"0.0" << k % 10 << "\">";
      if (k % 7 == 0) xml << "<failure message=\"no " << k % 13 << "\" type=\"E\">trace " << k % 5 << "</failure>";
      xml << "</testcase>";
    }
    xml << "</testsuite>";
  }
  ASSERT_EQ(Kiv({"import", "run.xml", "--repo", "r.kiv"}).status, 0);
  ASSERT_EQ(Kiv({"import", "run.xml", "--repo", "r.kiv"}).status, 0);
  const auto runs = [&] {
    const tests::Result r = Kiv({"runs", "r.kiv", "--csv", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    return std::count(r.out.begin(), r.out.end(), '\n') - 1;
  };
  const auto wal_bytes = [&] {
    std::error_code ignored;
    const auto size = fs::file_size(dir_ / "r.kiv-wal", ignored);
    return ignored ? 0 : static_cast<int64_t>(size);
  };
  int64_t expected = runs();
  ASSERT_EQ(expected, 2);
  int killed_while_writing = 0;
  for (int attempt = 0; attempt < 6 && killed_while_writing < 2; ++attempt) {
    const int64_t log_before = wal_bytes();
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(dir_.c_str()) != 0) ::_exit(126);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::execl(KIV_BINARY, KIV_BINARY, "import", "run.xml", "--repo", "r.kiv", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Killed once the run's pages reach the log, before its commit.
    bool writing = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
      if (wal_bytes() > log_before) {
        writing = true;
        break;
      }
      if (::waitpid(pid, nullptr, WNOHANG) == pid) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    const tests::Result info = Kiv({"info", "r.kiv"});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_THAT(info.out, ::testing::HasSubstr("test records:         " + std::to_string(kCases)));
    const int64_t now = runs();
    EXPECT_TRUE(now == expected || now == expected + 1) << now << " runs after " << expected;
    if (writing && now == expected) ++killed_while_writing;
    expected = now;
  }
  EXPECT_GT(killed_while_writing, 0) << "no kill came while a run was being written";
  const tests::Result next = Kiv({"import", "run.xml", "--repo", "r.kiv"});
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(runs(), expected + 1);
}

}  // namespace
}  // namespace kiv
