// FakeGraphView: a graph view without a widget or chart, for tests of the
// report run, the refresh and the menu click.
//
// It offers graphdata::IUserControl1 (directly and late-bound) and
// graphdata::IReportRunTarget, as the real view does, and records each
// Plotize: the report kind it was given, a copy of the whole table, and the
// sizes a SizeProbe reports at that moment (the module's GraphRows and
// GraphColumns, which the real view draws by). Like the real view it copies
// Source into its own GraphSource. Its "Update" runs the hook a test gives it
// (typically graphdata::RefreshGraph on itself), and fails with NoObject
// when there is none.
//
//   auto view = com::Make<testkit::FakeGraphView>(probe);
//   view->on_update = [](testkit::FakeGraphView& v) {
//     return graphdata::RefreshGraph(com::Ref<graphdata::IUserControl1>::Share(&v), v.GraphSource);
//   };
#ifndef TALLYSCOPE_TESTKIT_FAKE_GRAPH_VIEW_H_
#define TALLYSCOPE_TESTKIT_FAKE_GRAPH_VIEW_H_

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "com/dispatch_table.h"
#include "com/safe_array.h"
#include "com/text.h"
#include "graphdata/graph_view.h"

namespace testkit {

class FakeGraphView final : public com::Dispatchable<FakeGraphView, graphdata::IUserControl1,
                                                     graphdata::IReportRunTarget> {
 public:
  // Rows and columns to record with each drawing.
  using SizeProbe = std::function<std::pair<int16_t, int16_t>()>;

  struct Drawing {
    com::Text source;
    com::SafeArray table;
    int16_t rows;  // -1 without a probe
    int16_t columns;

    // The text of cell (i, j), as the chart would be given it ("" for an
    // empty cell, "?" for a cell outside the table or without a text).
    std::string Cell(int32_t i, int32_t j) const;
    // The counts the chart would show: rows by columns of cells
    // (r + 1, c + 1), each as its text.
    std::vector<std::vector<std::string>> Counts() const;
    std::vector<std::string> RowLabels() const;     // cells (1, 0) to (rows, 0)
    std::vector<std::string> ColumnLabels() const;  // cells (0, 1) to (0, columns)
  };

  explicit FakeGraphView(SizeProbe probe = {}) : probe_(std::move(probe)) {}

  static const com::DispatchTable<FakeGraphView>& Table();

  com::Status Plotize(com::SafeArray& GraphArr, com::Text& Source) override;
  com::Status cmdUpdate_click() override;
  com::Status SetRunSource(const com::Text& Source) override {
    RunSource = Source;
    return com::Status::Ok();
  }
  com::Status GetRunSource(com::Text* Source) override {
    *Source = RunSource;
    return com::Status::Ok();
  }

  // The n-th Plotize from now fails with `failure` before it records
  // anything or changes GraphSource.
  void FailNthPlotize(int64_t n, com::Status failure = com::Status::Failed("drawing failed"));

  com::Text GraphSource;
  com::Text RunSource;
  std::vector<Drawing> drawings;
  std::function<com::Status(FakeGraphView&)> on_update;

 private:
  SizeProbe probe_;
  int64_t plotize_calls_ = 0;
  std::vector<std::pair<int64_t, com::Status>> faults_;
};

}  // namespace testkit

#endif  // TALLYSCOPE_TESTKIT_FAKE_GRAPH_VIEW_H_
