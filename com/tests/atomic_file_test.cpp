/*
 * Runs atomic file replacement against a real folder that is made anew for each test. Files are
 * written through com::WriteFileAtomically or a com::AtomicFile, and the tests then look at the
 * target's content and at the folder's listing, where a leftover temporary would show. Failures
 * are provoked with a missing folder, a file size limit and a refused replacement. The signal
 * tests fork a child that stops halfway through a write; a pipe tells the parent when the
 * temporary exists, so the signal arrives at a known point.
 */
#include "com/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name go into the folder name, so tests run in parallel
    // processes do not share a folder.
    dir_ = fs::temp_directory_path() /
           ("atomic-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that ended before TearDown may have left a folder of this name, and the tests count
    // entries, so it has to start empty.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Everything in the folder, so that a temporary left behind shows.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
    // directory_iterator gives entries in no fixed order; sorting makes the list comparable.
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dir_;
};

TEST_F(AtomicFileTest, ReplacesWholeAndKeepsTheReplacedFilesMode) {
  const std::string file = dir_ / "out.txt";
  ASSERT_TRUE(com::WriteFileAtomically(file, "first").ok());
  ::chmod(file.c_str(), 0600);
  // The mode was set to 0600 after the first write, so this one has to carry the mode over from
  // the file it replaces.
  ASSERT_TRUE(com::WriteFileAtomically(file, "second, longer").ok());
  EXPECT_EQ(Contents(file), "second, longer");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // st_mode also holds the file type; the mask leaves the permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Names(), std::vector<std::string>{"out.txt"});
}

TEST_F(AtomicFileTest, AnUncommittedFileLeavesTheTargetAndNoTemporary) {
  const std::string file = dir_ / "out.txt";
  ASSERT_TRUE(com::WriteFileAtomically(file, "kept").ok());
  {
    // Leaving this block destroys the writer without a commit, and that alone has to remove the
    // temporary.
    std::unique_ptr<com::AtomicFile> out;
    ASSERT_TRUE(com::AtomicFile::Begin(file, {}, &out).ok());
    ASSERT_TRUE(out->Write("never committed").ok());
    EXPECT_EQ(Names().size(), 2u) << "the temporary lies beside the target";
    EXPECT_NE(out->temporary_path(), file);
  }
  EXPECT_EQ(Contents(file), "kept");
  EXPECT_EQ(Names(), std::vector<std::string>{"out.txt"});
}

TEST_F(AtomicFileTest, RefusesAnExistingTargetWhenAskedNotToReplace) {
  const std::string file = dir_ / "out.txt";
  ASSERT_TRUE(com::WriteFileAtomically(file, "kept").ok());
  const com::Status s = com::WriteFileAtomically(file, "new", {.replace_existing = false});
  EXPECT_TRUE(s.Is(com::code::kInvalidArgument)) << s.message();
  EXPECT_EQ(Contents(file), "kept");
  EXPECT_EQ(Names(), std::vector<std::string>{"out.txt"});
}

TEST_F(AtomicFileTest, FailuresNameTheTargetNotTheTemporary) {
  // The folder `missing` is not created, so the temporary has no place to lie in.
  const std::string file = dir_ / "missing" / "out.txt";
  const com::Status s = com::WriteFileAtomically(file, "x");
  EXPECT_TRUE(s.Is(com::code::kIoError));
  // A position of 0 means that the detail starts with the target's path.
  EXPECT_EQ(s.detail().find(file), 0u) << s.message();
  EXPECT_EQ(s.detail().find(".tmp"), std::string_view::npos) << s.message();
}

TEST_F(AtomicFileTest, AWriteTheFileSystemRefusesFailsAndLeavesTheTarget) {
  const std::string file = dir_ / "out.txt";
  ASSERT_TRUE(com::WriteFileAtomically(file, "kept").ok());
  // A file size limit, as `ulimit -f` sets it, cuts the write short.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // The default action of SIGXFSZ ends the process. Ignored, the write fails with an error that
  // can come back as a Status.
  const auto previous = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit goes down; with the hard limit unchanged, the old value can be restored
  // without privileges.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // 65536 bytes do not fit under 4096. The status is checked after the limit and the signal action
  // are restored, since both hold for the whole process, the test framework's output included.
  const com::Status s = com::WriteFileAtomically(file, std::string(65536, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, previous);
  EXPECT_TRUE(s.Is(com::code::kIoError)) << s.message();
  EXPECT_EQ(s.detail().find(file), 0u) << s.message();
  EXPECT_EQ(Contents(file), "kept");
  EXPECT_EQ(Names(), std::vector<std::string>{"out.txt"});
}

// Starts a child process that begins writing `file`, writes part of it and
// waits, with the signals it may be sent at their default action, as in a
// program started from a shell.
pid_t WriterInChild(const std::string& file) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    // SIGQUIT dumps core by default; a limit of zero keeps a core file from being written.
    struct rlimit no_core {};
    ::setrlimit(RLIMIT_CORE, &no_core);
    for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) ::signal(s, SIG_DFL);
    std::unique_ptr<com::AtomicFile> out;
    // _exit skips the exit handlers and stdio buffers that the child inherited from the test
    // process.
    if (!com::AtomicFile::Begin(file, {}, &out).ok() || !out->Write("partial").ok()) ::_exit(3);
    const char byte = 1;
    // Sent after Write has succeeded, so a parent that reads the byte knows the temporary is
    // there.
    if (::write(ready[1], &byte, 1) != 1) ::_exit(3);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  // The parent has closed its own write end, so if the child gives up, read returns 0 at end of
  // file instead of blocking, and the result is -1.
  const bool started = pid > 0 && ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  return started ? pid : -1;
}

TEST_F(AtomicFileTest, AWriterEndedByASignalRemovesItsTemporaryAndStillEndsByIt) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    const pid_t writer = WriterInChild(dir_ / "out.txt");
    ASSERT_GT(writer, 0);
    EXPECT_EQ(Names().size(), 1u) << "the temporary, while the writer lives";
    ASSERT_EQ(::kill(writer, signal_number), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    // The writer must die by the signal and not merely exit, so that whoever waits for it sees the
    // true cause.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << signal_number;
    EXPECT_EQ(Names(), std::vector<std::string>{}) << signal_number;
  }
}

TEST_F(AtomicFileTest, AKilledWritersTemporaryIsRemovedByTheNextWriteThere) {
  const pid_t writer = WriterInChild(dir_ / "a.txt");
  ASSERT_GT(writer, 0);
  // SIGKILL cannot be caught, so the writer gets no chance to clean up.
  ASSERT_EQ(::kill(writer, SIGKILL), 0);
  ASSERT_EQ(::waitpid(writer, nullptr, 0), writer);
  ASSERT_EQ(Names().size(), 1u) << "kill -9 leaves the temporary";
  // A writer at work and a file that only looks like a temporary stay.
  std::unique_ptr<com::AtomicFile> live;
  ASSERT_TRUE(com::AtomicFile::Begin(dir_ / "b.txt", {}, &live).ok());
  const std::string live_name = std::filesystem::path(live->temporary_path()).filename();
  { std::ofstream(dir_ / ".notes.tmp-abc123") << "a user's own"; }
  ::chmod((dir_ / ".notes.tmp-abc123").c_str(), 0644);

  ASSERT_TRUE(com::WriteFileAtomically(dir_ / "c.txt", "next").ok());
  // The temporary of a.txt is gone, while that of b.txt, whose writer still lives, and the user's
  // file stay. The live name is made at run time, hence the sort.
  std::vector<std::string> expected = {".notes.tmp-abc123", "c.txt", live_name};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(), expected);
  live.reset();
  EXPECT_EQ(Names(), (std::vector<std::string>{".notes.tmp-abc123", "c.txt"}));
}

}  // namespace
