// Reading a JSON input file as the commands do: limits and what a failure
// names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "kiv/cli/command.h"

namespace kiv {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Gives a test its own temporary folder, writes small input files into it and passes their paths
// to cli::ReadJsonFile, first with byte limits around a file's exact size, then over a table of
// inputs that fail. The checks read the status code and the wording of detail(). TearDown removes
// the folder and what was written there.
class JsonInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kiv-json-input-XXXXXX").string();
    // mkdtemp replaces the six X in place, so dir_ can be taken from the pattern only after this
    // call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return (dir_ / name).string();
  }
  fs::path dir_;
};

TEST_F(JsonInputTest, InputBeyondTheLimitIsRefusedNamingTheLimit) {
  // A good document, then blanks: the parser reads them all to see the end.
  const std::string file = Write("long.json", "[1, 2]" + std::string(200, ' '));
  nlohmann::json value;
  // The file holds 6 + 200 = 206 bytes: a limit of 206 still admits it, 205 does not.
  EXPECT_TRUE(cli::ReadJsonFile(file, &value, 206).ok());
  EXPECT_EQ(value, nlohmann::json({1, 2}));
  const com::Status s = cli::ReadJsonFile(file, &value, 205);
  EXPECT_TRUE(s.Is(com::code::kInvalidArgument)) << s.message();
  EXPECT_THAT(std::string(s.detail()),
              HasSubstr("long.json: larger than 205 bytes, the most a JSON input may hold"));
  EXPECT_EQ(cli::kMaxJsonInputBytes, std::size_t{256} << 20);
}

TEST_F(JsonInputTest, FailuresNameTheFile) {
  nlohmann::json value;
  // Write runs while the table is built, so the files exist before the loop. The NUL text needs
  // its length of 7, or it would end after "[1,"; its NUL at index 3 is reported as byte 4,
  // counted from 1.
  const struct {
    std::string path;
    int32_t code;
    std::string says;
  } cases[] = {
      {(dir_ / "missing.json").string(), com::code::kFileNotFound, "missing.json: no such file"},
      {dir_.string(), com::code::kInvalidArgument, ": a folder, not a JSON file"},
      {Write("bad.json", "{\"a\": tru}"), com::code::kInvalidData, "bad.json: not JSON: "},
      {Write("nul.json", std::string("[1,\0 2]", 7)), com::code::kInvalidData,
       "nul.json: not JSON: a NUL byte at byte 4"},
      {Write("big.json", "{\"a\": [1, 1E+999]}"), com::code::kInvalidData,
       "big.json: a[1]: number out of range: 1E+999"},
  };
  for (const auto& c : cases) {
    const com::Status s = cli::ReadJsonFile(c.path, &value);
    EXPECT_EQ(s.code(), c.code) << c.path << ": " << s.message();
    EXPECT_THAT(std::string(s.detail()), HasSubstr(c.says));
  }
}

}  // namespace
}  // namespace kiv
