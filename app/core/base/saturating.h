#pragma once
// Counter arithmetic that stops at the ends of the range instead of wrapping, so a hand-edited
// file with a huge count can never turn a total negative.

#include <QtGlobal>
#include <limits>

inline qint64 saturatingAdd(qint64 a, qint64 b) {
  qint64 sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

inline qint64 saturatingSub(qint64 a, qint64 b) {
  qint64 difference = 0;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  return b < 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}
