/*
 * Keeps measurements by figure name and repository size, and turns them into a text table with
 * derived values and target checks. Print first builds a list of rows, each with functions that
 * compute its value, growth and verdict from the stored figures, then evaluates the rows at each
 * size. The table is buffered while misses are collected, so that the run's description can go out
 * before it and the missed targets after it. A figure that was not measured travels as an empty
 * optional: it prints as a dash and neither meets nor misses a target.
 */
#include "bench/results_table.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <ostream>
#include <sstream>

namespace bench {
namespace {

using Value = std::optional<double>;

constexpr int64_t kSmall = 1'000'000;   // growth is from here
constexpr int64_t kLarge = 10'000'000;  // to here

// Shortens exact powers of ten only: 1000000 divides down to 1 in six steps and becomes 10^6,
// while 2000000 stops at 2 and is printed in full. The exponent test keeps 1 itself from turning
// into 10^0.
std::string SizeLabel(int64_t tests) {
  int exponent = 0;
  int64_t rest = tests;
  while (rest >= 10 && rest % 10 == 0) {
    rest /= 10;
    ++exponent;
  }
  if (rest == 1 && exponent > 0) return "10^" + std::to_string(exponent);
  return std::to_string(tests);
}

std::string Format(Value v, int decimals) {
  if (!v) return "-";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, *v);
  return buffer;
}

std::string Grouped(int64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the number of digits from there to the end is a multiple of
    // three: in 1234567 that is at i = 1 and i = 4, giving 1,234,567. Without i > 0, 123456 would
    // start with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// One line of the table, described by functions so that the print loop treats measured and derived
// rows alike. check judges the value at a single size and check_growth the growth between two;
// target is only the text shown beside them.
struct Row {
  std::string label;
  std::string unit;
  int decimals = 1;
  std::function<Value(const SizeInfo&)> value;
  // Total time of the figure at a size, for its growth; none: no growth.
  std::function<Value(const SizeInfo&)> total;
  std::string target;
  // Whether the value at a size meets the target; none: not checked there.
  std::function<std::optional<bool>(const SizeInfo&, double)> check;
  bool check_growth = false;
};

}  // namespace

void ResultsTable::Add(const std::string& figure, int64_t tests, Measurement m) {
  // Replaces an earlier measurement of the same figure and size, so the last one added counts.
  figures_[{figure, tests}] = m;
}

std::optional<Measurement> ResultsTable::Get(const std::string& figure, int64_t tests) const {
  auto it = figures_.find({figure, tests});
  if (it == figures_.end()) return std::nullopt;
  return it->second;
}

bool ResultsTable::Print(std::ostream& out, const RunInfo& info) const {
  // This and the next builders return functions that look their figure up when a row is printed.
  // They keep the name as a bare pointer, so it must outlive the rows, as the constants in the
  // header do.
  const auto seconds = [this](const char* figure) {
    return [this, figure](const SizeInfo& s) -> Value {
      const auto m = Get(figure, s.tests);
      return m ? Value(m->seconds) : std::nullopt;
    };
  };
  const auto per_record_ns = [this](const char* figure) {
    return [this, figure](const SizeInfo& s) -> Value {
      const auto m = Get(figure, s.tests);
      if (!m || s.records == 0) return std::nullopt;
      // For example, 0.5 seconds over 10,000,000 records is 50 ns per record.
      return m->seconds * 1e9 / static_cast<double>(s.records);
    };
  };
  const auto ms = [this](const char* figure) {
    return [this, figure](const SizeInfo& s) -> Value {
      const auto m = Get(figure, s.tests);
      return m ? Value(m->seconds * 1e3) : std::nullopt;
    };
  };
  // A scale of 1 gives a factor and 100 a percentage: 0.02 s against 0.8 s with scale 100 is 2.5.
  // A divisor of zero or less gives no value, so the row shows a dash, not infinity.
  const auto ratio = [this](const char* a, const char* b, double scale) {
    return [this, a, b, scale](const SizeInfo& s) -> Value {
      const auto x = Get(a, s.tests);
      const auto y = Get(b, s.tests);
      if (!x || !y || y->seconds <= 0) return std::nullopt;
      return scale * x->seconds / y->seconds;
    };
  };
  const auto rss = [this](const SizeInfo& s) -> Value {
    const auto m = Get(kReportCold, s.tests);
    if (!m || !m->peak_rss_bytes) return std::nullopt;
    return *m->peak_rss_bytes;
  };
  // Limits a check to the listed sizes; at others it returns nullopt, which the print loop takes
  // as not checked. The sizes are copied into a vector because the array behind an
  // initializer_list is gone once the call is over, and the check runs later.
  const auto at = [](std::initializer_list<int64_t> sizes, std::function<bool(double)> ok) {
    std::vector<int64_t> where(sizes);
    return [where, ok](const SizeInfo& s, double v) -> std::optional<bool> {
      for (int64_t w : where) {
        if (w == s.tests) return ok(v);
      }
      return std::nullopt;
    };
  };

  std::vector<Row> rows;
  rows.push_back({"floor: array loop, code lookup + count", "ns/rec", 1, per_record_ns(kFloor),
                  seconds(kFloor), "", nullptr, false});
  rows.push_back({"  the same into the table's variant cells", "ns/rec", 1, per_record_ns(kFloorCells),
                  seconds(kFloorCells), "", nullptr, false});
  rows.push_back({"walk, in-memory test host", "ns/rec", 1, per_record_ns(kWalkMemory),
                  seconds(kWalkMemory), "", nullptr, false});
  rows.push_back({"  to floor", "x", 2, ratio(kWalkMemory, kFloor, 1), nullptr, "", nullptr, false});
  rows.push_back({"walk, SQLite host, repository open", "ns/rec", 1, per_record_ns(kWalkSqlite),
                  seconds(kWalkSqlite), "10x: <= 11x", nullptr, true});
  // The same per-record protocol built lean, outside the tree, takes 3.2
  // times the floor; the target leaves a little room above that.
  rows.push_back({"  to floor", "x", 2, ratio(kWalkSqlite, kFloor, 1), nullptr,
                  "<= 3.5 at 10^6, 10^7",
                  at({kSmall, kLarge}, [](double v) { return v <= 3.5; }), false});
  rows.push_back({"walk, minimal host (for comparison)", "ns/rec", 1, per_record_ns(kWalkMinimal),
                  seconds(kWalkMinimal), "", nullptr, false});
  rows.push_back({"  to floor", "x", 2, ratio(kWalkMinimal, kFloor, 1), nullptr, "", nullptr, false});
  rows.push_back({"open + load + walk, in process", "ms", 2, ms(kOpenWalk), seconds(kOpenWalk),
                  "", nullptr, false});
  rows.push_back({"report warm: cmdUpdate_click", "ms", 2, ms(kReportWarm), seconds(kReportWarm),
                  "10x: <= 11x", nullptr, true});
  rows.push_back({"  to query", "%", 2, ratio(kReportWarm, kQuery, 100), nullptr, "< 5 at 10^6",
                  at({kSmall}, [](double v) { return v < 5.0; }), false});
  rows.push_back({"report cold: kiv report, to PNG", "ms", 1, ms(kReportCold), seconds(kReportCold),
                  "10x: <= 11x", nullptr, true});
  rows.push_back({"query: sqlite3 shell, same file", "ms", 1, ms(kQuery), seconds(kQuery), "", nullptr,
                  false});
  rows.push_back({"  cold report to query", "x", 2, ratio(kReportCold, kQuery, 1), nullptr,
                  "<= 0.5 at 10^6, 10^7",
                  at({kSmall, kLarge}, [](double v) { return v <= 0.5; }), false});
  rows.push_back({"report cold over PostgreSQL, to PNG", "ms", 1, ms(kReportColdServer),
                  seconds(kReportColdServer), "10x: <= 11x", nullptr, true});
  rows.push_back({"query: psql, same server", "ms", 1, ms(kQueryServer), seconds(kQueryServer), "",
                  nullptr, false});
  rows.push_back({"  cold report to query", "x", 2, ratio(kReportColdServer, kQueryServer, 1), nullptr,
                  "<= 0.5 at 10^6, 10^7",
                  at({kSmall, kLarge}, [](double v) { return v <= 0.5; }), false});
  // The memory rows capture rss by reference, which holds because the rows do not outlive this
  // call. A megabyte is 10^6 bytes here.
  rows.push_back({"peak memory, cold report", "MB", 1,
                  [&](const SizeInfo& s) -> Value {
                    const Value v = rss(s);
                    return v ? Value(*v / 1e6) : std::nullopt;
                  },
                  nullptr, "", nullptr, false});
  // Divides the peak by all test records in the repository, where the next row divides it by those
  // below the group. The same peak thus gives a larger figure there whenever the group holds only
  // part of the records.
  rows.push_back({"  per record in the repository", "B/rec", 1,
                  [&](const SizeInfo& s) -> Value {
                    const Value v = rss(s);
                    return v && s.tests > 0 ? Value(*v / static_cast<double>(s.tests)) : std::nullopt;
                  },
                  nullptr, "<= 64 at 10^7", at({kLarge}, [](double v) { return v <= 64.0; }), false});
  rows.push_back({"  per record counted", "B/rec", 1,
                  [&](const SizeInfo& s) -> Value {
                    const Value v = rss(s);
                    return v && s.records > 0 ? Value(*v / static_cast<double>(s.records))
                                              : std::nullopt;
                  },
                  nullptr, "", nullptr, false});

  // Growth needs both exact sizes in the run; if either is absent, the growth column and its
  // checks are left out. The pointers refer to elements of info.sizes, which stays unchanged
  // during the call.
  const SizeInfo* small = nullptr;
  const SizeInfo* large = nullptr;
  for (const SizeInfo& s : info.sizes) {
    if (s.tests == kSmall) small = &s;
    if (s.tests == kLarge) large = &s;
  }
  const bool growth = small && large;
  // Growth in time is judged against growth in records counted, not in repository size. With
  // 120,000 records at the small size and 1,260,000 at the large one this is 10.5, and a time may
  // grow by up to 1.1 times that, 11.55.
  const double record_growth =
      growth && small->records > 0 ? static_cast<double>(large->records) / small->records : 0;

  constexpr int kLabel = 40, kUnit = 7, kCell = 10, kTarget = 22;
  std::ostringstream table;
  // Aligns to the right. Text as wide as the column or wider is written in full after one space,
  // so columns may shift but do not run together.
  const auto cell = [&](const std::string& text, int width) {
    table << std::string(text.size() < static_cast<std::size_t>(width) ? width - text.size() : 1, ' ')
          << text;
  };
  const auto left = [&](const std::string& text, int width) {
    table << text << std::string(text.size() < static_cast<std::size_t>(width) ? width - text.size() : 1, ' ');
  };

  left("test records in the repository", kLabel);
  left("", kUnit);
  for (const SizeInfo& s : info.sizes) cell(SizeLabel(s.tests), kCell);
  if (growth) cell("10^6->10^7", kCell + 2);
  table << "  target\n";
  left("test records counted (below the group)", kLabel);
  left("", kUnit);
  for (const SizeInfo& s : info.sizes) cell(Grouped(s.records), kCell);
  if (growth) cell(Format(record_growth, 2) + "x", kCell + 2);
  table << "\n";

  bool all_met = true;
  std::vector<std::string> misses;
  for (const Row& row : rows) {
    left(row.label, kLabel);
    left(row.unit, kUnit);
    std::string marks;
    for (const SizeInfo& s : info.sizes) {
      const Value v = row.value(s);
      std::string text = Format(v, row.decimals);
      if (v && row.check) {
        // The condition holds when the check applies at this size, and the inner test reads its
        // verdict. The check gets the unrounded value, so 3.504 misses a limit of 3.5 although it
        // prints as 3.50.
        if (const std::optional<bool> ok = row.check(s, *v)) {
          if (!*ok) {
            text += "!";
            all_met = false;
            misses.push_back(row.label + " at " + SizeLabel(s.tests) + ": " +
                             Format(v, row.decimals) + " " + row.unit + " (target " + row.target + ")");
          }
        }
      }
      cell(text, kCell);
    }
    if (growth) {
      std::string text;
      if (row.total) {
        const Value a = row.total(*small);
        const Value b = row.total(*large);
        // A total of zero at the small size would make the quotient meaningless, so such a row
        // shows no growth and is not judged on it.
        if (a && b && *a > 0) {
          const double g = *b / *a;
          text = Format(g, 2) + "x";
          // Ten times the records at most eleven times the time, for the
          // records this run's sizes count.
          if (row.check_growth && g > 1.1 * record_growth) {
            text += "!";
            all_met = false;
            misses.push_back(row.label + ": grows " + Format(g, 2) + "x for " +
                             Format(record_growth, 2) + "x the records (target <= 1.1 per 1)");
          }
        }
      }
      // Written even when empty, as for ratios, so that the target column stays aligned.
      cell(text, kCell + 2);
    }
    if (!row.target.empty()) table << "  " << row.target;
    table << "\n";
  }
  (void)kTarget;

  out << "Tallyscope benchmarks on " << info.machine << "\n"
      << "seed " << info.seed << ", " << info.repetitions << " repetitions interleaved at random, "
      << info.statistic << " of each; every figure counts the test records below the group \""
      << info.group << "\" (the first top-level group)\n\n"
      << table.str() << "\n";
  if (misses.empty()) {
    out << "every target checked is met\n";
  } else {
    out << "targets missed (marked !):\n";
    for (const std::string& m : misses) out << "  " << m << "\n";
  }
  if (!info.command.empty()) out << "command: " << info.command << "\n";
  // Also true when no target could be checked, as in a run without the sizes that the targets
  // name.
  return all_met;
}

}  // namespace bench
