#include "kiv/cli/run_words.h"

#include <cmath>

#include "kiv/store/run_time.h"

namespace kiv::cli {

std::string RunWords(const store::Run& run) {
  std::string text = "run " + std::to_string(run.number) + " (" + store::FormatIsoTime(run.time);
  if (!run.label.empty()) text += ", " + run.label;
  return text + ")";
}

std::string PercentText(const std::optional<double>& rate) {
  if (!rate) return "-";
  if (*rate >= 1) return "100 %";
  // In tenths, rounded down; the small allowance keeps 0.975 (stored as
  // 0.97499999...) at 97.5.
  const int64_t tenths = static_cast<int64_t>(std::floor(*rate * 1000 + 1e-9));
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " %";
}

}  // namespace kiv::cli
