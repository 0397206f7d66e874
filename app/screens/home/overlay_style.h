#pragma once
// The look values of the home screen's overlays (notes sheet, statistics, customize, profile
// dialogs), gathered from a look's records; their paint code holds no values of its own.

#include <QColor>
#include <optional>

#include "kit/theme/qb_theme.h"

struct OverlayStyle {
  // Full-window overlays: the screen behind, blurred and tinted in every look.
  QColor backdropTint;
  qreal backdropBlur = 2;
  // Cards inside the panels.
  QColor cardFill, cardOutline;
  qreal cardOutlineWidth = 1;
  std::optional<QColor> cardShadow;  // the quorbi look's hard shadow, offset (3, 3)
  // The notes sheet, its dim layer and its editor.
  QColor sheetFill, sheetOutline;
  qreal sheetOutlineWidth = 1;
  qreal sheetBlur = 24;  // 0: no blur
  QColor notesDim;
  qreal notesDimOpacity = 0.55;
  qreal editorOutlineWidth = 1;
  qreal checkOutlineWidth = 1.5;
  // Texts.
  QBTextStyle eyebrow, title, caption, body, bodyStrong, heading;
  QColor danger;
  // Anki tiles: good, hard, again, easy.
  QColor ankiGood, ankiHard, ankiAgain, ankiEasy;

  static OverlayStyle forTheme(const QBTheme& theme);
};
