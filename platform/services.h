// Services: the platform services of this process, in one place.
//
// The add-in and its controls reach the message box, the clipboard, the
// printer and the event-failure sink only through here. Each starts as the
// desktop implementation (Qt); a host or a test puts its own in place with
// the setters and restores the previous one when done (ScopedServices). The
// services are not owned here: whoever sets one keeps it alive while set.
#ifndef TALLYSCOPE_PLATFORM_SERVICES_H_
#define TALLYSCOPE_PLATFORM_SERVICES_H_

// Callers include the header of the service they use (message_box.h,
// clipboard.h, printer.h, event_failures.h); this one names them only, so
// that code using the message box alone does not see Qt.
namespace platform {

class Clipboard;
class EventFailures;
class MessageBox;
class Printer;

MessageBox& message_box();
Clipboard& clipboard();
Printer& printer();
EventFailures& event_failures();

// Each returns the service it replaces; null restores the desktop one.
MessageBox* SetMessageBox(MessageBox* service);
Clipboard* SetClipboard(Clipboard* service);
Printer* SetPrinter(Printer* service);
EventFailures* SetEventFailures(EventFailures* service);

// Puts services in place for its lifetime; null members leave that service
// as it is.
class ScopedServices {
 public:
  ScopedServices(MessageBox* message_box, Clipboard* clipboard, Printer* printer,
                 EventFailures* event_failures);
  ~ScopedServices();
  ScopedServices(const ScopedServices&) = delete;
  ScopedServices& operator=(const ScopedServices&) = delete;

 private:
  MessageBox* message_box_;
  Clipboard* clipboard_;
  Printer* printer_;
  EventFailures* event_failures_;
  bool set_[4];
};

}  // namespace platform

#endif  // TALLYSCOPE_PLATFORM_SERVICES_H_
