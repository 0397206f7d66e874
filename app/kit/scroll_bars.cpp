/*
 * Styles Qt scroll bars with a theme's slim, rounded, semi-transparent handle on a transparent
 * track, with no arrow buttons. One style sheet covers both orientations, so a bar of either
 * orientation takes the matching half.
 */
#include "kit/scroll_bars.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

// ---- Scroll bar

void qbStyleScrollBar(QScrollBar* bar, const QBTheme& t) {
  const QBScrollBarLook& s = t.scrollBar;
  const QColor h = s.handle;
  // The same slim handle across or along: the bar's thickness and the handle's least length.
  QString sheet;
  // Each orientation names the dimension across the bar (its thickness) and the one along it (the
  // handle's minimum length): vertical gives "width" and "min-height".
  for (const auto& [name, across, along] : {std::tuple{"vertical", "width", "height"}, std::tuple{"horizontal", "height", "width"}})
    sheet += QStringLiteral("QScrollBar:%1 { background: transparent; %2: %3px; margin: %4px; }"
                            "QScrollBar::handle:%1 { background: rgba(%5, %6, %7, %8); border-radius: %9px; "
                            "min-%10: %11px; }"
                            "QScrollBar::add-line:%1, QScrollBar::sub-line:%1 { %10: 0; %2: 0; }"
                            "QScrollBar::add-page:%1, QScrollBar::sub-page:%1 { background: transparent; }")
                 .arg(QLatin1String(name), QLatin1String(across))
                 .arg(s.width)
                 .arg(s.margin)
                 .arg(h.red())
                 .arg(h.green())
                 .arg(h.blue())
                 .arg(h.alpha())
                 .arg(s.handleRadius)
                 .arg(QLatin1String(along))
                 .arg(s.minHandleLength);
  // Replaces any style sheet the bar had before.
  bar->setStyleSheet(sheet);
}

// Both bars are styled even when one is hidden, so they look right if shown later.
void qbStyleScrollBars(QAbstractScrollArea* area, const QBTheme& t) {
  qbStyleScrollBar(area->verticalScrollBar(), t);
  qbStyleScrollBar(area->horizontalScrollBar(), t);
}
