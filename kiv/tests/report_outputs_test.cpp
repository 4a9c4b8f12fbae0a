// The drawn table as kiv report writes it: CSV by RFC 4180 and JSON.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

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

}  // namespace
}  // namespace kiv
