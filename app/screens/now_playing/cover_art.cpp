/*
 * Decodes a cover's bytes into the mean colour of its mid-tone opaque pixels and a centred square
 * crop; decodeCover decodes once and uses the same image for both.
 */
#include "screens/now_playing/cover_art.h"

namespace {

std::optional<QColor> averageOf(const QImage& decoded) {
  if (decoded.isNull()) return std::nullopt;
  const QImage image = decoded.convertToFormat(QImage::Format_RGBA8888);
  quint64 r = 0, g = 0, b = 0, kept = 0;
  for (int y = 0; y < image.height(); ++y) {
    const uchar* row = image.constScanLine(y);
    for (int x = 0; x < image.width(); ++x) {
      const uchar* px = row + 4 * x;
      const int sum = px[0] + px[1] + px[2];
      // Skipped: alpha under 100, near black (channel sum under 90) and near white (sum over 720).
      // E.g. (250, 240, 235) sums to 725 and is dropped.
      if (px[3] < 100 || sum < 90 || sum > 720) continue;
      r += px[0];
      g += px[1];
      b += px[2];
      ++kept;
    }
  }
  if (kept == 0) return std::nullopt;
  return QColor(int(r / kept), int(g / kept), int(b / kept));
}

}  // namespace

std::optional<QColor> averageColor(const QByteArray& encoded) { return averageOf(QImage::fromData(encoded)); }

CoverArt decodeCover(const QByteArray& encoded, int side) {
  const QImage decoded = QImage::fromData(encoded);
  CoverArt art{averageOf(decoded), {}};
  if (!decoded.isNull()) {
    // Scales until both sides reach `side`, then crops the middle. E.g. 200×100 at side 50 becomes
    // 100×50, cropped from x 25.
    art.disc = decoded.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    art.disc = art.disc.copy((art.disc.width() - side) / 2, (art.disc.height() - side) / 2, side, side);
  }
  return art;
}
