// The drawn table as kiv report writes it, CSV by RFC 4180 and JSON, and the
// outputs of a command.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "kiv/cli/report_outputs.h"

namespace kiv {
namespace {

using com::Text;

// Two rows by three columns, with labels a CSV reader must be given quoted
// and a cell that was never set.
platform::ChartSnapshot Chart() {
  platform::ChartSnapshot chart;
  chart.rows = 2;
  chart.columns = 3;
  chart.title = Text(u"Tests Summary");
  chart.axis_titles[0] = Text(u"Type of Tests");
  chart.axis_titles[1] = Text(u"Number of Entries");
  chart.row_labels = {Text(u"Unit"), Text(u"say \"hi\", twice")};
  chart.column_labels = {Text(u"Pass"), Text(u" "), Text(u"two\nlines")};
  chart.values = {{12.0, 0.0, 40000.0}, {1.0, std::nullopt, 2.5}};
  return chart;
}

TEST(ReportOutputsTest, CsvQuotesWhatMustBeQuotedAndEndsLinesWithCrLf) {
  EXPECT_EQ(cli::TableCsv(Chart()),
            "Type of Tests,Pass,\" \",\"two\nlines\"\r\n"
            "Unit,12,0,40000\r\n"
            "\"say \"\"hi\"\", twice\",1,,2.5\r\n");
  // A quote with nothing else that needs quoting, and a quote alone.
  platform::ChartSnapshot quotes;
  quotes.rows = 1;
  quotes.columns = 2;
  quotes.axis_titles[0] = Text(u"Kind");
  quotes.row_labels = {Text(u"\"")};
  quotes.column_labels = {Text(u"5\" disk"), Text(u"\"")};
  quotes.values = {{1.0, 2.0}};
  EXPECT_EQ(cli::TableCsv(quotes), "Kind,\"5\"\" disk\",\"\"\"\"\r\n\"\"\"\",1,2\r\n");
}

TEST(ReportOutputsTest, JsonHoldsLabelsValuesAndWhatIsLeftOut) {
  const nlohmann::json table = nlohmann::json::parse(cli::TableJson(
      Text(u"Tests"), Text(u"Billing/Web UI"), Chart(), hostobj::ReportCoverage{true, 60, 52}));
  EXPECT_EQ(table["kind"], "Tests");
  EXPECT_EQ(table["title"], "Tests Summary");
  EXPECT_EQ(table["group"], "Billing/Web UI");
  EXPECT_EQ(table["axis_titles"], nlohmann::json({"Type of Tests", "Number of Entries"}));
  EXPECT_EQ(table["rows"], nlohmann::json({"Unit", "say \"hi\", twice"}));
  EXPECT_EQ(table["columns"], nlohmann::json({"Pass", " ", "two\nlines"}));
  EXPECT_EQ(table["values"].dump(), "[[12,0,40000],[1,null,2.5]]");
  EXPECT_EQ(table["records"],
            nlohmann::json({{"counted", "test records"}, {"below_group", 60}, {"shown", 52},
                            {"left_out", 8}}));
  // Of a report the host does not know, nothing is said.
  EXPECT_FALSE(nlohmann::json::parse(cli::TableJson(Text(u"Other"), Text(u"A"), Chart(),
                                                    std::nullopt))
                   .contains("records"));
}

// Another command's outputs, of formats of its own, go the report's way:
// checked before the work, then written to their file or standard output.
TEST(ReportOutputsTest, AnyCommandChecksAndWritesItsOwnFormats) {
  static constexpr cli::OutputFormat kFormats[] = {{"md", "Markdown"}, {"html", "HTML"}};
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("kiv-outputs-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  cli::Command command{.name = "lists", .options = {{"md", "F", ""}, {"html", "F", ""}}};
  command.run = [](const cli::Command& self, const cli::Invocation& in, cli::Io& io) {
    std::vector<cli::ReportOutput> outputs;
    if (std::string problem = cli::CheckOutputs(in, kFormats, "", &outputs); !problem.empty()) {
      return cli::UsageError(self, io, problem);
    }
    std::ostream& printed = cli::AnyToStandardOutput(outputs) ? io.err : io.out;
    for (const cli::ReportOutput& output : outputs) {
      const std::string bytes = "<" + std::string(output.format) + ">";
      if (!cli::WriteOutput(output, bytes, "", io.out, printed).ok()) return cli::kExitFailure;
    }
    return cli::kExitOk;
  };
  const auto run = [&](std::vector<std::string> args, std::string* out, std::string* err) {
    std::vector<const char*> argv = {"kiv", "lists"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream o, e;
    const int status = cli::Main({command}, static_cast<int>(argv.size()), argv.data(), o, e);
    *out = o.str();
    *err = e.str();
    return status;
  };
  const std::string md = (folder / "t.md").string();
  std::string out, err;
  ASSERT_EQ(run({"--md", md, "--html", "-"}, &out, &err), cli::kExitOk) << err;
  EXPECT_EQ(out, "<HTML>");
  EXPECT_EQ(err, "wrote " + md + " (Markdown)\nwrote the HTML to standard output\n");
  std::ifstream written(md);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "<Markdown>");

  EXPECT_EQ(run({"--md", (folder / "t.txt").string()}, &out, &err), cli::kExitUsage);
  EXPECT_THAT(err, ::testing::HasSubstr("--md writes Markdown; name the file"));
  EXPECT_EQ(run({"--md", "-", "--html", "-"}, &out, &err), cli::kExitUsage);
  EXPECT_THAT(err, ::testing::HasSubstr("both name standard output"));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kiv
