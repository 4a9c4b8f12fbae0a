/*
 * Opens controls in Qt windows that are never displayed and keeps one entry per view. AddView
 * appends entries and view() finds them by position, so entries must never be removed or
 * reordered. CloseAll deletes the windows but leaves the entries, which keeps the numbers valid.
 */
#include "kiv/hostobj/headless_views.h"

#include <QApplication>
#include <string>

#include "com/activation.h"
#include "com/guard.h"
#include "platform/control.h"
#include "platform/qt_text.h"

namespace kiv::hostobj {

// The windows have no Qt parent that would delete them.
HeadlessViews::~HeadlessViews() { CloseAll(); }

com::Status HeadlessViews::AddView(const com::Text& title, const com::Text& class_name,
                                   com::Ref<com::IUnknown>* control) {
  return com::Guard([&]() -> com::Status {
    // Cleared first, so that the failure returns below leave the caller with an empty reference.
    control->reset();
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
      return com::Status::Failed("views need a QApplication, and there is none");
    }
    com::Ref<com::IUnknown> object;
    COM_RETURN_IF_ERROR(com::CreateObject(class_name, &object));
    com::Ref<platform::IControl> placeable;
    if (!object || !object.As(&placeable).ok()) {
      return com::Status::TypeMismatch(class_name.ToUtf8() + " is no control a window can hold");
    }
    QWidget* widget = placeable->widget();
    if (!widget) return com::Status::Failed(class_name.ToUtf8() + " made a control without a widget");

    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(platform::ToQString(title));
    window->setAttribute(Qt::WA_DontShowOnScreen);
    // A control's widget comes at its design size; one without a size gets
    // Qt's default size for a window.
    const QSize size = widget->size().isEmpty() ? QSize(640, 480) : widget->size();
    // setParent() hides the widget, hence its own show() after the window's.
    widget->setParent(window.get());
    widget->setGeometry(QRect(QPoint(0, 0), size));
    window->resize(size);
    window->show();
    widget->show();

    View view;
    // Taken before the push_back: the first view finds an empty list and gets 1.
    view.number = static_cast<int>(views_.size()) + 1;
    view.title = title;
    view.class_name = class_name;
    view.window = window.release();
    view.control = object;
    views_.push_back(std::move(view));
    *control = std::move(object);
    return com::Status::Ok();
  });
}

const HeadlessViews::View* HeadlessViews::view(int number) const {
  // With two views open, 0 and 3 both give null.
  if (number < 1 || number > static_cast<int>(views_.size())) return nullptr;
  return &views_[static_cast<std::size_t>(number - 1)];
}

com::Status HeadlessViews::Resize(int number, QSize size) {
  const View* v = view(number);
  // A closed view still has its entry, so the window is tested as well.
  if (!v || !v->window) {
    return com::Status::InvalidArgument("no open view " + std::to_string(number));
  }
  v->window->resize(size);
  com::Ref<platform::IControl> placeable;
  // The window has no layout to pass its new size on, so the control's widget is sized by hand.
  if (v->control.As(&placeable).ok() && placeable->widget()) {
    placeable->widget()->setGeometry(QRect(QPoint(0, 0), size));
  }
  return com::Status::Ok();
}

void HeadlessViews::CloseAll() {
  // Deleting a window clears its QPointer, so a second call, such as the destructor's, deletes
  // only nulls.
  for (View& v : views_) delete v.window.data();
}

}  // namespace kiv::hostobj
