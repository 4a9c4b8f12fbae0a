#include "kiv/desktop/count_text.h"

#include <QLocale>

namespace kiv::desktop {

QString CountText(int64_t n) { return QLocale().toString(static_cast<qlonglong>(n)); }

std::string CountTextUtf8(int64_t n) { return CountText(n).toStdString(); }

}  // namespace kiv::desktop
