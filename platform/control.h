// IControl: an object that is also a widget a container can place; and
// IContainer, a control holding others.
//
// A control made from its class name (the graph view, the chart) offers this
// interface beside its dispatch interface. The container reparents the
// widget into itself and sizes it; from then on the widget belongs to its
// Qt parent and goes away with it. The object stays valid after that, but
// widget() then answers null.
#ifndef TALLYSCOPE_PLATFORM_CONTROL_H_
#define TALLYSCOPE_PLATFORM_CONTROL_H_

#include <vector>

#include "com/ref.h"
#include "com/status.h"
#include "com/text.h"
#include "com/unknown.h"

class QWidget;

namespace platform {

class IControl : public com::IUnknown {
 public:
  static constexpr com::Guid kIid = com::Guid::Parse("{3C9E2B10-6A4D-4E8F-B2A1-5C6D7E8F9A0B}");
  static constexpr const char* kName = "IControl";
  using Base = com::IUnknown;

  virtual QWidget* widget() = 0;

 protected:
  ~IControl() = default;
};

// One control inside a container, as the container placed it.
struct ChildControl {
  com::Text name;              // "MSChart1", "cmdUpdate", ...
  float left = 0, top = 0;     // twips, in the container
  float width = 0, height = 0;
  com::Ref<com::IUnknown> object;  // the control's object; empty for a plain button
};

// IContainer: a control that holds other controls (the graph view holds its
// chart and buttons). Its host reads the children to report what the
// control shows, without knowing the control's class.
class IContainer : public com::IUnknown {
 public:
  static constexpr com::Guid kIid = com::Guid::Parse("{3C9E2B12-6A4D-4E8F-B2A1-5C6D7E8F9A0B}");
  static constexpr const char* kName = "IContainer";
  using Base = com::IUnknown;

  // The children in the order of the container's form, with the geometry
  // its layout last gave them (in twips, exactly as computed).
  virtual com::Status ChildControls(std::vector<ChildControl>* children) = 0;

 protected:
  ~IContainer() = default;
};

}  // namespace platform

#endif  // TALLYSCOPE_PLATFORM_CONTROL_H_
