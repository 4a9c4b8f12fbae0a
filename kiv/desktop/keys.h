// The desktop window's keys for its own commands, set here rather than
// taken from the platform's standard keys: those come from the platform
// plug-in and the desktop theme plug-in, and some know no key for Quit and
// put Ctrl+F4 first for Close (Qt's offscreen, VNC and framebuffer
// platforms, and themes that bring key bindings of their own). Kiv's keys
// are the same on every desktop, and the menus and the README show them.
#ifndef TALLYSCOPE_KIV_DESKTOP_KEYS_H_
#define TALLYSCOPE_KIV_DESKTOP_KEYS_H_

#include <QKeySequence>
#include <QList>

namespace kiv::desktop {

inline QKeySequence OpenKey() { return QKeySequence(Qt::CTRL | Qt::Key_O); }
inline QKeySequence QuitKey() { return QKeySequence(Qt::CTRL | Qt::Key_Q); }
// Close View: Ctrl+W, shown in the menu, and Ctrl+F4 for those used to it.
inline QList<QKeySequence> CloseViewKeys() {
  return {QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::CTRL | Qt::Key_F4)};
}

}  // namespace kiv::desktop

#endif  // TALLYSCOPE_KIV_DESKTOP_KEYS_H_
