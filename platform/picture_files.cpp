#include "platform/picture_files.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <zlib.h>

#include "com/atomic_file.h"

namespace platform {
namespace {

// PNG written here with zlib rather than with QImage::save or libpng: a
// chart is a few flat colours on white, so rows go unfiltered (filter type
// 0) at zlib's fastest level, and the image is compressed in horizontal
// strips on a few threads at once, each strip a run of deflate blocks
// ending on a byte boundary (a sync flush), the last one final, so that
// the strips joined make one zlib stream, as pigz makes them; the stream's
// Adler-32 is combined from the strips'. On one thread, encoding would be
// most of what writing a report to a file costs, and neither QImage nor
// libpng spreads it over threads (docs/performance.md). Each strip repacks
// its rows (RGB32 to RGB) a few at a time into a buffer that stays in cache,
// rather than the whole image first. The file holds the signature, IHDR
// (8-bit RGB, not interlaced), one IDAT and IEND.

constexpr int kLevel = 1;                  // Z_BEST_SPEED
constexpr double kMaxPngPixels = double{1 << 28};  // 1 GiB drawn at 4 bytes a pixel
constexpr int kRowsPerChunk = 16;          // rows repacked per deflate call
constexpr int kMinRowsPerStrip = 64;       // below this a thread costs more than it saves
constexpr unsigned kMaxStrips = 8;

struct Strip {
  int first_row = 0;
  int rows = 0;
  std::unique_ptr<unsigned char[]> out;  // uninitialised: only what deflate writes is touched
  std::size_t size = 0;                  // bytes of `out` written
  uLong adler = 1;
  uLong raw = 0;  // uncompressed bytes: filter bytes and pixels
  bool ok = false;
};

void CompressStrip(const QImage& drawn, bool last, Strip* strip) {
  const int width = drawn.width();
  const std::size_t row_bytes = 1 + 3 * static_cast<std::size_t>(width);
  strip->raw = static_cast<uLong>(row_bytes * static_cast<std::size_t>(strip->rows));
  z_stream z{};
  if (deflateInit2(&z, kLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
  // A sync flush adds an empty stored block (5 bytes), and every block
  // boundary a few more.
  const std::size_t bound = deflateBound(&z, strip->raw) + 64;
  strip->out.reset(new (std::nothrow) unsigned char[bound]);
  if (!strip->out) {
    deflateEnd(&z);
    return;
  }
  std::vector<unsigned char> chunk(row_bytes * kRowsPerChunk);
  z.next_out = strip->out.get();
  z.avail_out = static_cast<uInt>(bound);
  uLong adler = adler32(0, nullptr, 0);
  bool ok = true;
  for (int done = 0; done < strip->rows && ok;) {
    const int n = std::min(kRowsPerChunk, strip->rows - done);
    unsigned char* o = chunk.data();
    for (int y = strip->first_row + done, end = y + n; y < end; ++y) {
      const auto* row = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
      *o++ = 0;  // filter type None
      for (int x = 0; x < width; ++x) {
        const QRgb p = row[x];
        o[0] = static_cast<unsigned char>(qRed(p));
        o[1] = static_cast<unsigned char>(qGreen(p));
        o[2] = static_cast<unsigned char>(qBlue(p));
        o += 3;
      }
    }
    done += n;
    const uInt bytes = static_cast<uInt>(o - chunk.data());
    adler = adler32(adler, chunk.data(), bytes);
    z.next_in = chunk.data();
    z.avail_in = bytes;
    const int flush = done < strip->rows ? Z_NO_FLUSH : (last ? Z_FINISH : Z_SYNC_FLUSH);
    const int r = deflate(&z, flush);
    // A flush is complete only with output room left over.
    ok = z.avail_in == 0 && (flush == Z_FINISH     ? r == Z_STREAM_END
                             : flush == Z_NO_FLUSH ? r == Z_OK
                                                   : r == Z_OK && z.avail_out > 0);
  }
  strip->size = z.total_out;
  strip->adler = adler;
  strip->ok = ok;
  deflateEnd(&z);
}

void Put32(QByteArray& out, uint32_t v) {
  const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 8), static_cast<char>(v)};
  out.append(b, 4);
}

// A chunk is opened with room for its length and type, its data appended,
// and closed: the length and type filled in and the CRC appended.
void CloseChunk(QByteArray& out, qsizetype start, const char* type) {
  const uint32_t length = static_cast<uint32_t>(out.size() - start - 8);
  char* header = out.data() + start;
  const char length_bytes[4] = {static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                                static_cast<char>(length >> 8), static_cast<char>(length)};
  std::memcpy(header, length_bytes, 4);
  std::memcpy(header + 4, type, 4);
  const auto* typed = reinterpret_cast<const Bytef*>(header + 4);
  Put32(out, static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), typed, length + 4)));
}

qsizetype OpenChunk(QByteArray& out) {
  const qsizetype start = out.size();
  out.append(8, '\0');
  return start;
}

// How many strips an image of `height` rows is worked on in.
unsigned StripsFor(int height) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp(static_cast<unsigned>(height / kMinRowsPerStrip), 1u, std::min(cores, kMaxStrips));
}

// Runs `work(first_row, rows)` for each of `strips` strips of `height` rows,
// the first on this thread and the others on threads of their own (or on
// this one when no thread is to be had).
template <class Work>
void ForEachStrip(int height, unsigned strips, const Work& work) {
  const auto row = [&](unsigned i) {
    return static_cast<int>(static_cast<int64_t>(height) * i / strips);
  };
  std::vector<std::thread> threads;
  for (unsigned i = 1; i < strips; ++i) {
    try {
      threads.emplace_back([&work, first = row(i), rows = row(i + 1) - row(i)] { work(first, rows); });
    } catch (...) {
      work(row(i), row(i + 1) - row(i));
    }
  }
  work(0, row(1));
  for (std::thread& t : threads) t.join();
}

// White, as QImage::fill(Qt::white) leaves an RGB32 image, filled in strips
// at once: the image is fresh memory, and most of filling it is the first
// touch of each of its pages.
void FillWhite(QImage& image) {
  const qsizetype line = image.bytesPerLine();
  uchar* bits = image.bits();
  ForEachStrip(image.height(), StripsFor(image.height()), [&](int first, int rows) {
    std::memset(bits + line * first, 0xff, static_cast<std::size_t>(line) * static_cast<std::size_t>(rows));
  });
}

// `drawn` is opaque (RGB32); an empty result is a failure.
QByteArray EncodePng(const QImage& drawn) {
  const int width = drawn.width();
  const int height = drawn.height();
  if (width <= 0 || height <= 0 || drawn.format() != QImage::Format_RGB32) return {};

  const unsigned strips_wanted = StripsFor(height);
  std::vector<Strip> strips(strips_wanted);
  for (unsigned i = 0; i < strips_wanted; ++i) {
    strips[i].first_row = static_cast<int>(static_cast<int64_t>(height) * i / strips_wanted);
    strips[i].rows =
        static_cast<int>(static_cast<int64_t>(height) * (i + 1) / strips_wanted) - strips[i].first_row;
  }
  {
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < strips_wanted; ++i) {
      Strip* strip = &strips[i];
      const bool last = i + 1 == strips_wanted;
      try {
        threads.emplace_back([&drawn, strip, last] { CompressStrip(drawn, last, strip); });
      } catch (...) {  // no thread to be had: this one does it
        CompressStrip(drawn, last, strip);
      }
    }
    CompressStrip(drawn, strips_wanted == 1, &strips[0]);
    for (std::thread& t : threads) t.join();
  }
  uLong adler = strips[0].adler;
  std::size_t deflated = 0;
  for (std::size_t i = 0; i < strips.size(); ++i) {
    if (!strips[i].ok) return {};
    if (i > 0) adler = adler32_combine(adler, strips[i].adler, static_cast<z_off_t>(strips[i].raw));
    deflated += strips[i].size;
  }

  QByteArray png;
  png.reserve(static_cast<qsizetype>(8 + 25 + 12 + 2 + deflated + 4 + 12));
  png.append("\x89PNG\r\n\x1a\n", 8);
  qsizetype chunk = OpenChunk(png);
  Put32(png, static_cast<uint32_t>(width));
  Put32(png, static_cast<uint32_t>(height));
  png.append("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, filter method 0, no interlace
  CloseChunk(png, chunk, "IHDR");
  chunk = OpenChunk(png);
  png.append("\x78\x01", 2);  // zlib: deflate, 32 KiB window, fastest level
  for (const Strip& strip : strips) {
    png.append(reinterpret_cast<const char*>(strip.out.get()), static_cast<qsizetype>(strip.size));
  }
  Put32(png, static_cast<uint32_t>(adler));
  CloseChunk(png, chunk, "IDAT");
  chunk = OpenChunk(png);
  CloseChunk(png, chunk, "IEND");
  return png;
}

}  // namespace

QByteArray RenderSvg(const Picture& picture) {
  QByteArray svg;
  QBuffer buffer(&svg);
  buffer.open(QIODevice::WriteOnly);
  QSvgGenerator generator;
  generator.setOutputDevice(&buffer);
  const QSizeF size = picture.SourceSize();
  generator.setSize(size.toSize());
  generator.setViewBox(QRectF(QPointF(0, 0), size));
  generator.setTitle(QStringLiteral("Tallyscope chart"));
  QPainter painter(&generator);
  picture.Draw(painter, QRectF(QPointF(0, 0), size));
  painter.end();
  return svg;
}

QByteArray RenderPng(const Picture& picture, double scale) {
  const double width = std::round(picture.SourceSize().width() * scale);
  const double height = std::round(picture.SourceSize().height() * scale);
  // Checked in floating point, before any conversion: a size that rounds to
  // nothing, or one too large to draw, gives no image rather than a wrapped
  // integer.
  if (!(width >= 1 && height >= 1 && width * height <= kMaxPngPixels)) return {};
  const QSize size(static_cast<int>(width), static_cast<int>(height));
  QImage image(size, QImage::Format_RGB32);
  if (image.isNull()) return {};  // no memory for it
  FillWhite(image);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  picture.Draw(painter, QRectF(QPointF(0, 0), QSizeF(size)));
  painter.end();
  return EncodePng(image);
}

com::Status WriteOutputFile(const QString& path, const QByteArray& bytes) {
  return com::WriteOutputFile(QFile::encodeName(path).toStdString(),
                              std::string_view(bytes.constData(), bytes.size()));
}

com::Status WritePng(const Picture& picture, const QString& path, double scale) {
  if (picture.empty()) return com::Status::InvalidArgument("no picture to write");
  const QByteArray png = RenderPng(picture, scale);
  if (png.isEmpty()) {
    const QSizeF size = picture.SourceSize() * scale;
    return com::Status::Failed(QFile::encodeName(path).toStdString() +
                               ": the picture cannot be encoded as a PNG of " +
                               std::to_string(std::lround(size.width())) + " x " +
                               std::to_string(std::lround(size.height())) + " pixels");
  }
  return WriteOutputFile(path, png);
}

com::Status WriteSvg(const Picture& picture, const QString& path) {
  if (picture.empty()) return com::Status::InvalidArgument("no picture to write");
  return WriteOutputFile(path, RenderSvg(picture));
}

}  // namespace platform
