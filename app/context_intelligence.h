#pragma once
// The context check: does a window's title or address belong to a study field's vocabulary?

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include "focus_config.h"
#include "native_platform.h"

struct SmartContextVerdict {
  bool matched = false;
  QString reason;  // field name + ":multi" | ":single-long" | ":single-acronym" | ":single"

  static SmartContextVerdict negative() { return {}; }
  bool operator==(const SmartContextVerdict&) const = default;
};

class ContextIntelligence {
 public:
  static ContextIntelligence& instance();

  // Builds the vocabularies once (built-in lists plus the optional medical asset file).
  void ensureLoaded();
  SmartContextVerdict evaluate(const ForegroundInfo& info, const FocusConfig& config) const;

  bool isLoaded() const;
};
