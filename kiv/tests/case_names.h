// Names for the cases of a parameterised suite, as ctest and --gtest_filter
// show them: "Statuses/XmlCaseTest.Reads/3_name_t_status_notrun" rather than
// a dump of the case's bytes. A case is named by its number, which keeps
// names apart, and the first words of what it is about (its fixture, its
// input, the message it expects).
//
//   INSTANTIATE_TEST_SUITE_P(Refused, RefusedCsvTest, ::testing::Values(...),
//                            tests::CaseNamer([](const RefusedCsv& c) { return c.message; }));
#ifndef TALLYSCOPE_KIV_TESTS_CASE_NAMES_H_
#define TALLYSCOPE_KIV_TESTS_CASE_NAMES_H_

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace kiv::tests {

// "<index>_<words>": the letters and digits of `about`, a run of anything
// else between them as one "_", cut after about forty characters at a word's
// end. The tags every JUnit XML case repeats say nothing and are left out.
inline std::string CaseName(std::size_t index, std::string_view about) {
  std::string name = std::to_string(index);
  std::string word;
  const auto end_word = [&] {
    if (!word.empty() && word != "testsuite" && word != "testsuites" && word != "testcase" &&
        name.size() < 40) {
      name += "_" + word;
    }
    word.clear();
  };
  for (char c : about) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      word.push_back(c);
    } else {
      end_word();
    }
  }
  end_word();
  return name;
}

// A name generator for INSTANTIATE_TEST_SUITE_P: CaseName of what `about`
// says each case is about.
template <class About>
auto CaseNamer(About about) {
  return [about](const auto& info) { return CaseName(info.index, about(info.param)); };
}

}  // namespace kiv::tests

#endif  // TALLYSCOPE_KIV_TESTS_CASE_NAMES_H_
