/*
 * Copies one look's values into an OverlayStyle with no computation. The backdrop and the notes
 * sheet's values come from the look's overlay record, the cards from its panel card, the sheet's
 * fill and outline from its frosted panel, the texts from its text styles, and the danger colour
 * from the look itself.
 */
#include "screens/home/overlay_style.h"

OverlayStyle OverlayStyle::forTheme(const QBTheme& t) {
  const QBTextStyles& ts = t.textStyles;
  const QBOverlayLook& o = t.overlay;
  OverlayStyle s;
  s.backdropTint = o.backdropTint;
  s.backdropBlur = o.backdropBlur;
  const QBCardLook& card = t.cards.panel;
  s.cardFill = card.fill;
  s.cardOutline = card.outline;
  s.cardOutlineWidth = card.outlineWidth;
  s.cardShadow = card.shadow;
  // The sheet is a frosted panel of the look.
  s.sheetFill = t.frostedPanel.fill;
  s.sheetOutline = t.frostedPanel.outline;
  s.sheetOutlineWidth = t.frostedPanel.outlineWidth;
  s.sheetBlur = o.sheetBlur;
  s.notesDim = o.notesDim;
  s.notesDimOpacity = o.notesDimOpacity;
  s.editorOutlineWidth = o.editorOutlineWidth;
  s.checkOutlineWidth = o.checkOutlineWidth;
  s.eyebrow = ts.eyebrow;
  s.title = ts.title;
  s.caption = ts.caption;
  s.body = ts.body;
  s.bodyStrong = ts.bodyStrong;
  s.heading = ts.heading;
  s.danger = t.danger;
  s.ankiGood = o.ankiGood;
  s.ankiHard = o.ankiHard;
  s.ankiAgain = o.ankiAgain;
  s.ankiEasy = o.ankiEasy;
  return s;
}
