/*
 * Guards JSON that comes from outside the process. parseJson first runs a cheap scan that counts
 * bracket nesting outside strings, so over-deep text is refused before the recursive parser sees
 * it. It then parses without exceptions and reports Invalid for a discarded value. On the way out,
 * jsonText and validUtf8 put U+FFFD in place of bytes that are not UTF-8.
 */
#include "json.h"

#include <QString>
#include <QUtf8StringView>

namespace {

// The nesting depth of arrays and objects, counted outside strings in one pass.
bool nestingWithin(const QByteArray& text, int maxDepth) {
  int depth = 0;
  bool inString = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // A backslash skips the byte after it, so an escaped quote such as \" does not end the
      // string early.
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // Only the upward count is checked, so stray closers that push depth below zero never
      // refuse; the parser rejects such unbalanced text afterwards.
      if (++depth > maxDepth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

}  // namespace

std::expected<JsonValue, JsonError> parseJson(const QByteArray& text, int maxDepth) {
  if (!nestingWithin(text, maxDepth)) return std::unexpected(JsonError::TooDeep);
  JsonValue value = JsonValue::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return std::unexpected(JsonError::Invalid);
  return value;
}

QByteArray jsonText(const JsonValue& value) {
  return QByteArray::fromStdString(value.dump(-1, ' ', false, JsonValue::error_handler_t::replace));
}

QByteArray validUtf8(const QByteArray& text) {
  if (QUtf8StringView(text).isValidUtf8()) return text;
  return QString::fromUtf8(text).toUtf8();
}

std::string validUtf8String(const QByteArray& text) { return validUtf8(text).toStdString(); }
