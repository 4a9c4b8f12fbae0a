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

// The palette without kGood, kBad and kNotDone, in its own order.
constexpr QRgb kPaletteWithoutMeanings[] = {0x4E79A7, 0xF28E2B, 0x76B7B2, 0xEDC948,
                                            0xB07AA1, 0xFF9DA7, 0x9C755F};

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

// The colour that `label` means, if it means one.
bool MeaningOf(const com::Text& label, QColor* colour) {
  const QString text = ToQString(label);
  const QString key = text.trimmed().toLower();
  if (key.isEmpty()) {
    if (!text.isEmpty()) *colour = QColor(kUnknown);
    return !text.isEmpty();
  }
  for (const Meaning& m : kMeanings) {
    if (key == QLatin1String(m.label)) {
      *colour = QColor(m.colour);
      return true;
    }
  }
  return false;
}

}  // namespace

QColor PaletteColour(int index) {
  const int n = static_cast<int>(std::size(kPalette));
  // The second remainder brings negative places into range: -1 gives 9, the last colour, and 10
  // gives 0.
  return QColor(kPalette[((index % n) + n) % n]);
}

QColor SeriesColour(const com::Text& label, int index) {
  QColor meant;
  return MeaningOf(label, &meant) ? meant : PaletteColour(index);
}

QColor SliceColour(const com::Text& label, int index) {
  QColor meant;
  if (MeaningOf(label, &meant)) return meant;
  const int n = static_cast<int>(std::size(kPaletteWithoutMeanings));
  return QColor(kPaletteWithoutMeanings[((index % n) + n) % n]);
}

}  // namespace platform::chart
