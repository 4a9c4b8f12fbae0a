// ControlSite: a child control as its container sees it, in twips.
//
// The container keeps each child's left, top, width and height in twips, as
// the layout set them, and places the child's widget at the nearest pixels.
// Reading a child's width or height gives back the twips last set, not a
// value rounded through pixels, so layout arithmetic is exact and repeatable.
// A site may have no widget (a control without one, or one already gone);
// it still keeps its geometry.
#ifndef TALLYSCOPE_VIEW_CONTROL_SITE_H_
#define TALLYSCOPE_VIEW_CONTROL_SITE_H_

#include <QPointer>
#include <QWidget>

namespace view {

struct TwipRect {
  float left = 0, top = 0, width = 0, height = 0;
};

class ControlSite {
 public:
  ControlSite(QWidget* widget, TwipRect form_geometry);

  // Moves the control, keeping its size.
  void Move(float left, float top);
  // Moves and sizes the control.
  void Move(float left, float top, float width, float height);

  float Left() const { return geometry_.left; }
  float Top() const { return geometry_.top; }
  float Width() const { return geometry_.width; }
  float Height() const { return geometry_.height; }
  const TwipRect& geometry() const { return geometry_; }
  QWidget* widget() const { return widget_; }

 private:
  void Apply();

  QPointer<QWidget> widget_;
  TwipRect geometry_;
};

}  // namespace view

#endif  // TALLYSCOPE_VIEW_CONTROL_SITE_H_
