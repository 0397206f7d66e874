#pragma once
// The home overlays' own sizes, radii, type and timings, where no kit control draws them; one
// record per look through qbLookOf, the same in every look unless a record says otherwise.

#include "kit/theme/qb_theme.h"

// The profile dialogs: the text link, the bordered boxes, the copy button, the replace rows and
// the word and share-code rows.
struct ProfileDialogLook {
  int linkHeight = 18;
  qreal boxRadius = 14, boxFillOpacity = 0.5;
  int copyButton = 32, copyMs = 180;
  qreal copyRadius = 10, copyIcon = 16;
  int replaceRowHeight = 50, replaceHoverMs = 120;
  qreal replaceRowRadius = 10;
  int addButtonWidth = 80, codeFieldHeight = 36, lookupButtonWidth = 88;
  static ProfileDialogLook forMode(QBThemeMode) { return {}; }
};

// The statistics overlay: the cards' icon tiles, the headers and the rail's date block.
struct StatsOverlayLook {
  int iconTile = 28;
  qreal iconTileRadius = 8, iconTileIcon = 16;
  int ankiHeaderHeight = 44, distractionsHeaderHeight = 40, railInfoHeight = 40;
  static StatsOverlayLook forMode(QBThemeMode) { return {}; }
};

// The customize overlay's allowed-words dialog.
struct CustomizeLook {
  int wordFieldHeight = 34, addButtonWidth = 86, removeButton = 28, wordLineHeight = 34;
  static CustomizeLook forMode(QBThemeMode) { return {}; }
};

// The notes sheet: its panel, the tab strip, the editor's box and the check cell before a line.
struct NotesSheetLook {
  qreal sheetRadius = 22, editorRadius = 14;
  QSize checkCell{24, 28};
  int lineHeight = 28;
  qreal checkBox = 16, checkRadius = 4, checkIcon = 12;
  qreal tabTextSize = 12.5, tabArrow = 16, tabGap = 6;
  int tabTextWeight = 700;
  int checkMs = 120, slideMs = 380, dimMs = 320;
  static NotesSheetLook forMode(QBThemeMode) { return {}; }
};
