// Conversions between the object model's texts and Qt's strings. Both are
// UTF-16, so nothing is lost either way; a null text becomes a null QString
// and back.
#ifndef TALLYSCOPE_PLATFORM_QT_TEXT_H_
#define TALLYSCOPE_PLATFORM_QT_TEXT_H_

#include <QString>

#include "com/text.h"

namespace platform {

inline QString ToQString(const com::Text& text) {
  if (text.is_null()) return QString();
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

inline com::Text FromQString(const QString& string) {
  if (string.isNull()) return com::Text();
  return com::Text(std::u16string_view(reinterpret_cast<const char16_t*>(string.utf16()),
                                       static_cast<std::size_t>(string.size())));
}

}  // namespace platform

#endif  // TALLYSCOPE_PLATFORM_QT_TEXT_H_
