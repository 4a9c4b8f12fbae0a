/*
 * Stands in for the graph view by recording drawings instead of showing them. Direct calls and
 * calls through the dispatch table end in the same two methods, so both share the call counter,
 * the arranged faults and the recorded drawings. Drawing then reads labels and counts back out of
 * the copied table.
 */
#include "testkit/fake_graph_view.h"

#include <algorithm>
#include <tuple>

namespace testkit {

using com::Arguments;
using com::InvokeKind;
using com::Status;
using com::Variant;

std::string FakeGraphView::Drawing::Cell(int32_t i, int32_t j) const {
  const Variant* cell;
  com::Text text;
  if (!table.At(i, j, &cell).ok() || !cell->ToText(&text).ok()) return "?";
  return text.ToUtf8();
}

std::vector<std::vector<std::string>> FakeGraphView::Drawing::Counts() const {
  std::vector<std::vector<std::string>> counts;
  // With the -1 recorded when there is no probe, the loop does not run and the result is empty.
  for (int32_t r = 1; r <= rows; ++r) {
    counts.emplace_back();
    for (int32_t c = 1; c <= columns; ++c) counts.back().push_back(Cell(r + 1, c + 1));
  }
  return counts;
}

std::vector<std::string> FakeGraphView::Drawing::RowLabels() const {
  std::vector<std::string> labels;
  for (int32_t r = 1; r <= rows; ++r) labels.push_back(Cell(r, 0));
  return labels;
}

std::vector<std::string> FakeGraphView::Drawing::ColumnLabels() const {
  std::vector<std::string> labels;
  for (int32_t c = 1; c <= columns; ++c) labels.push_back(Cell(0, c));
  return labels;
}

const com::DispatchTable<FakeGraphView>& FakeGraphView::Table() {
  static const com::DispatchTable<FakeGraphView> kTable(
      kInterface,
      {{kPlotize, InvokeKind::kMethod,
        [](FakeGraphView& self, Arguments& a, Variant*) {
          // Both arguments are passed by reference, so Plotize works on the caller's own array and
          // text.
          return self.Plotize(a.Array(0), a.Target(1).text());
        }},
       {kCmdUpdateClick, InvokeKind::kMethod,
        [](FakeGraphView& self, Arguments&, Variant*) { return self.cmdUpdate_click(); }}});
  return kTable;
}

Status FakeGraphView::Plotize(com::SafeArray& GraphArr, com::Text& Source) {
  ++plotize_calls_;
  auto fault = std::find_if(faults_.begin(), faults_.end(),
                            [&](const auto& f) { return f.first == plotize_calls_; });
  if (fault != faults_.end()) {
    // Moved out before the erase, which destroys the entry. Each fault therefore fires once.
    Status failure = std::move(fault->second);
    faults_.erase(fault);
    return failure;
  }
  GraphSource = Source;
  Drawing drawing{Source, GraphArr, -1, -1};
  // The sizes are read during the call, since the probe may answer differently later.
  if (probe_) std::tie(drawing.rows, drawing.columns) = probe_();
  drawings.push_back(std::move(drawing));
  return Status::Ok();
}

Status FakeGraphView::cmdUpdate_click() {
  if (!on_update) return Status::NoObject("this view has no Update behaviour");
  return on_update(*this);
}

void FakeGraphView::FailNthPlotize(int64_t n, Status failure) {
  // Stored as an absolute call number: after two calls, n = 1 arranges a failure for call 3.
  faults_.emplace_back(plotize_calls_ + n, std::move(failure));
}

}  // namespace testkit
