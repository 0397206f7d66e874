#include "screens/home/overlay_style.h"

OverlayStyle OverlayStyle::forTheme(const QBTheme& t) {
  const QBTextStyles& ts = t.textStyles;
  OverlayStyle s;
  s.backdropTint = argb(0x52140E0A);
  s.cardFill = t.surface;
  s.cardOutline = t.border;
  s.cardOutlineWidth = t.isQuorbi() ? 2 : 1;
  if (t.isQuorbi()) s.cardShadow = t.ink;
  switch (t.mode) {
    case QBThemeMode::linenLight:
      s.sheetFill = argb(0xC7FFFAF2);
      s.sheetOutline = argb(0x8CFFFFFF);
      break;
    case QBThemeMode::linenDark:
      s.sheetFill = argb(0xC7261C13);
      s.sheetOutline = argb(0x1AFFDCB4);
      break;
    case QBThemeMode::quorbi:
      s.sheetFill = argb(0xFFFFF7E2);
      s.sheetOutline = t.border;
      s.sheetOutlineWidth = 2.5;
      s.sheetBlur = 0;
      break;
  }
  s.notesDim = argb(0xCC140E0A);
  s.editorOutlineWidth = t.isQuorbi() ? 2 : 1;
  s.checkOutlineWidth = t.isQuorbi() ? 2 : 1.5;
  s.eyebrow = ts.eyebrow;
  s.title = ts.title;
  s.caption = ts.caption;
  s.body = ts.body;
  s.bodyStrong = ts.bodyStrong;
  s.heading = ts.heading;
  s.danger = argb(0xFFC25A4A);
  s.ankiGood = argb(0xFF5C8A4E);
  s.ankiHard = argb(0xFFB85F2E);
  s.ankiAgain = argb(0xFFC24A4A);
  s.ankiEasy = argb(0xFF7A55B5);
  return s;
}
