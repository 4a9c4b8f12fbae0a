// How the commands that publish a run (summary, check, html) name it and
// its figures in their sentences, each in one form everywhere.
#ifndef TALLYSCOPE_KIV_CLI_RUN_WORDS_H_
#define TALLYSCOPE_KIV_CLI_RUN_WORDS_H_

#include <cstdint>
#include <optional>
#include <string>

#include "kiv/store/history.h"

namespace kiv::cli {

// "run 42 (2024-05-04T10:00:00Z, build 412)", the label as it is (the
// caller escapes for where it goes); "run 42 (2024-05-04T10:00:00Z)"
// without one.
std::string RunWords(const store::Run& run);

// A pass rate (0 to 1) as a percentage with one decimal, rounded down so
// that a rate short of a bound never reads as the bound: "97.5 %",
// "100 %" only when every test that ran passed. "-" for none.
std::string PercentText(const std::optional<double>& rate);

}  // namespace kiv::cli

#endif  // TALLYSCOPE_KIV_CLI_RUN_WORDS_H_
