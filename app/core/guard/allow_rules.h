#pragma once
// Is a foreground window allowed during a study block? Pure functions of the window and the settings.

#include <QString>

#include "core/config/focus_config.h"
#include "native/native_platform.h"

bool isAllowedWindow(const ForegroundInfo& info, const FocusConfig& config);

// Whole-text wildcard match, case-insensitive: `*` any run, `?` one character; neither matches
// a line break. Runs in O(|pattern| * |text|) at worst, without backtracking blow-ups.
bool wildcardMatch(const QString& pattern, const QString& text);
