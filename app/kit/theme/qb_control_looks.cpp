#include "kit/theme/qb_control_looks.h"

#include "kit/theme/qb_theme.h"

namespace {


void fillButtons(QBTheme& t) {
  const bool dark = t.isDark(), quorbi = t.isQuorbi();
  QBButtonLooks& b = t.buttons;
  b.solidShadow = quorbi ? std::optional<QColor>(t.ink) : std::nullopt;
  b.hoverTint = QColor(255, 255, 255, qbAlpha(0.06));
  b.pressTint = QColor(0, 0, 0, qbAlpha(0.06));
  b.highlight = Qt::white;
  b.borderWidth = t.outline();
  b.sink = quorbi ? 2 : 1;

  QBShadowList small;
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
  if (!quorbi) {
    const QColor glow = dark ? QColor(Qt::black) : argb(0xFFE89B3F);
    const QColor hoverGlow = argb(dark ? 0xFFE89B3F : 0xFFFFC97A);
    p.glow = {{qbWithOpacity(glow, 0.55), {0, 6}, 14, dark ? -6.0 : -4.0}};
    p.hoverGlow = {{qbWithOpacity(glow, 0.75), {0, 6}, 18, dark ? -4.0 : -2.0}, {qbWithOpacity(hoverGlow, 0.4), {0, 4}, 28, 2}};
  }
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
}

void fillFrost(QBTheme& t) {
  QBFrostLook& f = t.frost;
  QBFrostedPanelLook& p = t.frostedPanel;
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
  if (t.isQuorbi()) {
    panel.shadow = t.ink;
    panel.shadowOffset = {3, 3};
  }
  c.hero = panel.withRadius(20);
  c.option = panel.withRadius(12);
  c.profile = {t.surface, t.border, 1, 12, 0.5, std::nullopt, {}};
}

void fillControls(QBTheme& t) {
  const bool dark = t.isDark(), quorbi = t.isQuorbi();
  QBControlColors& c = t.controls;
  c.selectedFill = dark ? argb(0xFFE8854A) : t.accent;
  c.selectedOutline = dark ? argb(0xFFC56A2F) : t.accentStrong;
  c.onSelected = dark ? argb(0xFFFFEFD3) : QColor(Qt::white);
  c.onSelectedChip = Qt::white;
  c.nightFill = argb(0xFFE8854A);
  c.nightOutline = argb(0xFFC56A2F);
  c.fieldInset = argb(0x268B5E2A);
  c.toggleTrackOff = quorbi ? argb(0xFFEAD6AB) : t.borderStrong;
  c.toggleKnob = quorbi ? argb(0xFFFFFAEC) : QColor(Qt::white);
  c.toggleKnobShadow = quorbi ? argb(0x59734F22) : qbWithOpacity(Qt::black, 0.25);
  c.settingSwitchOn = dark ? std::optional<QColor>(argb(0xFFE8854A)) : std::nullopt;
  c.smallButtonHoverOutline = qbWithOpacity(Qt::white, 0.7);
  c.smallButtonShade = Qt::black;
  c.windowControlHover = qbWithOpacity(Qt::white, 0.18);
  c.windowCloseHover = argb(0xFFE5484D);
  c.windowControlIcon = qbWithOpacity(Qt::white, 0.85);
  c.windowCloseIcon = Qt::white;
  // The dark look's help box is light, with dark text on it.
  c.tipFill = dark ? qbWithOpacity(argb(0xFFEDE3D0), 0.95) : qbWithOpacity(argb(0xFF2A1F12), 0.92);
  c.tipText = dark ? argb(0xFF2A1F12) : QColor(Qt::white);
  c.tipShadow = qbWithOpacity(Qt::black, 0.18);
  c.presenceOnline = argb(0xFF4FB36C);
  c.activePillShadow = quorbi ? t.ink : QColor(0, 0, 0, 0);
  c.activePillShadowOffset = {1.5, 1.5};
}

void fillModal(QBTheme& t) {
  QBModalLook& m = t.modal;
  m.outlineWidth = t.isQuorbi() ? 2.5 : 1.0;
  m.closeOutlineWidth = t.outline();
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
  g.chipText = QBTextStyle::plain(QStringLiteral("Quicksand"), 8, 700, 1.0, argb(0xFF8A7C66));
  g.label = QBTextStyle::plain(QStringLiteral("Nunito"), 12, 700, 1.0, t.inkSoft);
}

void fillActivity(QBTheme& t) {
  const QBTextStyles& s = t.textStyles;
  QBActivityLook& a = t.activity;
  a.figureNumber = s.clock.withSize(44).withSpacing(-1.32).withHeight(1.0).withColor(t.ink);
  a.figureUnit = s.clock.withSize(26).withHeight(1.0).withColor(t.inkSoft);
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
  f.switchOff = argb(0x2E3C2814);
  f.knob = Qt::white;
  f.knobShadow = QColor(0, 0, 0, 40);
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

}  // namespace

void qbFillControlLooks(QBTheme& t) {
  fillButtons(t);
  fillFrost(t);
  fillCards(t);
  fillControls(t);
  fillModal(t);
  fillOverlay(t);
  fillGroupSync(t);
  fillActivity(t);
  fillFriendsPanel(t);
  t.toast.text = t.textStyles.body.withSize(14).withWeight(600).withColor(t.ink);
  t.toast.fillOpacity = t.isQuorbi() ? 1.0 : 0.92;
  t.scrollBar.handle = QColor(128, 110, 90, 120);
}
