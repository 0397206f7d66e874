#pragma once
// Whole numbers typed into the settings forms.

#include <QString>
#include <optional>

// The text trimmed: an optional sign, then decimal digits, or a hexadecimal number after "0x"
// or "0X". Leading zeros stay decimal ("010" is ten). Anything else is no number: empty text,
// a fraction, letters, and any value outside the signed 64-bit range
// -9223372036854775808 ... 9223372036854775807.
std::optional<qint64> parseWholeNumber(const QString& text);
