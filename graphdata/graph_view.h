// IUserControl1: the graph view's dual interface, as the report run and the
// host call it.
//
// A graph view (class Tallyscope.UserControl1) is a control the host places
// in a window of its own. It draws the graph table into its chart (Plotize)
// and counts and draws again on request (cmdUpdate_click, also the handler
// of its "Update" button). Its members, in this order, are the whole of its
// public interface; it raises no events.
//
// The view itself (view/user_control.h) sits above the statistics and calls
// them back (the refresh, the table's sizes); the interface they call it by
// is declared here, beside them, so that every include between the two runs
// from the view down.
#ifndef TALLYSCOPE_GRAPHDATA_GRAPH_VIEW_H_
#define TALLYSCOPE_GRAPHDATA_GRAPH_VIEW_H_

#include "com/dispatch.h"
#include "com/safe_array.h"
#include "com/text.h"

namespace graphdata {

inline constexpr char16_t kUserControl1ClassName[] = u"Tallyscope.UserControl1";

class IUserControl1 : public com::IDispatch {
 public:
  static constexpr com::Guid kIid = com::Guid::Parse("{5B8E1D40-2C7A-4F3B-8E9D-1A2B3C4D5E60}");
  static constexpr const char* kName = "UserControl1";
  using Base = com::IDispatch;

  static constexpr com::DispId kPlotize = 1;
  static constexpr com::DispId kCmdUpdateClick = 2;
  static constexpr com::MemberInfo kMembers[] = {
      {u"Plotize",
       kPlotize,
       com::InvokeKind::kMethod,
       {{u"GraphArr", com::VarType::kArray, com::Passing::kByReference},
        {u"Source", com::VarType::kText, com::Passing::kByReference}}},
      {u"cmdUpdate_click", kCmdUpdateClick, com::InvokeKind::kMethod, {}},
  };
  // The view and every double of it serve these, built from this one
  // declaration.
  static constexpr com::InterfaceInfo kInterface{u"UserControl1", kIid, kMembers};

  // Draws `GraphArr` (31 by 31 cells, both bounds 0) into the chart for
  // report kind `Source`, with the row and column counts of the last report
  // run. Reads both arguments and changes neither.
  virtual com::Status Plotize(com::SafeArray& GraphArr, com::Text& Source) = 0;
  // Counts the host's current group again and redraws.
  virtual com::Status cmdUpdate_click() = 0;

 protected:
  ~IUserControl1() = default;
};

// IReportRunTarget: what a report run keeps in the view it runs into, beside
// the view's published members: the report kind it sized and labelled the
// table for, kept even when the run fails before the view draws (the view's
// GraphSource then stays empty). The refresh of a view that is no longer
// the latest sizes and labels by it (graph_run.h). Hosts never see it: it
// has no members by name.
class IReportRunTarget : public com::IUnknown {
 public:
  static constexpr com::Guid kIid = com::Guid::Parse("{5B8E1D42-2C7A-4F3B-8E9D-1A2B3C4D5E60}");
  static constexpr const char* kName = "IReportRunTarget";
  using Base = com::IUnknown;

  virtual com::Status SetRunSource(const com::Text& Source) = 0;
  // Empty before any run.
  virtual com::Status GetRunSource(com::Text* Source) = 0;

 protected:
  ~IReportRunTarget() = default;
};

}  // namespace graphdata

#endif  // TALLYSCOPE_GRAPHDATA_GRAPH_VIEW_H_
