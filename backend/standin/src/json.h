#pragma once
// JSON that comes from outside: nesting bounded on the way in, valid UTF-8 on the way out.

#include <QByteArray>
#include <expected>
#include <nlohmann/json.hpp>

using JsonValue = nlohmann::ordered_json;

// The deepest nesting of arrays and objects a body, a message or a stored change may have.
inline constexpr int kMaxJsonDepth = 64;

enum class JsonError { Invalid, TooDeep };

// Parses `text`; deeper nesting than `maxDepth` is refused before the parser sees it.
std::expected<JsonValue, JsonError> parseJson(const QByteArray& text, int maxDepth = kMaxJsonDepth);

// Compact text of `value`; a string that is not UTF-8 gets U+FFFD in place of its bad bytes.
QByteArray jsonText(const JsonValue& value);

// `text` with every byte sequence that is not UTF-8 replaced by U+FFFD.
QByteArray validUtf8(const QByteArray& text);
std::string validUtf8String(const QByteArray& text);
