// The chart control's dispatch interface: the class name, the published
// member numbers, and the declared members of the chart and of its
// sub-objects.
//
// The graph view calls the chart only by these numbers, late-bound, with the
// argument types and passing declared here; a chart control serves exactly
// these members under the class name kClassName. Each interface is declared
// once, beside its numbers, and every chart (the control and the test kit's
// recording chart alike) builds its dispatch tables from these declarations.
#ifndef TALLYSCOPE_CHART_MEMBERS_H_
#define TALLYSCOPE_CHART_MEMBERS_H_

#include <cstdint>

#include "com/dispatch.h"

namespace chart {

inline constexpr char16_t kClassName[] = u"MSChart20Lib.MSChart";

// The chart's dual interface: late-bound members only.
class IChart : public com::IDispatch {
 public:
  static constexpr com::Guid kIid = com::Guid::Parse("{49784E08-6D61-4E1C-A863-63E8CE0DC991}");
  static constexpr const char* kName = "MSChart";
  using Base = com::IDispatch;

 protected:
  ~IChart() = default;
};

namespace declare {
using com::InvokeKind;
using com::Passing;
using com::VarType;
inline constexpr com::ParamInfo kInt16ByRef{u"Value", VarType::kInt16, Passing::kByReference};
}  // namespace declare

// The chart itself. Rows, columns and cursor positions count from 1.
inline constexpr com::DispId kChartKind = 3;
inline constexpr com::DispId kColumnTotal = 5;
inline constexpr com::DispId kRowTotal = 13;
inline constexpr com::DispId kCursorColumn = 4;
inline constexpr com::DispId kCursorRow = 12;
inline constexpr com::DispId kCursorValue = 9;
inline constexpr com::DispId kDisplaySwitch = 19;
inline constexpr com::DispId kHeadingObject = 26;  // -> title object
inline constexpr com::DispId kPlotObject = 40;     // -> plot object
inline constexpr com::DispId kGridObject = 39;     // -> data-grid object
inline constexpr com::DispId kCopyPicture = 50;
inline constexpr com::DispId kCodedAction = 56;
inline constexpr com::DispId kClosingAction = 49;

namespace declare {
inline constexpr com::MemberInfo kChart[] = {
    {u"ChartKind", kChartKind, InvokeKind::kPropertyPut, {{u"ChartType", VarType::kInt32}}},
    {u"ColumnTotal", kColumnTotal, InvokeKind::kPropertyPut, {kInt16ByRef}},
    {u"RowTotal", kRowTotal, InvokeKind::kPropertyPut, {kInt16ByRef}},
    {u"CursorColumn", kCursorColumn, InvokeKind::kPropertyPut, {kInt16ByRef}},
    {u"CursorRow", kCursorRow, InvokeKind::kPropertyPut, {kInt16ByRef}},
    // A decimal count, or the empty text of an empty cell.
    {u"CursorValue", kCursorValue, InvokeKind::kPropertyPut, {{u"Data", VarType::kText}}},
    {u"DisplaySwitch", kDisplaySwitch, InvokeKind::kPropertyPut, {{u"Show", VarType::kBool}}},
    {u"HeadingObject", kHeadingObject, InvokeKind::kPropertyGet, {}, VarType::kObject},
    {u"PlotObject", kPlotObject, InvokeKind::kPropertyGet, {}, VarType::kObject},
    {u"GridObject", kGridObject, InvokeKind::kPropertyGet, {}, VarType::kObject},
    {u"CopyPicture", kCopyPicture, InvokeKind::kMethod, {}},
    {u"CodedAction",
     kCodedAction,
     InvokeKind::kMethod,
     {{u"Code", VarType::kInt16}, kInt16ByRef, kInt16ByRef, kInt16ByRef, kInt16ByRef}},
    {u"ClosingAction", kClosingAction, InvokeKind::kMethod, {}},
};
}  // namespace declare
inline constexpr com::InterfaceInfo kChartInterface{u"MSChart", IChart::kIid, declare::kChart};

// Title object: the chart's heading, and each axis's heading.
inline constexpr com::DispId kTitleText = 1;
inline constexpr com::DispId kHeadingText = kTitleText;
inline constexpr com::DispId kAxisHeadingText = kTitleText;

namespace declare {
inline constexpr com::MemberInfo kTitle[] = {
    {u"Text", kTitleText, InvokeKind::kPropertyPut, {{u"Text", VarType::kText}}},
};
}  // namespace declare
inline constexpr com::InterfaceInfo kTitleInterface{
    u"Title", com::Guid::Parse("{D71A1063-31E5-498D-A2FE-984939E26A27}"), declare::kTitle};

// Plot object.
inline constexpr com::DispId kAxisObject = 1;  // -> axis object
// Axis numbers for kAxisObject.
inline constexpr int32_t kCategoryAxis = 0;  // along which the rows stand
inline constexpr int32_t kValueAxis = 1;     // the counts

namespace declare {
// The index may only be 1, each axis having one; left out, it is 1.
inline constexpr com::MemberInfo kPlot[] = {
    {u"AxisObject",
     kAxisObject,
     InvokeKind::kPropertyGet,
     {{u"AxisId", VarType::kInt32},
      {u"Index", VarType::kVariant, Passing::kByValue, /*optional=*/true}},
     VarType::kObject},
};
}  // namespace declare
inline constexpr com::InterfaceInfo kPlotInterface{
    u"Plot", com::Guid::Parse("{E3423BB7-A7B6-4084-B3C6-8CD6928A3FE9}"), declare::kPlot};

// Axis object.
inline constexpr com::DispId kAxisHeadingObject = 1;  // -> title object

namespace declare {
inline constexpr com::MemberInfo kAxis[] = {
    {u"AxisHeadingObject", kAxisHeadingObject, InvokeKind::kPropertyGet, {}, VarType::kObject},
};
}  // namespace declare
inline constexpr com::InterfaceInfo kAxisInterface{
    u"Axis", com::Guid::Parse("{7EB7C14C-783C-455E-86D8-A437462C9C4A}"), declare::kAxis};

// Data-grid object.
inline constexpr com::DispId kRowLabel = 1;
inline constexpr com::DispId kColumnLabel = 2;

namespace declare {
// A row or column number from 1, the label index (only 1 exists), the text.
inline constexpr com::MemberInfo kDataGrid[] = {
    {u"RowLabel",
     kRowLabel,
     InvokeKind::kPropertyPut,
     {{u"Row", VarType::kInt16}, {u"LabelIndex", VarType::kInt16}, {u"Text", VarType::kText}}},
    {u"ColumnLabel",
     kColumnLabel,
     InvokeKind::kPropertyPut,
     {{u"Column", VarType::kInt16}, {u"LabelIndex", VarType::kInt16}, {u"Text", VarType::kText}}},
};
}  // namespace declare
inline constexpr com::InterfaceInfo kDataGridInterface{
    u"DataGrid", com::Guid::Parse("{560B5AC4-0741-464C-BE8E-8196CEAFB9A1}"), declare::kDataGrid};

}  // namespace chart

#endif  // TALLYSCOPE_CHART_MEMBERS_H_
