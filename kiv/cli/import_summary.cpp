/*
 * Turns the outcome of an import into lines for a person or into one JSON object for scripts. Both
 * forms walk the summary's inputs by index and use that index to find in the Inputs what kind of
 * file the name gave, so the two arguments have to come from the same import. A run number of 0
 * means that no run was recorded. The text leaves out parts that do not apply, while the JSON
 * keeps its keys and writes null. The lists of texts that the reports draw are gathered here as
 * well.
 */
#include "kiv/cli/import_summary.h"

#include <nlohmann/json.hpp>

#include "graphdata/code_texts.h"
#include "kiv/cli/command.h"
#include "kiv/cli/terminal_text.h"
#include "kiv/store/run_time.h"

namespace kiv::cli {
namespace {

// N is deduced from the array itself, so a code table that gains an entry is copied whole with no
// count to keep in step.
template <std::size_t N>
std::vector<std::u16string> Texts(const std::u16string_view (&list)[N]) {
  return std::vector<std::u16string>(std::begin(list), std::end(list));
}

// Used by both forms, so the JSON says "standard input" too, not "-".
std::string Shown(const std::string& name) { return name == "-" ? "standard input" : name; }

// What the name's files hold: JUnit XML (cases) or CSV (records).
bool HoldsCsv(const import::Inputs& inputs, std::size_t named) {
  // The files of all names lie in one list, each with the index of the name it came from. The
  // first file found decides for the whole name; a name without files gives false and so reads as
  // JUnit XML.
  for (const import::Input& input : inputs.files) {
    if (static_cast<std::size_t>(input.named) == named) return input.kind == import::InputKind::kCsv;
  }
  return false;
}

}  // namespace

const import::ListedTexts& ReportListedTexts() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const import::ListedTexts listed{Texts(graphdata::kTestStatusTexts),
                                          Texts(graphdata::kMaintStatusTexts),
                                          Texts(graphdata::kMaintTypeTexts)};
  return listed;
}

std::string SummaryText(const import::ImportSummary& summary, const import::Inputs& inputs) {
  std::string out;
  for (std::size_t n = 0; n < summary.inputs.size(); ++n) {
    const import::InputSummary& in = summary.inputs[n];
    std::string line = ForTerminal(Shown(in.name));
    if (in.files > 1) line += " (" + Counted(in.files, "file") + ")";
    line += ": ";
    std::vector<std::string> parts;
    // A name that held nothing still gets its count of 0, so that its line is not empty; one with
    // maintenance records alone is described by those.
    if (in.cases > 0 || in.maintenance_records == 0) {
      std::string cases = Counted(in.cases, HoldsCsv(inputs, n) ? "test record" : "test case");
      if (in.cases > 0) {
        cases += ": " + std::to_string(in.passed) + " passed, " + std::to_string(in.failed) +
                 " failed, " + Counted(in.errors, "error") + ", " + std::to_string(in.not_run) +
                 " not run";
        if (in.other > 0) cases += ", " + std::to_string(in.other) + " of other statuses";
      }
      parts.push_back(cases);
    }
    if (in.maintenance_records > 0) parts.push_back(Counted(in.maintenance_records, "maintenance record"));
    for (std::size_t p = 0; p < parts.size(); ++p) line += (p ? "; " : "") + parts[p];
    // Without a run there is no comparison with a history to tell of, and a name that gave no
    // tests would only show three zeros.
    if (summary.run > 0 && in.tests_new + in.tests_changed + in.tests_unchanged > 0) {
      line += "; tests: " + std::to_string(in.tests_new) + " new, " + std::to_string(in.tests_changed) +
              " changed, " + std::to_string(in.tests_unchanged) + " unchanged";
    }
    out += line + "\n";
    for (const import::Warning& w : in.warnings) {
      out += "  warning: " + MessageForTerminal(w.first);
      // The count includes the warning just printed: 5 of a kind read as "(and 4 more of the
      // kind)".
      if (w.count > 1) out += " (and " + std::to_string(w.count - 1) + " more of the kind)";
      out += "\n";
    }
  }
  return out;
}

std::string SummaryJson(const import::ImportSummary& summary, const import::Inputs& inputs,
                        const std::string& repository, const std::string& label) {
  using Json = nlohmann::ordered_json;
  // An ordered_json keeps keys as inserted, so the order of the assignments below is the order in
  // the output.
  Json out;
  out["repository"] = repository;
  if (summary.run > 0) {
    // A braced list of pairs that each start with a string becomes a JSON object; an element of
    // another shape would turn it into an array.
    out["run"] = {{"number", summary.run},
                  {"time", store::FormatIsoTime(summary.run_time)},
                  {"label", label},
                  {"results", summary.run_results}};
  } else {
    out["run"] = nullptr;
  }
  out["inputs"] = Json::array();
  for (std::size_t n = 0; n < summary.inputs.size(); ++n) {
    const import::InputSummary& in = summary.inputs[n];
    Json one;
    one["name"] = Shown(in.name);
    one["files"] = in.files;
    one["holds"] = HoldsCsv(inputs, n) ? "CSV" : "JUnit XML";
    one["cases"] = in.cases;
    one["passed"] = in.passed;
    one["failed"] = in.failed;
    one["errors"] = in.errors;
    one["not_run"] = in.not_run;
    one["other"] = in.other;
    one["maintenance_records"] = in.maintenance_records;
    one["tests"] = {{"new", in.tests_new}, {"changed", in.tests_changed}, {"unchanged", in.tests_unchanged}};
    one["warnings"] = Json::array();
    for (const import::Warning& w : in.warnings) {
      one["warnings"].push_back({{"kind", w.kind}, {"first", w.first}, {"count", w.count}});
    }
    out["inputs"].push_back(std::move(one));
  }
  out["read"] = {{"files", summary.files},
                 {"items", summary.items},
                 {"test_records", summary.test_records},
                 {"maintenance_records", summary.maintenance_records}};
  // The first name is read only when something was left out; otherwise it is null, not an empty
  // string.
  out["left_out"] = {{"files", inputs.left_out},
                     {"first", inputs.left_out > 0 ? Json(inputs.first_left_out) : Json(nullptr)}};
  out["written"] = {{"groups", summary.repository_groups},
                    {"items", summary.repository_items},
                    {"test_records", summary.repository_test_records},
                    {"maintenance_records", summary.repository_maintenance_records}};
  out["upgraded"] = summary.upgraded_from > 0
                        ? Json{{"from", summary.upgraded_from}, {"to", summary.upgraded_to}}
                        : Json(nullptr);
  // The indent of -1 keeps the object on one line. With the replace handler, a name or label that
  // is not valid UTF-8 gets replacement characters; the default handler would throw.
  return out.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace kiv::cli
