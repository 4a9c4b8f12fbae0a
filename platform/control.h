// IControl: an object that is also a widget a container can place.
//
// A control made from its class name (the graph view, the chart) offers this
// interface beside its dispatch interface. The container reparents the
// widget into itself and sizes it; from then on the widget belongs to its
// Qt parent and goes away with it. The object stays valid after that, but
// widget() then answers null.
#ifndef TALLYSCOPE_PLATFORM_CONTROL_H_
#define TALLYSCOPE_PLATFORM_CONTROL_H_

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

}  // namespace platform

#endif  // TALLYSCOPE_PLATFORM_CONTROL_H_
