// The desktop window's icons, drawn here rather than shipped as files: Kiv's
// own (the main window) and that of a view an add-in opens (a small chart),
// each at the sizes window managers and task bars ask for.
#ifndef TALLYSCOPE_KIV_DESKTOP_ICONS_H_
#define TALLYSCOPE_KIV_DESKTOP_ICONS_H_

#include <QIcon>

namespace kiv::desktop {

QIcon KivIcon();
QIcon ViewIcon();

}  // namespace kiv::desktop

#endif  // TALLYSCOPE_KIV_DESKTOP_ICONS_H_
