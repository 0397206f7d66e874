/*
 * Parses typed whole numbers by hand, digit by digit into an unsigned magnitude, refusing any
 * value that would leave the signed 64-bit range.
 */
#include "core/home_model/whole_number.h"

#include <cstdint>

std::optional<qint64> parseWholeNumber(const QString& text) {
  const QString t = text.trimmed();
  qsizetype i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) negative = t[i++] == u'-';
  int base = 10;
  if (i + 1 < t.size() && t[i] == u'0' && (t[i + 1] == u'x' || t[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  // A sign alone, or "0x" alone, leaves no digits and is refused.
  if (i == t.size()) return std::nullopt;
  // The magnitude in 64 unsigned bits; the limit is one more for a negative value.
  const std::uint64_t limit = negative ? std::uint64_t(INT64_MAX) + 1 : std::uint64_t(INT64_MAX);
  std::uint64_t value = 0;
  for (; i < t.size(); ++i) {
    const char16_t c = t[i].unicode();
    int digit;
    if (c >= u'0' && c <= u'9') digit = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f') digit = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F') digit = c - u'A' + 10;
    else return std::nullopt;
    // Checking before multiplying keeps value * base + digit within the limit: 9223372036854775807
    // is accepted, and one more is accepted only with a minus sign.
    if (value > (limit - std::uint64_t(digit)) / std::uint64_t(base)) return std::nullopt;
    value = value * std::uint64_t(base) + std::uint64_t(digit);
  }
  // The most negative value is handled on its own, because its magnitude does not fit in qint64 to
  // be negated.
  if (negative) return value == std::uint64_t(INT64_MAX) + 1 ? INT64_MIN : -qint64(value);
  return qint64(value);
}
