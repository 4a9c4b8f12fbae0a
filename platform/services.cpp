/*
 * Keeps one replaceable pointer per service, where null stands for the desktop implementation. The
 * accessors look at the pointer on each call, so a replacement takes effect from the next call on.
 * The setters hand back the previous pointer, which ScopedServices stores and puts back when it is
 * destroyed.
 */
#include "platform/services.h"

#include "platform/desktop.h"

namespace platform {
namespace {

MessageBox* current_message_box = nullptr;
Clipboard* current_clipboard = nullptr;
Printer* current_printer = nullptr;
EventFailures* current_event_failures = nullptr;

template <class Service>
Service* Swap(Service*& slot, Service* replacement) {
  Service* previous = slot;
  slot = replacement;
  return previous;
}

}  // namespace

MessageBox& message_box() {
  return current_message_box ? *current_message_box : desktop_message_box();
}
Clipboard& clipboard() { return current_clipboard ? *current_clipboard : desktop_clipboard(); }
Printer& printer() { return current_printer ? *current_printer : desktop_printer(); }
EventFailures& event_failures() {
  return current_event_failures ? *current_event_failures : desktop_event_failures();
}

MessageBox* SetMessageBox(MessageBox* s) { return Swap(current_message_box, s); }
Clipboard* SetClipboard(Clipboard* s) { return Swap(current_clipboard, s); }
Printer* SetPrinter(Printer* s) { return Swap(current_printer, s); }
EventFailures* SetEventFailures(EventFailures* s) { return Swap(current_event_failures, s); }

// The flags record which services were replaced, because a saved null alone is ambiguous: it can
// mean "left as it was" or "the desktop one was in use".
ScopedServices::ScopedServices(MessageBox* message_box, Clipboard* clipboard, Printer* printer,
                               EventFailures* event_failures)
    : set_{message_box != nullptr, clipboard != nullptr, printer != nullptr,
           event_failures != nullptr} {
  message_box_ = set_[0] ? SetMessageBox(message_box) : nullptr;
  clipboard_ = set_[1] ? SetClipboard(clipboard) : nullptr;
  printer_ = set_[2] ? SetPrinter(printer) : nullptr;
  event_failures_ = set_[3] ? SetEventFailures(event_failures) : nullptr;
}

// A saved null goes back too, restoring the desktop service. Nested scopes must end in reverse
// order, or an outer service is put back too early.
ScopedServices::~ScopedServices() {
  if (set_[0]) SetMessageBox(message_box_);
  if (set_[1]) SetClipboard(clipboard_);
  if (set_[2]) SetPrinter(printer_);
  if (set_[3]) SetEventFailures(event_failures_);
}

}  // namespace platform
