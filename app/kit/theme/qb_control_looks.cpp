/*
 * Fills the control-level looks of a QBTheme from its palette, text styles and the isDark() and
 * isQuorbi() flags. Each helper sets one look group, mostly from theme colours, with fixed ARGB
 * values, opacities and widths picked per flag. qbFillControlLooks runs them in a fixed order that
 * matters. fillSwmButtons copies t.buttons, so it must follow fillButtons. fillSwitches reads
 * friendsPanel.online, so it must follow fillFriendsPanel. Every helper expects textStyles and the
 * base palette to be set already.
 */
#include "kit/theme/qb_control_looks.h"

#include "kit/theme/qb_theme.h"

namespace {


// The warm glows of a primary button in the linen looks, at rest and while hovered.
void setPrimaryGlows(QBButtonKindLook& p, bool dark) {
  const QColor glow = dark ? QColor(Qt::black) : argb(0xFFE89B3F);
  const QColor hoverGlow = argb(dark ? 0xFFE89B3F : 0xFFFFC97A);
  // The resting glow is a single shadow; the hover list adds a second, wider one in hoverGlow.
  p.glow = {{qbWithOpacity(glow, 0.55), {0, 6}, 14, dark ? -6.0 : -4.0}};
  p.hoverGlow = {{qbWithOpacity(glow, 0.75), {0, 6}, 18, dark ? -4.0 : -2.0},
                 {qbWithOpacity(hoverGlow, 0.4), {0, 4}, 28, 2}};
}

void fillButtons(QBTheme& t) {
  const bool dark = t.isDark(), quorbi = t.isQuorbi();
  QBButtonLooks& b = t.buttons;
  // Quorbi buttons get a solid ink shadow; other looks get none.
  b.solidShadow = quorbi ? std::optional<QColor>(t.ink) : std::nullopt;
  b.hoverTint = QColor(255, 255, 255, qbAlpha(0.06));
  b.pressTint = QColor(0, 0, 0, qbAlpha(0.06));
  b.highlight = Qt::white;
  b.borderWidth = t.outline();
  b.sink = quorbi ? 2 : 1;

  QBShadowList small;
  // Outside quorbi, danger and secondary buttons reuse the first small theme shadow with its
  // spread set to 0. In quorbi, or with an empty shadowSmall, the list stays empty and those
  // buttons get no glow.
  if (!quorbi && !t.shadowSmall.isEmpty()) {
    QBBoxShadow first = t.shadowSmall.front();
    first.spreadRadius = 0;
    small = {first};
  }

  QBButtonKindLook& p = b.primary;
  p.content = p.hoverContent = dark ? argb(0xFFFFEFD3) : t.onAccent;
  p.gradientTop = argb(dark ? 0xFFFFA940 : 0xFFF7C77A);
  p.gradientBottom = dark ? argb(0xFFDE7818) : t.accent;
  p.border = p.hoverBorder = dark ? QColor(0, 0, 0, 0) : t.accentStrong;
  // Regular quorbi primaries keep no glow, while fillSwmButtons gives its primaries one in every
  // look.
  if (!quorbi) setPrimaryGlows(p, dark);
  p.highlightOpacity = dark ? 0 : 0.45;
  p.tinted = true;

  QBButtonKindLook& d = b.danger;
  d.content = d.hoverContent = Qt::white;
  d.fill = d.hoverFill = t.danger;
  d.border = d.hoverBorder = t.danger;
  d.glow = d.hoverGlow = small;

  QBButtonKindLook& s = b.secondary;
  s.content = s.hoverContent = t.ink;
  s.fill = t.surface;
  s.hoverFill = t.surfaceAlt;
  s.border = t.border;
  s.hoverBorder = t.borderStrong;
  s.glow = s.hoverGlow = small;

  QBButtonKindLook& g = b.ghost;
  g.content = t.inkSoft;
  g.hoverContent = t.ink;
  g.fill = QColor(0, 0, 0, 0);
  g.hoverFill = t.surfaceSunken;
  g.border = g.hoverBorder = QColor(0, 0, 0, 0);
  g.flat = true;

  b.label = t.textStyles.bodyStrong.withSpacing(-0.07).withHeight(1.0);
  // The inset is the border width plus 0.5 on each side; for example, a border of 2 gives 2.5.
  b.highlightInset = QMarginsF(1, 1, 1, 1) * (b.borderWidth + 0.5);
}

// The study-with-me screens' buttons: the home primary's warm face and glow in every look, a
// secondary without a shadow, and a plain face with soft text for a button without an action.
void fillSwmButtons(QBTheme& t) {
  const bool dark = t.isDark();
  QBButtonLooks& b = t.swmButtons;
  // Starts from a full copy of the regular buttons, so only the differences are set below.
  b = t.buttons;
  b.solidShadow.reset();
  b.borderWidth = 1;
  b.sink = 1.5;
  b.radius = 10;
  b.callerSizes = true;
  b.normal = {42, 16, 14, 18};
  b.label = t.textStyles.bodyStrong.withWeight(700).withHeight(1.0);
  b.highlightInset = {0.5, 1, 0.5, 0};
  b.highlightUnderBorder = true;
  b.tintFades = true;

  QBButtonKindLook& p = b.primary;
  p.content = p.hoverContent = dark ? argb(0xFFFFEFD3) : QColor(Qt::white);
  setPrimaryGlows(p, dark);  // in the quorbi look too
  p.reach = 40;

  QBButtonKindLook& s = b.secondary;
  s.glow = s.hoverGlow = {};
  s.reach = 0;

  // Built from the secondary after its glow was cleared. Hover fill and border equal the resting
  // ones, so a button with no action does not react to hover.
  QBButtonKindLook off = s;
  off.content = off.hoverContent = t.inkSoft;
  off.hoverFill = off.fill;
  off.hoverBorder = off.border;
  b.disabled = off;
}

void fillSmallButtons(QBTheme& t) {
  const bool quorbi = t.isQuorbi();
  QBSmallButtonLook& s = t.smallButton;
  s.fill = t.surfaceAlt;
  s.outlineWidth = quorbi ? 1.5 : 1;
  // Outside quorbi, outline is a default-constructed QColor, which Qt treats as invalid.
  s.outline = quorbi ? t.ink : QColor();
  s.hoverOutline = quorbi ? t.ink : qbWithOpacity(Qt::white, 0.7);
  // Black at the same alpha as the fill, so the shade follows the fill's transparency.
  s.shade = qbWithOpacity(Qt::black, s.fill.alphaF());
  s.label = QBTextStyle::plain(t.textStyles.body.family, 12, 800, 1.0, t.ink);

  QBWindowButtonLook& w = t.windowButton;
  w.hover = qbWithOpacity(Qt::white, 0.18);
  w.closeHover = argb(0xFFE5484D);
  w.icon = qbWithOpacity(Qt::white, 0.85);
  w.closeIcon = Qt::white;
}

void fillSwitches(QBTheme& t) {
  const bool quorbi = t.isQuorbi();
  QBSwitchLook& s = t.switches.setting;
  s.size = {40, 22};
  s.trackOff = quorbi ? argb(0xFFEAD6AB) : t.borderStrong;
  s.trackOn = t.accent;
  s.knobSize = 18;
  s.knob = quorbi ? argb(0xFFFFFAEC) : QColor(Qt::white);
  s.knobShadow = {quorbi ? argb(0x59734F22) : qbWithOpacity(Qt::black, 0.25), {0, 1}, 2, 0};
  s.rim = quorbi ? 2 : 0;
  s.rimColor = t.ink;
  s.reach = 4;
  s.slideMs = 200;

  QBSwitchBoxLook& b = t.switches.box;
  // Accent-soft at 0.35 in dark looks and 0.5 otherwise.
  b.fill = qbWithOpacity(t.accentSoft, t.isDark() ? 0.35 : 0.5);
  b.outline = qbWithOpacity(t.border, 0.7);
  b.outlineWidth = t.outline();
  b.icon = t.accentStrong;

  QBSwitchLook& o = t.switches.presence;
  o.size = {36, 20};
  o.trackOff = argb(0x2E3C2814);
  // Depends on fillFriendsPanel having run earlier in qbFillControlLooks.
  o.trackOn = t.friendsPanel.online;
  o.knobSize = 16;
  o.knob = Qt::white;
  o.knobShadow = {QColor(0, 0, 0, 40), {0, 1}, 0, 0};
  o.slideMs = 220;
  o.easeOut = true;
}

void fillFrost(QBTheme& t) {
  QBFrostLook& f = t.frost;
  QBFrostedPanelLook& p = t.frostedPanel;
  // Quorbi returns early with solid, unblurred panels. Outside quorbi, only fill, outline and
  // related frost values are set; the panel's radius and solid shadow are not touched here.
  if (t.isQuorbi()) {
    f.fill = argb(0xFFFFF7E2);
    f.outline = t.border;
    f.outlineWidth = 2.5;
    f.shadow = {t.ink, {6, 6}, 0, 0};
    f.shadowGain = 5.5;
    f.blurSigma = 0;
    f.solid = true;
    p.fill = argb(0xFFFFF7E2);
    p.outline = t.border;
    p.outlineWidth = 2.5;
    p.radius = 22;
    p.solidShadow = QBBoxShadow{argb(0x737A4F22), {6, 6}, 0, 0};
    p.solidShadowOpacity = 0.45;
    return;
  }
  const bool dark = t.isDark();
  f.fill = argb(dark ? 0xFF261C13 : 0xFFFBF5E6);
  f.outline = dark ? QColor(Qt::white) : QColor(Qt::black);
  f.outlineOpacity = dark ? 0.08 : 0.05;
  f.shadow = {argb(0xFF3C2814), {0, 8}, 26, 0};
  f.shadowGain = dark ? 1.8 : 1;
  p.fill = argb(dark ? 0xC7261C13 : 0xC7FFFAF2);
  p.outline = argb(dark ? 0x1AFFDCB4 : 0x8CFFFFFF);
}

void fillCards(QBTheme& t) {
  QBCardLooks& c = t.cards;
  QBCardLook& panel = c.panel;
  panel.fill = t.surface;
  panel.outline = t.border;
  panel.outlineWidth = t.outline();
  panel.radius = 14;
  // Only quorbi panels get an ink shadow offset by (3, 3); the hero and option copies below
  // inherit it.
  if (t.isQuorbi()) {
    panel.shadow = t.ink;
    panel.shadowOffset = {3, 3};
  }
  c.hero = panel.withRadius(20);
  c.option = panel.withRadius(12);
  c.profile = {t.surface, t.border, 1, 12, 0.5, std::nullopt, {}};
}

void fillControls(QBTheme& t) {
  const bool dark = t.isDark();
  QBControlColors& c = t.controls;
  c.selectedFill = dark ? argb(0xFFE8854A) : t.accent;
  c.selectedOutline = dark ? argb(0xFFC56A2F) : t.accentStrong;
  c.onSelected = dark ? argb(0xFFFFEFD3) : QColor(Qt::white);
  c.onSelectedChip = Qt::white;
  c.nightFill = argb(0xFFE8854A);
  c.nightOutline = argb(0xFFC56A2F);
  c.fieldInset = argb(0x268B5E2A);
  // Only dark looks set a switch colour; elsewhere it stays empty.
  c.settingSwitchOn = dark ? std::optional<QColor>(argb(0xFFE8854A)) : std::nullopt;
  // The dark look's help box is light, with dark text on it.
  c.tipFill = dark ? qbWithOpacity(argb(0xFFEDE3D0), 0.95) : qbWithOpacity(argb(0xFF2A1F12), 0.92);
  c.tipText = dark ? argb(0xFF2A1F12) : QColor(Qt::white);
  c.tipShadow = qbWithOpacity(Qt::black, 0.18);
  c.presenceOnline = argb(0xFF4FB36C);
  // A transparent colour outside quorbi, which hides the shadow without a separate flag.
  c.activePillShadow = t.isQuorbi() ? t.ink : QColor(0, 0, 0, 0);
  c.activePillShadowOffset = {1.5, 1.5};
}

void fillModal(QBTheme& t) {
  QBModalLook& m = t.modal;
  m.outlineWidth = t.isQuorbi() ? 2.5 : 1.0;
  m.closeOutlineWidth = t.outline();
  // The close button's shadow is set only for quorbi; otherwise those fields keep their earlier
  // values.
  if (t.isQuorbi()) {
    m.closeShadow = t.ink;
    m.closeShadowOffset = {2, 2};
  }
}

void fillOverlay(QBTheme& t) {
  QBOverlayLook& o = t.overlay;
  const bool quorbi = t.isQuorbi();
  o.backdropTint = argb(0x52140E0A);
  o.sheetBlur = quorbi ? 0 : 24;
  o.notesDim = argb(0xCC140E0A);
  o.editorOutlineWidth = t.outline();
  o.checkOutlineWidth = quorbi ? 2 : 1.5;
  o.ankiGood = argb(0xFF5C8A4E);
  o.ankiHard = argb(0xFFB85F2E);
  o.ankiAgain = argb(0xFFC24A4A);
  o.ankiEasy = argb(0xFF7A55B5);
}

void fillGroupSync(QBTheme& t) {
  QBGroupSyncLook& g = t.groupSync;
  g.dot = argb(0xFF57C08A);
  // The chip is the same in every look.
  g.chipTop = argb(0xFFEFE7DA);
  g.chipBottom = argb(0xFFE6DCCB);
  // Both styles name fixed font families rather than the theme's, so the chip looks the same in
  // every look.
  g.chipText = QBTextStyle::plain(QStringLiteral("Quicksand"), 8, 700, 1.0, argb(0xFF8A7C66));
  g.label = QBTextStyle::plain(QStringLiteral("Nunito"), 12, 700, 1.0, t.inkSoft);
}

void fillActivity(QBTheme& t) {
  const QBTextStyles& s = t.textStyles;
  QBActivityLook& a = t.activity;
  a.figureNumber = s.clock.withSize(44).withSpacing(-1.32).withHeight(1.0).withColor(t.ink);
  a.figureUnit = s.clock.withSize(26).withHeight(1.0).withColor(t.inkSoft);
  // The unit drops the letter spacing and tabular figures it inherits from the clock style.
  a.figureUnit.letterSpacing.reset();
  a.figureUnit.tabularFigures = false;
  a.monthLabel = s.eyebrow.withSize(10);
  a.monthTotal = s.caption.withSize(10);
  a.weekday = s.caption.withSize(8).withWeight(700);
  a.pillLabel = s.caption.withSize(9).withWeight(600);
  a.pillValue = QBTextStyle::plain(s.title.family, 11, 700, 1.0, t.ink);
  a.pillUnit = s.caption.withSize(8).withWeight(600).withColor(t.inkFaint);
  a.legend = s.caption.withSize(9.5);
}

void fillFriendsPanel(QBTheme& t) {
  const bool dark = t.isDark(), quorbi = t.isQuorbi();
  QBFriendsPanelLook& f = t.friendsPanel;
  f.text = QBTextStyle::plain(t.textStyles.body.family, 14, 500, 1.25, t.ink);
  f.studyingPip = argb(0xFFF0C14D);
  f.studyingText = dark ? argb(0xFFFFCF7B) : argb(0xFFB88A2A);
  f.breakColor = dark ? argb(0xFF6FDB97) : argb(0xFF2F9456);
  f.online = argb(0xFF4CB573);
  f.away = dark ? t.inkFaint : argb(0xFFC9B596);
  // Three cases: dark, quorbi light, and other light looks.
  f.rowHover = dark ? argb(0x14FFFFFF) : quorbi ? argb(0x103C2814) : argb(0x0A3C2814);
  if (quorbi) {
    f.fill = argb(0xFFFFF7E2);
    f.outline = t.border;
    f.outlineWidth = 2.5;
    f.shadow = {qbWithOpacity(t.ink, 0.55), {6, 6}, 0, 0};
  } else {
    f.fill = dark ? argb(0xA6261C13) : argb(0xA6FBF5E6);
    f.outline = dark ? QColor(255, 255, 255, qbAlpha(0.08)) : QColor(0, 0, 0, qbAlpha(0.05));
    f.shadow = {qbWithOpacity(argb(0xFF3C2814), dark ? 0.18 : 0.10), {0, 8}, 26, 0};
  }
}

void fillSettingRows(QBTheme& t) {
  const QString& body = t.textStyles.body.family;
  const bool quorbi = t.isQuorbi();
  QBSettingRowLook& r = t.settingRows;
  r.outlineWidth = t.outline();
  r.cardTitle = QBTextStyle::plain(body, 20, 800, 1.2, t.ink);
  // Read by SettingCard::fill for the card background.
  r.cardFillOpacity = quorbi ? 1.0 : 0.56;
  r.fileLabel = QBTextStyle::plain(body, 13, 500, 1.2, t.ink);
  r.chipText = QBTextStyle::plain(body, 12, quorbi ? 600 : 500, 1.0, t.inkSoft);
  // Only quorbi chips get a (1.5, 1.5) solid shadow.
  r.chipSolidShadow = quorbi ? std::optional<QPointF>(QPointF(1.5, 1.5)) : std::nullopt;
  r.fieldChipText = QBTextStyle::plain(body, 12, quorbi ? 700 : 500, 1.0, t.ink);
}

void fillStatCards(QBTheme& t) {
  const QBTextStyles& ts = t.textStyles;
  const bool dark = t.isDark();
  QBStatCardLook& c = t.statCards;
  c.outlineWidth = t.outline();
  // Read by StatTile's painting; the (3, 3) offset is the hard shadow behind quorbi tiles.
  c.tileSolidShadow = t.isQuorbi() ? std::optional<QPointF>(QPointF(3, 3)) : std::nullopt;
  c.tileValue = QBTextStyle::plain(ts.display.family, 24, 600, 1.0, t.ink).withSpacing(-0.48);
  c.tileValue.tabularFigures = true;
  c.tileLabel = QBTextStyle::plain(ts.body.family, 12, 500, 1.1, t.inkFaint);
  c.ankiValue = QBTextStyle::plain(ts.display.family, 18, 700, 1.05, t.ink);
  c.ankiValue.tabularFigures = true;
  c.ankiLabel = QBTextStyle::plain(ts.body.family, 11, 500, 1.1, t.inkFaint);
  // Used by DistractionBarRow::barColor for every rank but the first.
  c.barOpacity = dark ? 0.55 : 0.45;
  c.rank = ts.caption.withSize(11).withWeight(800).withHeight(1.0);
  c.barDuration = ts.body.withSize(13).withWeight(700);
  c.barLabel = ts.body.withSize(13.5).withWeight(600);
  // The accent tint of an active or next profile row.
  c.profileHighlightOpacity = dark ? 0.18 : 0.22;
  c.profileName = ts.bodyStrong.withWeight(700).withHeight(1.3);
  c.profileSummary = ts.caption.withSize(12);
  c.profileBadge = ts.caption.withSize(9.5).withWeight(800).withSpacing(0.5).withHeight(1.0);
}

}  // namespace

// The order below matters for the copies and reads between helpers noted at the top of the file.
void qbFillControlLooks(QBTheme& t) {
  fillButtons(t);
  fillSwmButtons(t);
  fillFrost(t);
  fillCards(t);
  fillControls(t);
  fillModal(t);
  fillOverlay(t);
  fillGroupSync(t);
  fillActivity(t);
  fillFriendsPanel(t);
  fillSettingRows(t);
  fillStatCards(t);
  fillSwitches(t);
  fillSmallButtons(t);
  t.toast.text = t.textStyles.body.withSize(14).withWeight(600).withColor(t.ink);
  t.toast.fillOpacity = t.isQuorbi() ? 1.0 : 0.92;
  // One fixed translucent colour for the scroll bar handle in every look.
  t.scrollBar.handle = QColor(128, 110, 90, 120);
}
