// How the desktop window writes a count: with its digits grouped as the
// user's locale groups them ("2,000,000" in English, "2.000.000" in German,
// "2000000" in a locale that groups none, such as C). The command line
// keeps plain digits everywhere, since scripts read what it prints.
#ifndef TALLYSCOPE_KIV_DESKTOP_COUNT_TEXT_H_
#define TALLYSCOPE_KIV_DESKTOP_COUNT_TEXT_H_

#include <QString>
#include <cstdint>
#include <string>

namespace kiv::desktop {

QString CountText(int64_t n);
std::string CountTextUtf8(int64_t n);

}  // namespace kiv::desktop

#endif  // TALLYSCOPE_KIV_DESKTOP_COUNT_TEXT_H_
