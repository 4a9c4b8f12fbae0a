#include "view/user_control.h"

#include <QApplication>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <algorithm>
#include <initializer_list>
#include <vector>

#include "chart/design_size.h"
#include "chart/members.h"
#include "com/activation.h"
#include "com/checked.h"
#include "graphdata/graph_run.h"
#include "graphdata/module_state.h"
#include "platform/clipboard.h"
#include "platform/event_failures.h"
#include "platform/printer.h"
#include "platform/services.h"
#include "platform/twips.h"

namespace view {
namespace {

using com::InvokeKind;
using com::Ref;
using com::Status;
using com::Text;
using com::Variant;
using platform::PixelsToTwips;
using platform::TwipsToPixels;

constexpr TwipRect kFormSize{0, 0, 9930, 7680};
// The chart and button places below hold only until the first resize; UserControl_Resize then
// stretches the chart over the whole form and moves the buttons, Update for instance from 5400 to
// 6130 on a form 9930 wide.
constexpr TwipRect kChartForm{120, 120, chart::kDesignWidth, chart::kDesignHeight};
constexpr TwipRect kUpdateForm{5400, 7080, 1215, 375};
constexpr TwipRect kPrintForm{8040, 7080, 1215, 375};
constexpr TwipRect kChangeForm{6720, 7080, 1215, 375};

// Where the layout puts each button, from the chart's right and bottom edges.
constexpr float kUpdateFromRight = 3800;
constexpr float kChangeFromRight = 2600;
constexpr float kPrintFromRight = 1400;
// With a chart of 9930 by 7680 the buttons start at 6130, 7330 and 8530, all at 7080 from the top.
// The starts are 1200 apart and the buttons 1215 wide, hence the overlap of 15 that FormButton
// deals with.
constexpr float kButtonsFromBottom = 600;

Status Put(com::IDispatch* object, com::DispId member, Variant value) {
  Variant args[] = {std::move(value)};
  return com::Invoke(object, member, InvokeKind::kPropertyPut, args);
}

// Puts `variable` by reference, as the chart declares some of its members.
Status PutByRef(com::IDispatch* object, com::DispId member, Variant& variable) {
  // The argument refers to the caller's variable instead of holding its value, so the variable
  // must outlive the call. Callers therefore keep a named local and do not pass a temporary.
  Variant args[] = {Variant::ByRef(variable)};
  return com::Invoke(object, member, InvokeKind::kPropertyPut, args);
}

// A sub-object of the chart, asked for anew each time it is used.
Status GetPart(com::IDispatch* object, com::DispId member, std::span<Variant> args,
               Ref<com::IDispatch>* part) {
  Ref<com::IUnknown> found;
  COM_RETURN_IF_ERROR(com::GetObject(object, member, args, &found));
  return com::Cast(found, part, "chart sub-object");
}

// Walks from the chart to its plot, to the numbered axis, to that axis's heading, and sets the
// text there. Any step that fails ends the walk with the title unchanged.
Status SetAxisTitle(com::IDispatch* chart, int32_t axis, const Text& title) {
  Ref<com::IDispatch> plot, axis_object, heading;
  COM_RETURN_IF_ERROR(GetPart(chart, chart::kPlotObject, {}, &plot));
  Variant axis_number[] = {Variant(axis)};
  COM_RETURN_IF_ERROR(GetPart(plot.get(), chart::kAxisObject, axis_number, &axis_object));
  COM_RETURN_IF_ERROR(GetPart(axis_object.get(), chart::kAxisHeadingObject, {}, &heading));
  return Put(heading.get(), chart::kAxisHeadingText, title);
}

Status SetGridLabel(com::IDispatch* chart, com::DispId member, int16_t number, const Text& label) {
  Ref<com::IDispatch> grid;
  COM_RETURN_IF_ERROR(GetPart(chart, chart::kGridObject, {}, &grid));
  // For an indexed property put the indexes come first and the new value last.
  Variant args[] = {Variant(number), Variant(int16_t{1}), Variant(label)};
  return com::Invoke(grid.get(), member, InvokeKind::kPropertyPut, args);
}

Status CellText(const com::SafeArray& table, int32_t i, int32_t j, Text* text) {
  // Has no value until At succeeds, so it may be read only after the status check.
  const Variant* cell;
  COM_RETURN_IF_ERROR(table.At(i, j, &cell));
  return cell->ToText(text);
}

// The four values go by reference, so the chart can write to them. The array type makes the
// compiler insist on exactly four.
Status CodedAction(com::IDispatch* chart, int16_t code, Variant (&values)[4]) {
  Variant args[] = {Variant(code), Variant::ByRef(values[0]), Variant::ByRef(values[1]),
                    Variant::ByRef(values[2]), Variant::ByRef(values[3])};
  return com::Invoke(chart, chart::kCodedAction, InvokeKind::kMethod, args);
}

Status Call(com::IDispatch* chart, com::DispId member) {
  return com::Invoke(chart, member, InvokeKind::kMethod, {});
}

// A command button of the form. Its place and size are the form's, where
// each button overlaps its right-hand neighbour by 15 twips; it draws itself
// a little inside that place, so that the three stand apart, and takes
// clicks only where it is drawn.
class FormButton final : public QPushButton {
 public:
  using QPushButton::QPushButton;

  // The part of the button that is drawn, in its own pixels.
  QRect Drawn() const {
    // At 96 dpi the inset is 2 pixels. With starts 1200 twips apart, one button's drawing ends at
    // 1185 and the next begins at 1230, which leaves a gap of 45 twips, or 3 pixels. The minimum
    // of 1 keeps some gap at low resolutions.
    const int inset = std::max(1, TwipsToPixels(kButtonInset, logicalDpiX()));
    return rect().adjusted(inset, 0, -inset, 0);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.rect = Drawn();
    painter.drawControl(QStyle::CE_PushButton, option);
  }
  // Qt asks this before it treats a mouse press as a click, so the undrawn margin does not press
  // the button.
  bool hitButton(const QPoint& pos) const override { return Drawn().contains(pos); }

 private:
  static constexpr float kButtonInset = 30;
};

// The form's buttons keep their size and follow the desktop's font, `font`
// (the view's own, which it takes from the application); when a caption
// is too wide or too tall for it, all three get the same smaller one rather
// than one of them standing out or being cut off.
void FitCaptions(QFont font, std::initializer_list<FormButton*> buttons) {
  const auto fits = [&](const FormButton* button) {
    // The frame and a few pixels of air on either side of the caption.
    const int frame = button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const QFontMetrics metrics(font);
    return metrics.horizontalAdvance(button->text()) + 2 * (frame + 3) <= button->Drawn().width() &&
           metrics.height() + 2 * frame <= button->Drawn().height();
  };
  while (font.pointSizeF() > 6 && !std::all_of(buttons.begin(), buttons.end(), fits)) {
    font.setPointSizeF(font.pointSizeF() - 0.5);
  }
  for (FormButton* button : buttons) button->setFont(font);
}

}  // namespace

// The view's widget: forwards its resizes to the view's event dispatch, and
// fits the buttons' captions again whenever the font it follows changes.
class UserControl1::Form final : public QWidget {
 public:
  explicit Form(UserControl1* owner) : owner_(owner) {}
  void Detach() { owner_ = nullptr; }
  void SetButtons(std::initializer_list<FormButton*> buttons) {
    buttons_.assign(buttons.begin(), buttons.end());
    Fit();
  }

  // The form's size: what a window that arranges its views (cascading them,
  // say) gives the view when it has no other size to go by.
  QSize sizeHint() const override {
    return QSize(TwipsToPixels(kFormSize.width, logicalDpiX()),
                 TwipsToPixels(kFormSize.height, logicalDpiY()));
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (owner_) owner_->Dispatch(u"UserControl1", u"Resize", &UserControl1::UserControl_Resize);
  }
  // The buttons' fonts are set, so they no longer follow the desktop's by
  // themselves: the view, whose font is not set, follows it for them.
  void changeEvent(QEvent* event) override {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) Fit();
  }

 private:
  void Fit() {
    if (buttons_.size() != 3 || !buttons_[0] || !buttons_[1] || !buttons_[2]) return;
    FitCaptions(font(), {buttons_[0], buttons_[1], buttons_[2]});
  }

  UserControl1* owner_;
  std::vector<QPointer<FormButton>> buttons_;
};

Status UserControl1::Create(Ref<com::IUnknown>* instance, com::ObjectCount* objects) {
  return com::Guard([&]() -> Status {
    instance->reset();
    // Qt ends the process when a widget is made without a QApplication, so this must come before
    // Build. A plain QCoreApplication does not pass the cast.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
      return Status::Failed("the graph view needs a desktop session");
    }
    Ref<UserControl1> view = com::Make<UserControl1>(Key(), objects);
    // If Build fails, the view is released on return, its destructor deletes the form, which has
    // no parent yet, and the caller's pointer stays null.
    COM_RETURN_IF_ERROR(view->Build());
    *instance = Ref<com::IUnknown>::Share(view->Identity());
    return Status::Ok();
  });
}

Status UserControl1::Build() {
  auto* form = new Form(this);
  widget_ = form;
  form->setObjectName(QStringLiteral("UserControl1"));
  form->resize(form->sizeHint());

  Ref<com::IUnknown> made;
  COM_RETURN_IF_ERROR(com::CreateObject(Text(chart::kClassName), &made));
  COM_RETURN_IF_ERROR(com::Cast(made, &MSChart1_, "chart control"));
  QWidget* chart_widget = nullptr;
  Ref<platform::IControl> control;
  if (made.As(&control).ok() && control->widget()) {
    chart_widget = control->widget();
    chart_widget->setParent(form);
    chart_widget->setObjectName(QStringLiteral("MSChart1"));
    chart_widget->show();
  }
  chart_site_ = std::make_unique<ControlSite>(chart_widget, kChartForm);

  const auto button = [&](const char* name, const QString& caption, TwipRect place,
                          const char16_t* control, Status (UserControl1::*handler)(),
                          std::unique_ptr<ControlSite>* site) {
    auto* b = new FormButton(caption, form);
    b->setObjectName(QString::fromLatin1(name));
    b->raise();  // above the chart where they overlap
    QObject::connect(b, &QPushButton::clicked, form,
                     [this, control, handler] { Dispatch(control, u"Click", handler); });
    *site = std::make_unique<ControlSite>(b, place);
    return b;
  };
  FormButton* update = button("cmdUpdate", QStringLiteral("Update"), kUpdateForm, u"cmdUpdate",
                              &UserControl1::cmdUpdate_click, &update_site_);
  FormButton* print = button("cmdPrint", QStringLiteral("Print"), kPrintForm, u"cmdPrint",
                             &UserControl1::cmdPrint_Click, &print_site_);
  FormButton* change = button("Chart2d", QStringLiteral("Change Chart"), kChangeForm, u"Chart2d",
                              &UserControl1::Chart2d_Click, &change_site_);
  form->SetButtons({update, print, change});
  // Tab goes along the buttons in their order on the screen, not in the
  // form's order.
  QWidget::setTabOrder(update, change);
  QWidget::setTabOrder(change, print);
  return Status::Ok();
}

UserControl1::~UserControl1() {
  // The pointer clears itself when the window has already deleted the form, and then nothing is
  // left to do.
  if (!widget_) return;
  // Detaching comes before the delete, so that a resize during teardown cannot call Dispatch,
  // which would take a new reference to a view already being destroyed.
  static_cast<Form*>(widget_.data())->Detach();
  // A view that no window took over is still ours to delete.
  if (!widget_->parent() && QCoreApplication::instance()) delete widget_.data();
}

void UserControl1::Dispatch(const char16_t* control, const char16_t* event,
                            Status (UserControl1::*handler)()) {
  Ref<UserControl1> alive = Ref<UserControl1>::Share(this);  // a handler may drop the last outside ref
  // A click may count a large repository: the user sees that it is working.
  const bool click = Text(event) == u"Click";
  // Qt keeps override cursors on a stack, so each one set needs exactly one restore. Nothing may
  // return between the two, and a failed handler passes through the restore as well.
  if (click) QApplication::setOverrideCursor(Qt::WaitCursor);
  const Status s = com::Guard([&] { return (this->*handler)(); });
  if (click) QApplication::restoreOverrideCursor();
  if (!s.ok()) platform::event_failures().HandlerFailed(Text(control), Text(event), s);
}

Status UserControl1::Plotize(com::SafeArray& GraphArr, Text& Source) {
  return com::Guard([&]() -> Status {
    com::IDispatch* chart = MSChart1_.get();
    // Kind 0 is put just below, so the next Change Chart click must start at 1. This and the
    // source are stored before any call that can fail, so a later Update repeats this source even
    // if the drawing stopped halfway.
    ChartCycle_ = 1;
    GraphSource_ = Source;
    COM_RETURN_IF_ERROR(Put(chart, chart::kChartKind, Variant(int32_t{0})));
    // The table's size comes from graphdata's current counts, not from GraphArr, so the caller
    // must pass an array that matches them. With counts of zero the loops below do not run.
    Variant columns(graphdata::GraphColumns());
    COM_RETURN_IF_ERROR(PutByRef(chart, chart::kColumnTotal, columns));
    Variant rows(graphdata::GraphRows());
    COM_RETURN_IF_ERROR(PutByRef(chart, chart::kRowTotal, rows));
    {
      Ref<com::IDispatch> heading;
      COM_RETURN_IF_ERROR(GetPart(chart, chart::kHeadingObject, {}, &heading));
      COM_RETURN_IF_ERROR(Put(heading.get(), chart::kHeadingText, Source + Text(u" Summary")));
    }
    COM_RETURN_IF_ERROR(SetAxisTitle(chart, chart::kCategoryAxis, Text(u"Type of ") + Source));
    COM_RETURN_IF_ERROR(SetAxisTitle(chart, chart::kValueAxis, Text(u"Number of Entries")));

    const int16_t last_row = graphdata::GraphRows();
    for (int16_t r = 1; r <= last_row;) {
      Text label;
      COM_RETURN_IF_ERROR(CellText(GraphArr, r, 0, &label));
      COM_RETURN_IF_ERROR(SetGridLabel(chart, chart::kRowLabel, r, label));
      // A plain increment past 32767 would wrap to a negative number and keep the loop going; the
      // checked add ends the drawing with a failure instead.
      COM_RETURN_IF_ERROR(com::CheckedAdd(r, int16_t{1}, &r));
    }
    const int16_t last_column = graphdata::GraphColumns();
    for (int16_t c = 1; c <= last_column;) {
      Text label;
      COM_RETURN_IF_ERROR(CellText(GraphArr, 0, c, &label));
      COM_RETURN_IF_ERROR(SetGridLabel(chart, chart::kColumnLabel, c, label));
      const int16_t rows_in_column = graphdata::GraphRows();
      for (int16_t r = 1; r <= rows_in_column;) {
        Variant column(c), row(r);
        // The value put further down carries no position: it goes to the cell that the cursor
        // column and row name, so both must be set first.
        COM_RETURN_IF_ERROR(PutByRef(chart, chart::kCursorColumn, column));
        COM_RETURN_IF_ERROR(PutByRef(chart, chart::kCursorRow, row));
        int16_t i = 0, j = 0;
        COM_RETURN_IF_ERROR(com::CheckedAdd(r, int16_t{1}, &i));
        COM_RETURN_IF_ERROR(com::CheckedAdd(c, int16_t{1}, &j));
        Text value;
        COM_RETURN_IF_ERROR(CellText(GraphArr, i, j, &value));
        COM_RETURN_IF_ERROR(Put(chart, chart::kCursorValue, value));
        COM_RETURN_IF_ERROR(com::CheckedAdd(r, int16_t{1}, &r));
      }
      COM_RETURN_IF_ERROR(com::CheckedAdd(c, int16_t{1}, &c));
    }
    COM_RETURN_IF_ERROR(Put(chart, chart::kDisplaySwitch, Variant(true)));
    Variant actions[4] = {Variant(int16_t{0}), Variant(int16_t{0}), Variant(int16_t{0}),
                          Variant(int16_t{0})};
    // The same array serves both coded actions, so whatever the chart writes into it here is
    // passed on to the second one.
    COM_RETURN_IF_ERROR(CodedAction(chart, 4, actions));
    COM_RETURN_IF_ERROR(Call(chart, chart::kCopyPicture));
    COM_RETURN_IF_ERROR(CodedAction(chart, 3, actions));
    return Call(chart, chart::kClosingAction);
  });
}

Status UserControl1::cmdUpdate_click() {
  return com::Guard([&]() -> Status {
    return graphdata::RefreshGraph(Ref<graphdata::IUserControl1>::Share(this), GraphSource_);
  });
}

Status UserControl1::Chart2d_Click() {
  // After Plotize the clicks give kinds 1 to 9, then 10 % 10 = 0, then 1 again. If the put fails
  // the counter stays, and the next click tries the same kind.
  const int16_t kind = static_cast<int16_t>(ChartCycle_ % 10);
  COM_RETURN_IF_ERROR(Put(MSChart1_.get(), chart::kChartKind, Variant(int32_t{kind})));
  return com::CheckedAdd(ChartCycle_, int16_t{1}, &ChartCycle_);
}

Status UserControl1::cmdPrint_Click() {
  // The picture reaches the printer by way of the clipboard, so this copy must come first, and it
  // replaces what the clipboard held.
  COM_RETURN_IF_ERROR(Call(MSChart1_.get(), chart::kCopyPicture));
  platform::Picture picture;
  COM_RETURN_IF_ERROR(platform::clipboard().GetPicture(platform::kPictureFormat, &picture));
  const int32_t picture_width = picture.Width();
  const int32_t picture_height = picture.Height();
  platform::Printer& printer = platform::printer();
  float width = 0, width_again = 0;
  COM_RETURN_IF_ERROR(printer.ScaleWidth(&width));
  COM_RETURN_IF_ERROR(printer.ScaleWidth(&width_again));
  if (picture_width == 0) {
    return Status::DivisionByZero("the clipboard's picture has no width");
  }
  // Keeps the picture's proportions at full page width: 400 by 300 on a page 12000 wide gives
  // 12000 / 400 * 300 = 9000. Only the ratio of the picture's sides counts, so its units do not
  // matter.
  const double height = static_cast<double>(width_again) / picture_width * picture_height;
  COM_RETURN_IF_ERROR(printer.PaintPicture(picture, 0, 0, width, height));
  return printer.EndDoc();
}

Status UserControl1::UserControl_Resize() {
  if (!widget_) return Status::NoObject("the view's window is gone");
  const float inner_width = PixelsToTwips(widget_->width(), widget_->logicalDpiX());
  const float inner_height = PixelsToTwips(widget_->height(), widget_->logicalDpiY());
  // The chart must be moved first, because the buttons are placed from its new width and height.
  chart_site_->Move(0, 0, inner_width, inner_height);
  update_site_->Move(chart_site_->Width() - kUpdateFromRight,
                     chart_site_->Height() - kButtonsFromBottom);
  change_site_->Move(chart_site_->Width() - kChangeFromRight,
                     chart_site_->Height() - kButtonsFromBottom);
  print_site_->Move(chart_site_->Width() - kPrintFromRight,
                    chart_site_->Height() - kButtonsFromBottom);
  return Status::Ok();
}

Status UserControl1::ChildControls(std::vector<platform::ChildControl>* children) {
  children->clear();
  const auto add = [&](const char16_t* name, const ControlSite& site, Ref<com::IUnknown> object) {
    const TwipRect& g = site.geometry();
    // Geometry is given in twips, as the sites keep it. The three buttons carry a null object;
    // only the chart has one to hand out.
    children->push_back({Text(name), g.left, g.top, g.width, g.height, std::move(object)});
  };
  add(u"cmdUpdate", *update_site_, nullptr);
  add(u"cmdPrint", *print_site_, nullptr);
  add(u"Chart2d", *change_site_, nullptr);
  add(u"MSChart1", *chart_site_, Ref<com::IUnknown>(MSChart1_));
  return Status::Ok();
}

const com::DispatchTable<UserControl1>& UserControl1::Table() {
  // Built on the first call and shared by all views. The click handlers for Change Chart and Print
  // are not listed, so callers by member number cannot reach them.
  static const com::DispatchTable<UserControl1> kTable(
      kInterface,
      {{kPlotize, InvokeKind::kMethod,
        [](UserControl1& self, com::Arguments& args, Variant*) {
          // Plotize takes its source by non-const reference, so the second argument is passed as
          // the caller's own target.
          return self.Plotize(args.Array(0), args.Target(1).text());
        }},
       {kCmdUpdateClick, InvokeKind::kMethod,
        [](UserControl1& self, com::Arguments&, Variant*) { return self.cmdUpdate_click(); }}});
  return kTable;
}

}  // namespace view
