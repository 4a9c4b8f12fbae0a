// A library opened at its first use: what a forwarder answers with the
// library there and without it, and how a missing library, or one without a
// function the program calls, is named.
#include "com/on_demand_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

extern "C" {
// Declared here as a library's header would declare them: one that libz
// has, one that no library has.
const char* zlibVersion(void);
int tallyscope_no_such_function(int value);
int tallyscope_in_no_such_library(int value);
}

namespace {

com::OnDemandLibrary& Zlib() {
  static com::OnDemandLibrary library("libz.so.1");
  return library;
}
// libz again, asked for a function it lacks besides one it has.
com::OnDemandLibrary& ZlibLacking() {
  static com::OnDemandLibrary library("libz.so.1");
  return library;
}
com::OnDemandLibrary& Missing() {
  static com::OnDemandLibrary library("libtallyscope-no-such-library.so.7");
  return library;
}

}  // namespace

COM_ON_DEMAND(Zlib(), const char*, zlibVersion, (void), ())
COM_ON_DEMAND(ZlibLacking(), int, tallyscope_no_such_function, (int value), (value))
COM_ON_DEMAND(Missing(), int, tallyscope_in_no_such_library, (int value), (value))

namespace {

using ::testing::HasSubstr;

TEST(OnDemandLibraryTest, AForwarderCallsTheLibrarysOwnFunction) {
  std::string why = "untouched";
  EXPECT_TRUE(Zlib().Open(&why));
  EXPECT_EQ(why, "untouched");
  const char* version = zlibVersion();
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version[0], '1') << version;
  EXPECT_NE(Zlib().Find("zlibVersion"), nullptr);
}

TEST(OnDemandLibraryTest, WhatCannotBeHadAnswersZeroAndAMissingLibraryIsNamed) {
  // A library without a function a forwarder calls is not opened at all:
  // no other forwarder of it answers for it either.
  std::string lacking;
  EXPECT_FALSE(ZlibLacking().Open(&lacking));
  EXPECT_THAT(lacking,
              HasSubstr("the library libz.so.1 cannot be used: it has no tallyscope_no_such_function"));
  EXPECT_EQ(ZlibLacking().Find("zlibVersion"), nullptr);
  EXPECT_EQ(tallyscope_no_such_function(5), 0);

  std::string why;
  EXPECT_FALSE(Missing().Open(&why));
  EXPECT_THAT(why, HasSubstr("the library libtallyscope-no-such-library.so.7 cannot be loaded: "));
  // Asked again, it answers as the first time, without trying anew.
  std::string again;
  EXPECT_FALSE(Missing().Open(&again));
  EXPECT_EQ(again, why);
  EXPECT_EQ(Missing().Find("anything"), nullptr);
  EXPECT_EQ(tallyscope_in_no_such_library(5), 0);
}

}  // namespace
