#include "core/base/text_cut.h"

#include <QTextBoundaryFinder>

namespace qbtext {

QString cutUtf16(const QString& text, int max) {
  if (text.size() <= max) return text;
  if (max <= 0) return {};
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  finder.setPosition(max);
  if (!finder.isAtBoundary()) finder.toPreviousBoundary();
  qsizetype end = finder.position();
  if (end <= 0) {
    // One character longer than the limit: fall back to whole code points.
    end = max;
    if (text.at(end - 1).isHighSurrogate()) --end;
  }
  return text.left(end);
}

}  // namespace qbtext
