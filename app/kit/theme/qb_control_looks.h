#pragma once
// The look values of the kit's controls beyond the colour roles: buttons per kind, the frosted
// card and panels, the toast, the scroll bar and the small controls' own colours. Each look fills
// its records once; paint code resolves them for a state and holds no values of its own.

#include <QColor>
#include <QList>
#include <QPointF>
#include <optional>

#include "kit/theme/qb_style_types.h"

struct QBTheme;

// One kind of push button; `gradientTop` valid means a vertical gradient instead of `fill`.
struct QBButtonKindLook {
  QColor content, hoverContent;
  QColor fill, hoverFill;
  QColor gradientTop, gradientBottom;
  QColor border, hoverBorder;
  bool flat = false;              // no outline and no shadow
  QBShadowList glow, hoverGlow;  // soft shadows of the linen looks at rest and while hovered
  qreal highlightOpacity = 0;    // the light top line
  bool tinted = false;           // a light tint while hovered, a dark one while pressed
  bool operator==(const QBButtonKindLook&) const = default;
};

struct QBButtonLooks {
  QBButtonKindLook primary, danger, secondary, ghost;
  std::optional<QColor> solidShadow;  // the quorbi look's offset shadow instead of soft ones
  QColor hoverTint, pressTint, highlight;
  qreal borderWidth = 1, sink = 1;    // sink: how far a fully pressed button moves down
  bool operator==(const QBButtonLooks&) const = default;
};

// The frosted card behind the main timer panel; colours at full opacity.
struct QBFrostLook {
  QColor fill, outline;
  qreal outlineOpacity = 1, outlineWidth = 1;
  QBBoxShadow shadow;
  qreal shadowGain = 1;  // the card's shadow opacity times this, at most 1
  qreal blurSigma = 8;   // at full frost
  qreal radius = 20;
  bool solid = false;    // a solid card with a hard shadow, its child clipped to the outline
  bool operator==(const QBFrostLook&) const = default;
};

// Translucent blurred panels (and the toast's body).
struct QBFrostedPanelLook {
  QColor fill, outline;
  qreal outlineWidth = 1, radius = 28;
  std::optional<QBBoxShadow> solidShadow;  // in place of the look's soft shadows, without blur
  qreal solidShadowOpacity = 1;
  bool operator==(const QBFrostedPanelLook&) const = default;
};

struct QBToastLook {
  QBTextStyle text;
  qreal radius = 14, blurSigma = 24, fillOpacity = 1;
  qreal paddingX = 18, paddingY = 12, left = 24, bottom = 32;
  bool operator==(const QBToastLook&) const = default;
};

// A card inside a panel: its box `inset` inside the widget, and where the look casts one, a hard
// shadow `shadowOffset` away that the box leaves room for.
struct QBCardLook {
  QColor fill, outline;
  qreal outlineWidth = 1, radius = 12, inset = 0;
  std::optional<QColor> shadow;
  QPointF shadowOffset;
  QBCardLook withRadius(qreal r) const { auto c = *this; c.radius = r; return c; }
  bool operator==(const QBCardLook&) const = default;
};

struct QBCardLooks {
  QBCardLook panel;    // the overlays' cards
  QBCardLook hero;     // the big figure's card: a panel card, rounder
  QBCardLook option;   // a small card among options: a panel card, less round
  QBCardLook profile;  // the friends manager's profile cards: flat in every look
  bool operator==(const QBCardLooks&) const = default;
};

// The modal panel and its round close button.
struct QBModalLook {
  qreal radius = 20, outlineWidth = 1;
  qreal closeSize = 28, closeRadius = 14, closeIconSize = 14, closeOutlineWidth = 1;
  qreal closeInset = 14;              // from the panel's top right corner
  std::optional<QColor> closeShadow;  // a hard shadow `closeShadowOffset` away
  QPointF closeShadowOffset;
  int closeHoverMs = 120;
  bool operator==(const QBModalLook&) const = default;
};

// The home screen's overlays beyond their cards and the frosted sheet's panel look: the screen
// behind a full-window overlay, the notes sheet's blur, dim layer and outlines, the Anki tiles.
struct QBOverlayLook {
  QColor backdropTint;
  qreal backdropBlur = 2;
  qreal sheetBlur = 24;  // 0: no blur
  QColor notesDim;
  qreal notesDimOpacity = 0.55;
  qreal editorOutlineWidth = 1, checkOutlineWidth = 1.5;
  QColor ankiGood, ankiHard, ankiAgain, ankiEasy;
  bool operator==(const QBOverlayLook&) const = default;
};

// The "studying together" pill: its dot, and the chip that counts the people not shown.
struct QBGroupSyncLook {
  QColor dot;
  QColor chipTop, chipBottom;
  QBTextStyle chipText, label;
  bool operator==(const QBGroupSyncLook&) const = default;
};

struct QBScrollBarLook {
  QColor handle;
  qreal width = 8, margin = 2, handleRadius = 2, minHandleLength = 24;
  bool operator==(const QBScrollBarLook&) const = default;
};

// The statistics overlays' focus figure, heat map, figure pills and heat legend.
struct QBActivityLook {
  QBTextStyle figureNumber, figureUnit;
  QBTextStyle monthLabel, monthTotal, weekday;
  QBTextStyle pillLabel, pillValue, pillUnit;  // pillValue in ink; onAccent on the highlighted pill
  QBTextStyle legend;
  bool operator==(const QBActivityLook&) const = default;
};

// The friends side panel of the study-with-me screens.
struct QBFriendsPanelLook {
  QBTextStyle text;                             // its texts' family and line height; sizes vary
  QColor studyingPip, studyingText, breakColor;  // the studying and on-break statuses
  QColor online, away;                          // presence dots: online, and idle, offline or invisible
  QColor switchOff, knob, knobShadow;           // the presence switch
  QColor rowHover;                              // a friend row's fill at full hover
  QColor fill, outline;
  qreal outlineWidth = 1;
  QBBoxShadow shadow;  // soft in the linen looks, solid in the quorbi look
  bool operator==(const QBFriendsPanelLook&) const = default;
};

// Colours of the smaller controls that no colour role gives.
struct QBControlColors {
  QColor selectedFill, selectedOutline, onSelected;  // an active pill, a badge, the chosen half
  QColor onSelectedChip;                             // text of a selected field-of-study chip
  QColor nightFill, nightOutline;                    // the "Dark" half of the light/dark choice
  QColor fieldInset;                                 // inner shadow of a field (quorbi)
  QColor toggleTrackOff, toggleKnob, toggleKnobShadow;
  std::optional<QColor> settingSwitchOn;  // a settings switch when on; none: the switch's own
  QColor smallButtonHoverOutline, smallButtonShade;
  QColor windowControlHover, windowCloseHover, windowControlIcon, windowCloseIcon;
  QColor tipFill, tipText, tipShadow;
  QColor presenceOnline;  // the online dot of the invite list and of the presence choice
  QColor activePillShadow;  // the hard shadow under an active header pill; none when transparent
  QPointF activePillShadowOffset;
  bool operator==(const QBControlColors&) const = default;
};

// Fills the control records of `t` from its mode and colour roles.
void qbFillControlLooks(QBTheme& t);
