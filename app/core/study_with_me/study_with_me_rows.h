#pragma once
// Row and completion helpers shared by the study-with-me service's source files.

#include <expected>

#include "core/config/data_file.h"
#include "core/study_with_me/study_with_me.h"

namespace swmrows {
inline QString textOf(const Json& object, const char* key) {
  const Json* v = jsonField(object, key);
  return v && v->is_string() ? toQString(v->get<std::string>()) : QString();
}

// A counter column: any number truncated, anything else 0.
inline qint64 countOf(const Json& row, const char* key) { return swmread::number(jsonField(row, key)).value_or(0); }

// The first row of an array answer, or null.
inline const Json* firstRow(const Json& answer) {
  if (!answer.is_array() || answer.empty() || !answer.front().is_object()) return nullptr;
  return &answer.front();
}

inline void finish(const SwmVoidDone& done, std::expected<void, QString> result = {}) {
  if (done) done(std::move(result));
}

// Completes `done` with the outcome of a request whose answer is not read.
inline void finishWith(const SwmVoidDone& done, const BackendResult& r) {
  r ? finish(done) : finish(done, std::unexpected(r.error()));
}
}  // namespace swmrows
