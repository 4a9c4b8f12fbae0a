// How the window shows a test's status: the same colour for the same
// status in every list, near the colours the reports' charts give the
// statuses, so that a red bar's tests are red in the list. A status the
// add-in does not draw is shown in the text's own colour.
#ifndef TALLYSCOPE_KIV_DESKTOP_STATUS_LOOK_H_
#define TALLYSCOPE_KIV_DESKTOP_STATUS_LOOK_H_

#include <QColor>
#include <QString>
#include <optional>

namespace kiv::desktop {

// The colour a status's text is shown in; none for the text's own.
std::optional<QColor> StatusColour(const QString& status);

}  // namespace kiv::desktop

#endif  // TALLYSCOPE_KIV_DESKTOP_STATUS_LOOK_H_
