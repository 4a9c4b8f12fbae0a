#include "kiv/desktop/count_text.h"

#include <QLocale>

namespace kiv::desktop {

QString CountText(int64_t n) {
  const QLocale locale;
  // Qt gives the C locale English grouping; C itself groups none.
  if (locale.language() == QLocale::C) return QString::number(n);
  return locale.toString(static_cast<qlonglong>(n));
}

std::string CountTextUtf8(int64_t n) { return CountText(n).toStdString(); }

}  // namespace kiv::desktop
