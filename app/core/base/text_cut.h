#pragma once
// Cutting user text to a length without breaking a character apart.

#include <QString>

namespace qbtext {

// At most `max` UTF-16 units, cut at the last character boundary that fits, so a surrogate
// pair (or a character with its combining marks, or a joined emoji sequence) is dropped whole
// rather than split.
QString cutUtf16(const QString& text, int max);

}  // namespace qbtext
