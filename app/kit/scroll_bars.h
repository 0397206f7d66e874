#pragma once

#include "kit/theme/qb_theme.h"

class QAbstractScrollArea;
class QScrollBar;

// Gives a scroll bar, of either orientation, the look's slim handle on no track.
void qbStyleScrollBar(QScrollBar* bar, const QBTheme& theme);
// Both scroll bars of an area.
void qbStyleScrollBars(QAbstractScrollArea* area, const QBTheme& theme);
