#pragma once
// Hostile variants of a good JSON document, for the table tests of every reader of outside JSON.

#include <QByteArray>
#include <vector>

#include "core/config/data_file.h"

struct HostileText {
  const char* name;
  QByteArray bytes;
  bool fileOnly = false;  // only a file reader sees it (the bound on a file's size)
};

// 100 000 nested arrays.
inline QByteArray deeplyNested(int depth = 100000) { return QByteArray(depth, '[') + QByteArray(depth, ']'); }

// Each variant of `good` (a JSON object with at least one key) must read as damaged, as if the
// document were missing: cut short, of the wrong kind, with bad UTF-8, nested 100 000 deep, or
// larger than any real data file.
inline std::vector<HostileText> hostileVariants(const QByteArray& good) {
  const QByteArray body = good.mid(1);  // after the opening brace
  return {
      {"empty", ""},
      {"blank", " \n"},
      {"cut short", good.left(good.size() - 1)},
      {"cut in half", good.left(good.size() / 2)},
      {"an array", "[" + good + "]"},
      {"a text", "\"" + good.toBase64() + "\""},
      {"a number", "42"},
      {"null", "null"},
      {"bad UTF-8 in a key", "{\"\xff\xfe\": 1, " + body},
      {"bad UTF-8 in a text", "{\"x\": \"\xc3\x28\", " + body},
      {"a NUL byte", good.left(1) + QByteArray(1, '\0') + body},
      {"100 000-deep nesting", deeplyNested()},
      {"a 100 000-deep value", "{\"x\": " + deeplyNested() + ", " + body},
      {"a 100 000-deep object", QByteArray(100000, '{').replace("{", "{\"a\":") + "1" + QByteArray(100000, '}')},
      {"over-size", "{\"pad\": \"" + QByteArray(kMaxDataFileBytes, 'x') + "\", " + body, true},
  };
}
