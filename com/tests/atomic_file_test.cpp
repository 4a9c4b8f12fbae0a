#include "com/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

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
    dir_ = fs::temp_directory_path() /
           ("atomic-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Everything in the folder, so that a temporary left behind shows.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dir_;
};

TEST_F(AtomicFileTest, ReplacesWholeAndKeepsTheReplacedFilesMode) {
  const std::string file = dir_ / "out.txt";
  ASSERT_TRUE(com::WriteFileAtomically(file, "first").ok());
  ::chmod(file.c_str(), 0600);
  ASSERT_TRUE(com::WriteFileAtomically(file, "second, longer").ok());
  EXPECT_EQ(Contents(file), "second, longer");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Names(), std::vector<std::string>{"out.txt"});
}

TEST_F(AtomicFileTest, AnUncommittedFileLeavesTheTargetAndNoTemporary) {
  const std::string file = dir_ / "out.txt";
  ASSERT_TRUE(com::WriteFileAtomically(file, "kept").ok());
  {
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
  const std::string file = dir_ / "missing" / "out.txt";
  const com::Status s = com::WriteFileAtomically(file, "x");
  EXPECT_TRUE(s.Is(com::code::kIoError));
  EXPECT_EQ(s.detail().find(file), 0u) << s.message();
  EXPECT_EQ(s.detail().find(".tmp"), std::string_view::npos) << s.message();
}

TEST_F(AtomicFileTest, AWriteTheFileSystemRefusesFailsAndLeavesTheTarget) {
  const std::string file = dir_ / "out.txt";
  ASSERT_TRUE(com::WriteFileAtomically(file, "kept").ok());
  // A file size limit, as `ulimit -f` sets it, cuts the write short.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto previous = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const com::Status s = com::WriteFileAtomically(file, std::string(65536, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, previous);
  EXPECT_TRUE(s.Is(com::code::kIoError)) << s.message();
  EXPECT_EQ(s.detail().find(file), 0u) << s.message();
  EXPECT_EQ(Contents(file), "kept");
  EXPECT_EQ(Names(), std::vector<std::string>{"out.txt"});
}

}  // namespace
