/*
 * Chooses a series colour by meaning first and by place second: the label, trimmed and in small
 * letters, is looked up in a fixed table, and the palette answers when nothing matches. The tables
 * are constant, so equal arguments give equal colours.
 */
#include "platform/chart/series_colours.h"

#include <QString>
#include <iterator>

#include "platform/qt_text.h"

namespace platform::chart {
namespace {

// A qualitative palette whose neighbours stay apart for most eyes.
constexpr QRgb kPalette[] = {0x4E79A7, 0xF28E2B, 0xE15759, 0x76B7B2, 0x59A14F,
                             0xEDC948, 0xB07AA1, 0xFF9DA7, 0x9C755F, 0xBAB0AC};

// The meanings, in the palette's own tones so that they sit well with it.
constexpr QRgb kGood = 0x59A14F;
constexpr QRgb kBad = 0xE15759;
constexpr QRgb kNotDone = 0xBAB0AC;
constexpr QRgb kWaiting = 0xEDA247;
constexpr QRgb kDropped = 0x79706E;
constexpr QRgb kOpen = 0x4E79A7;
constexpr QRgb kUnknown = 0xB07AA1;

struct Meaning {
  const char* label;  // in small letters
  QRgb colour;
};
// Entries are compared whole with a key in small letters, so a capital here would never match, and
// "passed" needs its own entry beside "pass".
constexpr Meaning kMeanings[] = {
    {"pass", kGood},         {"passed", kGood},       {"complete", kGood},
    {"completed", kGood},    {"done", kGood},         {"fail", kBad},
    {"failed", kBad},        {"error", kBad},         {"not run", kNotDone},
    {"skipped", kNotDone},   {"deferred", kWaiting},  {"deffered", kWaiting},
    {"blocked", kWaiting},   {"verified", kWaiting},  {"in progress", kWaiting},
    {"cancelled", kDropped}, {"canceled", kDropped},  {"new", kOpen},
    {"open", kOpen},
};

}  // namespace

QColor PaletteColour(int index) {
  const int n = static_cast<int>(std::size(kPalette));
  // The second remainder brings negative places into range: -1 gives 9, the last colour, and 10
  // gives 0.
  return QColor(kPalette[((index % n) + n) % n]);
}

QColor SeriesColour(const com::Text& label, int index) {
  const QString text = ToQString(label);
  const QString key = text.trimmed().toLower();
  // Tests the untrimmed text, since both cases trim to an empty key: "" takes the palette's
  // colour, "  " takes kUnknown.
  if (key.isEmpty()) return text.isEmpty() ? PaletteColour(index) : QColor(kUnknown);
  for (const Meaning& m : kMeanings) {
    if (key == QLatin1String(m.label)) return QColor(m.colour);
  }
  return PaletteColour(index);
}

}  // namespace platform::chart
