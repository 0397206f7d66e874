#pragma once
// The look values of the kit's controls beyond the colour roles: button families, the small and
// title-bar buttons, switches, the frosted card and panels, the toast, the scroll bar and the small
// controls' own colours. Each look fills its records once; paint code resolves them for a state
// and holds no values of its own.

#include <QColor>
#include <QList>
#include <QMarginsF>
#include <QPointF>
#include <QSizeF>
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
  // How far outside its box the button may draw; none: 40, or its glows' reach if more.
  std::optional<qreal> reach;
  bool operator==(const QBButtonKindLook&) const = default;
};

struct QBButtonSize {
  qreal height, padding, labelSize, iconSize;
  bool operator==(const QBButtonSize&) const = default;
};

// A family of push buttons: its kinds, sizes, type and motion.
struct QBButtonLooks {
  QBButtonKindLook primary, danger, secondary, ghost;
  // Drawn for a button without an action, which then is disabled; none: such a button looks
  // and feels like any other and only runs nothing.
  std::optional<QBButtonKindLook> disabled;
  std::optional<QColor> solidShadow;  // the quorbi look's offset shadow instead of soft ones
  qreal solidShadowOffset = 3;        // at rest; a full press takes 2 off
  QColor hoverTint, pressTint, highlight;
  bool tintFades = false;  // the tint fades in and out; otherwise it shows and goes at once
  qreal borderWidth = 1, sink = 1;    // sink: how far a fully pressed button moves down
  qreal radius = 14;
  bool callerSizes = false;  // the caller gives the height, and the width a layout gives it
  QBButtonSize normal{40, 16, 14, 18}, small{32, 12, 13, 16}, large{48, 22, 15, 22};
  qreal iconButtonSize = 40, iconButtonReach = 30;  // the square icon-only button; its icon: normal's
  QBTextStyle label;  // its size is the button size's
  qreal iconGap = 8;
  // The top highlight line's inset from the box; it follows the corner, less the left inset.
  QMarginsF highlightInset{1.5, 1.5, 1.5, 1.5};
  bool highlightUnderBorder = false;
  int pressMs = 100, tintMs = 120;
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
  QColor rowHover;                              // a friend row's fill at full hover
  QColor fill, outline;
  qreal outlineWidth = 1;
  QBBoxShadow shadow;  // soft in the linen looks, solid in the quorbi look
  bool operator==(const QBFriendsPanelLook&) const = default;
};

// The small text button of settings rows.
struct QBSmallButtonLook {
  QSizeF size{64, 30};
  qreal radius = 8, outlineWidth = 1;
  QColor fill, outline, hoverOutline;  // an invalid outline: none
  QColor shade;                        // mixed into the fill while pressed or hovered
  qreal pressShade = 0.10, hoverShade = 0.04;
  QBTextStyle label;
  qreal pressScale = 0.97, hoverScale = 1.015;
  int scaleMs = 100;
  bool operator==(const QBSmallButtonLook&) const = default;
};

// The title bar's minimize, maximize and close buttons.
struct QBWindowButtonLook {
  QSizeF size{44, 28};
  qreal radius = 6, iconSize = 14, closeIconSize = 16;
  QColor hover, closeHover, icon, closeIcon;  // closeIcon: the hovered close button's
  int fadeMs = 120;
  bool operator==(const QBWindowButtonLook&) const = default;
};

// One kind of on/off switch: a rounded track with a round knob that slides across it.
struct QBSwitchLook {
  QSizeF size;
  QColor trackOff, trackOn;  // trackOn: unless the switch is given its own "on" colour
  qreal knobSize = 18, knobInset = 2;
  QColor knob;
  QBBoxShadow knobShadow;    // without blur, a solid disc
  qreal rim = 0;             // a solid outline around the track, outside its box
  QColor rimColor;
  qreal reach = 0;           // how far outside its box the switch may draw
  int slideMs = 200;
  bool easeOut = false;      // the slide's curve: ease-out, else the kit curve
  bool operator==(const QBSwitchLook&) const = default;
};

// A settings switch in a tinted rounded box, with an icon, a title and a text before it.
struct QBSwitchBoxLook {
  QColor fill, outline, icon;
  qreal radius = 14, outlineWidth = 1;
  qreal iconLeft = 12, iconSlot = 22, iconSize = 20;
  qreal left = 44, top = 12, right = 14, bottom = 12, gap = 12;  // the texts start at `left`
  bool operator==(const QBSwitchBoxLook&) const = default;
};

struct QBSwitchLooks {
  QBSwitchLook setting;   // the settings' switch
  QBSwitchLook presence;  // the friends panel's online switch
  QBSwitchBoxLook box;
  bool operator==(const QBSwitchLooks&) const = default;
};

// Colours of the smaller controls that no colour role gives.
struct QBControlColors {
  QColor selectedFill, selectedOutline, onSelected;  // an active pill, a badge, the chosen half
  QColor onSelectedChip;                             // text of a selected field-of-study chip
  QColor nightFill, nightOutline;                    // the "Dark" half of the light/dark choice
  QColor fieldInset;                                 // inner shadow of a field (quorbi)
  std::optional<QColor> settingSwitchOn;  // a settings switch when on; none: the switch's own
  QColor tipFill, tipText, tipShadow;
  QColor presenceOnline;  // the online dot of the invite list and of the presence choice
  QColor activePillShadow;  // the hard shadow under an active header pill; none when transparent
  QPointF activePillShadowOffset;
  bool operator==(const QBControlColors&) const = default;
};

// The settings tabs: the card, the file and appearance rows, the word chips, the dashed "Add"
// chip and the field-of-study chip. Texts take their colour where they are drawn.
struct QBSettingRowLook {
  qreal outlineWidth = 1;
  QBTextStyle cardTitle;
  qreal cardFillOpacity = 1, cardRadius = 14;
  int cardPadX = 22, cardPadY = 18, cardTitleGap = 16;
  int rowWidth = 420;
  QBTextStyle fileLabel;
  qreal fileSubtextGap = 2, fileFieldGap = 6;
  int fieldHeight = 40, fileButtonWidth = 64, fileButtonGap = 8, fileFieldRightGap = 10, fileButtonTop = 5;
  qreal appearanceTextGap = 2, appearancePad = 8, appearanceTrailingGap = 12;
  int chipHeight = 28;
  QBTextStyle chipText;                      // the word chip and the "Add" chip
  std::optional<QPointF> chipSolidShadow;    // an offset shadow in ink under the chips
  qreal chipPadLeft = 12, chipLabelGap = 6;
  qreal removeSize = 16, removeInset = 4, removeRadius = 8, removeIcon = 10;
  qreal addPad = 10, addIcon = 12, addIconGap = 4;
  QBTextStyle fieldChipText;
  int fieldChipSelectedWeight = 700;
  qreal fieldChipPad = 10, checkIcon = 13, checkAdvance = 18;
  int hoverMs = 120, checkMs = 120;
  bool operator==(const QBSettingRowLook&) const = default;
};

// The statistics cards: the figure tile, the Anki tile, a distraction's bar row and a
// profile's row. Texts take their colour where they are drawn.
struct QBStatCardLook {
  qreal outlineWidth = 1;
  qreal tileRadius = 14;
  std::optional<QPointF> tileSolidShadow;  // an offset shadow in ink under the figure tile
  int tileMinHeight = 72;
  qreal tilePadX = 16, tilePadY = 14, tileIcon = 22, tileGap = 4;
  QBTextStyle tileValue, tileLabel;
  int ankiMinHeight = 46;
  qreal ankiBadge = 26, ankiBadgeRadius = 7, ankiIcon = 13, ankiTintOpacity = 0.13;
  QBTextStyle ankiValue, ankiLabel;
  int barRowHeight = 32, barMs = 200;
  qreal barOpacity = 0.45;  // the bars after the first
  qreal rankBadge = 20, rankRadius = 6, trackHeight = 6, trackRadius = 4;
  QBTextStyle rank, barDuration, barLabel;
  int profileRowHeight = 58, profileHoverMs = 200, editButton = 28;
  qreal profileHighlightOpacity = 0.22, profileRadius = 12, profileIcon = 20, editIcon = 18;
  QBTextStyle profileName, profileSummary, profileBadge;
  bool operator==(const QBStatCardLook&) const = default;
};

// Fills the control records of `t` from its mode and colour roles.
void qbFillControlLooks(QBTheme& t);
