#pragma once
// A track's cover as the panel uses it: the mean colour of its counting pixels (the trace's
// tint) and the square picture of the disc, decoded once, off the UI thread.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <optional>

// The mean colour of a cover's pixels that are neither too dark, too light nor transparent;
// none when no pixel counts or the bytes are no picture.
std::optional<QColor> averageColor(const QByteArray& encoded);

struct CoverArt {
  std::optional<QColor> average;
  QImage disc;  // the middle square, `side` pixels; null when the bytes are no picture
};
CoverArt decodeCover(const QByteArray& encoded, int side);
