// Push buttons: kind and size resolution, press feedback in pixels, callbacks.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QToolTip>

#include "kit/buttons.h"
#include "kit_fixture.h"

namespace {

// Tests the kit's push buttons at two levels: the pure style resolver (colours, gradient, borders,
// shadows and sink per theme, kind, ghost flag and interaction state), and real widgets drawn on a
// KitStage, whose pixels and driven clock show size hints, label clipping, press feedback,
// tooltips and window-control hover. The shared QBControl base is checked last, sending key and
// focus events straight to a button to see which input reaches its single click callback. Each
// widget test builds its own stage, so no state carries between cases except the application-wide
// QToolTip. Tests that open a tip hide it at their end for that reason.
TEST(ButtonStyle, KindGivesContentAndFill) {
  using enum QuorbiButtonKind;
  struct Case {
    QBThemeMode mode;
    QuorbiButtonKind kind;
    bool ghost, hovered;
    // A zero here is only compared when gradient is false, so the gradient rows leave it
    // unchecked.
    quint32 content, fill;  // fill 0: a gradient or nothing
    bool gradient;
  } cases[] = {
      {QBThemeMode::linenLight, primary, false, false, 0xFF3A3014, 0, true},
      {QBThemeMode::linenDark, primary, false, false, 0xFFFFEFD3, 0, true},
      {QBThemeMode::linenLight, danger, false, false, 0xFFFFFFFF, 0xFFC25A4A, false},
      {QBThemeMode::quorbi, secondary, false, false, 0xFF3A1F08, 0xFFFFF7E2, false},
      {QBThemeMode::quorbi, secondary, false, true, 0xFF3A1F08, 0xFFF8E4B8, false},
      {QBThemeMode::linenLight, primary, true, false, 0xFF5A4632, 0x00000000, false},  // ghost wins over the kind
      {QBThemeMode::linenLight, danger, true, true, 0xFF2B1D10, 0xFFF0E6D3, false},
  };
  for (const auto& c : cases) {
    // The third brace argument is the state; {hovered, false, 0} varies only hover, leaving the
    // press flag off and the press amount at zero.
    const auto s = resolveQuorbiButtonStyle(QBTheme::fromMode(c.mode).buttons, c.kind, c.ghost, {c.hovered, false, 0});
    SCOPED_TRACE(static_cast<int>(c.kind));
    EXPECT_EQ(s.content.rgba(), c.content);
    EXPECT_EQ(s.gradient, c.gradient);
    // A gradient fill has no single colour, so the fill is checked only for solid kinds.
    if (!c.gradient) EXPECT_EQ(s.fill.rgba(), c.fill);
    EXPECT_EQ(s.overlay, false);
  }
  // Only the primary kind is tinted while hovered; a ghost has no shadow at all.
  const QBTheme light = QBTheme::linenLight();
  EXPECT_TRUE(resolveQuorbiButtonStyle(light.buttons, primary, false, {true, false, 0}).overlay);
  EXPECT_FALSE(resolveQuorbiButtonStyle(light.buttons, danger, false, {true, false, 0}).overlay);
  // An empty state {} is resting: not hovered, not pressed, press amount zero.
  EXPECT_TRUE(resolveQuorbiButtonStyle(QBTheme::quorbi().buttons, secondary, true, {}).shadows.isEmpty());
}

TEST(ButtonStyle, SizesAndBordersPerLook) {
  // The three sizes are shared by every look; only colours and borders differ between them.
  for (const QBTheme& t : {QBTheme::linenLight(), QBTheme::linenDark(), QBTheme::quorbi()}) {
    EXPECT_EQ(t.buttons.large, (QBButtonSize{48, 22, 15, 22}));
    EXPECT_EQ(t.buttons.small, (QBButtonSize{32, 12, 13, 16}));
    EXPECT_EQ(t.buttons.normal, (QBButtonSize{40, 16, 14, 18}));
  }

  using enum QuorbiButtonKind;
  struct Case {
    QBThemeMode mode;
    QuorbiButtonKind kind;
    bool ghost;
    qreal width;
    quint32 border;
  } cases[] = {
      {QBThemeMode::linenLight, primary, false, 1, 0xFFE6BC4A},
      {QBThemeMode::linenDark, primary, false, 1, 0x00000000},
      {QBThemeMode::quorbi, primary, false, 2, 0xFFE89B3F},
      {QBThemeMode::quorbi, secondary, false, 2, 0xFF8A4F1A},
      {QBThemeMode::linenLight, secondary, true, 0, 0x00000000},
  };
  for (const auto& c : cases) {
    const auto s = resolveQuorbiButtonStyle(QBTheme::fromMode(c.mode).buttons, c.kind, c.ghost, {});
    // Width and colour are checked together because a zero-width ghost border and the linenDark
    // primary both carry a fully transparent colour.
    EXPECT_EQ(s.borderWidth, c.width);
    EXPECT_EQ(s.borderColor.rgba(), c.border);
  }
  const auto q = resolveQuorbiButtonStyle(QBTheme::quorbi().buttons, primary, false, {});
  EXPECT_TRUE(q.gradient);
  EXPECT_EQ(q.gradientTop.rgba(), 0xFFF7C77Au);
  EXPECT_EQ(q.gradientBottom.rgba(), 0xFFF2B257u);
  EXPECT_FALSE(resolveQuorbiButtonStyle(QBTheme::quorbi().buttons, secondary, false, {}).gradient);
  // Pressed fully: the quorbi shadow moves to (1, 1) and the button sinks 2 px.
  const auto qp = resolveQuorbiButtonStyle(QBTheme::quorbi().buttons, secondary, false, {false, true, 1});
  // The last state field is the press amount; 1 means the press animation has finished.
  EXPECT_EQ(qp.shadows.front().offset, QPointF(1, 1));
  EXPECT_EQ(qp.sink, 2);
}

TEST(ButtonWidget, EmptyLabelLeavesNoGapAndLargeWins) {
  KitStage stage(QBThemeMode::linenLight);
  QuorbiButton iconOnly({.icon = QStringLiteral("add")}, &stage.root);
  // With no label the width is the normal size's 16 on each side around its 18, with no extra gap
  // for text: 16 + 18 + 16 = 50.
  EXPECT_EQ(iconOnly.sizeHint().width(), 16 + 18 + 16);
  QuorbiButton largeSmall({.label = QStringLiteral("Go"), .small = true, .large = true}, &stage.root);
  // Both size flags are set and the height is the large size's 48, so large takes precedence over
  // small.
  EXPECT_EQ(largeSmall.sizeHint().height(), 48);
}

// A stretched button too narrow for its label cuts it and keeps what is left centred, at
// every width (what is cut off leaves a gap up to a letter wide).
TEST(ButtonWidget, CutLabelStaysCentred) {
  KitStage stage(QBThemeMode::linenLight);
  auto* b = qbButton(qbbuttons::stretched(qbbuttons::secondary), QStringLiteral("Wow, what a long label"), [] {}, {},
                     &stage.root);
  // Ten widths from 90 to 117 in steps of 3 cover several points where a different number of
  // letters is cut.
  for (int width = 90; width < 120; width += 3) {
    b->setGeometry(20, 20, width, 40);
    const QImage img = stage.render();
    // The face colour is sampled just inside the left edge, where no label ink falls; ink is
    // anything at least 60 grey levels darker.
    const int face = qGray(px(img, 24, 40));
    int first = -1, last = -1;  // the label's ink, inside the outline
    // The scan stops 3 px inside each side so the outline itself is never counted as ink.
    for (int x = 23; x < 20 + width - 3; ++x)
      for (int y = 28; y < 52; ++y)
        if (qGray(img.pixel(x, y)) < face - 60) {
          if (first < 0) first = x;
          last = x;
        }
    ASSERT_GE(first, 0);
    // Left margin first - 20 against right margin (20 + width - 1) - last; e.g. at width 90 with
    // ink from 30 to 99 both are 10.
    EXPECT_LE(std::abs((first - 20) - (20 + width - 1 - last)), 1) << width << ": ink from " << first << " to " << last;
  }
}

// A primary button pressed and held sinks, loses its glow and highlight, and darkens.
void checkPressedPrimary(qreal dpr) {
  KitStage stage(QBThemeMode::linenLight);
  int taps = 0;
  // The button is owned by stage.root, so it is destroyed with the stage; taps counts callback
  // runs.
  auto* b = new QuorbiButton({.kind = QuorbiButtonKind::primary, .label = QStringLiteral("Start"),
                              .onPressed = [&] { ++taps; }}, &stage.root);
  // The box spans y 60 to 100, so glowY = 108 lies below it and 60.2 lies in its top row.
  b->setGeometry(100, 60, 120, 40);
  const QRgb bg = qRgb(0x80, 0x80, 0x80);
  const QImage rest = stage.render(dpr);
  const qreal cx = 110, glowY = 100 + 8;  // below the box, inside the glow
  EXPECT_NE(px(rest, cx, glowY), bg);
  EXPECT_NE(px(rest, cx, 60.2), bg);  // top border row

  // The press lands at the centre of the 120 by 40 box in widget coordinates.
  KitStage::press(b, QPointF(60, 20));
  // At 50 ms the press animation is part way; by 110 ms it has reached exactly 1, so it finishes
  // within that window.
  stage.time.clock.advance(50);
  EXPECT_GT(b->pressValue(), 0.0);
  EXPECT_LT(b->pressValue(), 1.0);
  stage.time.clock.advance(60);
  EXPECT_EQ(b->pressValue(), 1.0);
  const QImage held = stage.render(dpr);
  EXPECT_EQ(px(held, cx, glowY), bg) << "glow gone";
  // After a 1 px sink the topmost row shows the stage's grey background.
  EXPECT_EQ(px(held, cx, 60.2), bg) << "sunk by 1 px";
  // Row 82 while held is compared with row 81 at rest, the same point of the face moved down by
  // the sink.
  EXPECT_LT(qGray(px(held, 106, 82)), qGray(px(rest, 106, 81))) << "6 % black layer";

  KitStage::release(b, QPointF(60, 20));
  // The callback runs once, on release inside the button.
  EXPECT_EQ(taps, 1);
  stage.time.clock.advance(200);
  // Raw pixel() takes device pixels, so the logical point is scaled by dpr; 200 ms after release
  // the glow is back to its resting colour.
  EXPECT_EQ(stage.render(dpr).pixel(static_cast<int>(cx * dpr), static_cast<int>(glowY * dpr)),
            rest.pixel(static_cast<int>(cx * dpr), static_cast<int>(glowY * dpr)));
}

TEST(ButtonWidget, PressedPrimarySinksAndLosesGlow) { checkPressedPrimary(1.0); }
TEST(ButtonWidget, PressedPrimarySinksAndLosesGlowAtDpr2) { checkPressedPrimary(2.0); }

TEST(ButtonWidget, LeavingClearsPressAndNoCallbackStillGivesFeedback) {
  KitStage stage(QBThemeMode::linenLight);
  auto* b = new QuorbiButton({.label = QStringLiteral("Later")}, &stage.root);
  b->setGeometry(20, 20, 100, 40);
  const QImage rest = stage.render();
  // Hover is sent before the press so that leave has both states to clear.
  KitStage::hover(b, QPointF(10, 10));
  KitStage::press(b, QPointF(10, 10));
  EXPECT_TRUE(b->hovered());
  EXPECT_TRUE(b->pressed());
  EXPECT_NE(stage.render().pixel(70, 40), rest.pixel(70, 40));  // surfaceAlt while hovered
  // Leaving clears press as well as hover, so a later release outside cannot count as a click.
  KitStage::leave(b);
  EXPECT_FALSE(b->hovered());
  EXPECT_FALSE(b->pressed());
  KitStage::release(b, QPointF(10, 10));  // no callback: nothing happens
}

TEST(ButtonWidget, IconButtonTooltipAfter400ms) {
  KitStage stage(QBThemeMode::linenLight);
  auto* b = new QuorbiIconButton(QuorbiButtonKind::secondary, QStringLiteral("group_off"),
                                 QStringLiteral("End session for everyone"), {}, &stage.root);
  b->move(20, 20);
  stage.render();
  KitStage::hover(b, QPointF(20, 20));
  // 399 ms is still short of the 400 ms delay; 2 ms more crosses it.
  stage.time.clock.advance(399);
  EXPECT_FALSE(QToolTip::isVisible());
  stage.time.clock.advance(2);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), QStringLiteral("End session for everyone"));
  // QToolTip is shared by the whole application, so the tip is hidden before the next test.
  QToolTip::hideText();
}

// A press puts the tip away, shown or still due: what the press opens may cover the control,
// which then has no leave to hide it by.
TEST(ButtonWidget, APressPutsTheTipAway) {
  KitStage stage(QBThemeMode::linenLight);
  auto* b = new QuorbiIconButton(QuorbiButtonKind::secondary, QStringLiteral("bar_chart"), QStringLiteral("Stats"), {},
                                 &stage.root);
  b->move(20, 20);
  stage.render();
  KitStage::hover(b, QPointF(20, 20));
  // 401 ms passes the 400 ms delay, so the tip is up before the first press.
  stage.time.clock.advance(401);
  ASSERT_TRUE(QToolTip::isVisible());
  KitStage::press(b, QPointF(20, 20));
  EXPECT_FALSE(QToolTip::isVisible());
  KitStage::release(b, QPointF(20, 20));
  // The leave and new hover start a fresh delay; the press follows at once, before the tip is due.
  KitStage::leave(b);
  KitStage::hover(b, QPointF(20, 20));
  KitStage::press(b, QPointF(20, 20));
  stage.time.clock.advance(401);
  EXPECT_FALSE(QToolTip::isVisible()) << "the tip was still due";
  QToolTip::hideText();
}

// A control's tip stands centred below it, or above it when asked.
TEST(ButtonWidget, TooltipStandsOnItsSide) {
  // Dot paints nothing, so only QBControl's own tooltip handling is under test.
  struct Dot : QBControl {
    using QBControl::QBControl;
    void paintControl(QPainter&, const QRectF&) override {}
  };
  struct Case {
    QBControl::TipPlace place;
    bool above;
  } cases[] = {{QBControl::TipPlace::below, false}, {QBControl::TipPlace::above, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.above ? "above" : "below");
    KitStage stage(QBThemeMode::linenLight);
    auto* dot = new Dot(&stage.root);
    dot->setGeometry(200, 200, 28, 28);
    // A 250 ms delay is used here; 251 ms later the tip must be up.
    dot->setTooltip(QStringLiteral("Ann \u00b7 12m left"), 250, c.place);
    stage.render();
    KitStage::hover(dot, QPointF(14, 14));
    stage.time.clock.advance(251);
    ASSERT_TRUE(QToolTip::isVisible());
    QWidget* tip = nullptr;
    // QToolTip shows its text in a top-level widget of class QTipLabel, found here among all
    // visible top-levels.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->inherits("QTipLabel") && w->isVisible()) tip = w;
    ASSERT_TRUE(tip);
    // The control's box is mapped to global coordinates to compare with the top-level tip's
    // geometry.
    const QRect box(dot->mapToGlobal(QPoint(0, 0)), dot->size());
    const QRect shown = tip->geometry();
    if (c.above) {
      EXPECT_LE(shown.bottom(), box.top());
      // Centring is checked only for the above case; the below case checks only that the tip
      // starts at or under the control's bottom.
      EXPECT_NEAR(shown.center().x(), box.center().x(), 4);
    } else {
      EXPECT_GE(shown.top(), box.bottom());
    }
    QToolTip::hideText();
  }
}

TEST(ButtonWidget, WindowCloseButtonHover) {
  KitStage stage(QBThemeMode::linenDark);
  auto* close = new WindowControlButton(QStringLiteral("close"), QStringLiteral("Close"), {}, true, &stage.root);
  auto* minimize = new WindowControlButton(QStringLiteral("remove"), QStringLiteral("Minimize"), {}, false, &stage.root);
  close->setGeometry(200, 0, 44, 28);
  minimize->setGeometry(100, 0, 44, 28);
  KitStage::hover(close, QPointF(5, 5));
  KitStage::hover(minimize, QPointF(5, 5));
  // 200 ms lets both hover animations settle before the single render.
  stage.time.clock.advance(200);
  const QImage img = stage.render();
  EXPECT_EQ(img.pixel(203, 14), 0xFFE5484Du);
  // White at 18 % over the grey stage.
  const int expected = static_cast<int>(std::lround(0x80 + (255 - 0x80) * 46 / 255.0));
  EXPECT_NEAR(qRed(img.pixel(103, 14)), expected, 1);
  const QBTheme& t = QBTheme::of(close);
  EXPECT_EQ(WindowControlButton::iconColor(t, true, true), QColor(Qt::white));
  // 217 of 255 is about 85 % alpha.
  EXPECT_EQ(WindowControlButton::iconColor(t, false, true).alpha(), 217);
}

}  // namespace

namespace {

// sendEvent delivers synchronously to w itself, bypassing focus routing; the key carries no text.
void sendKey(QWidget* w, QEvent::Type type, int key, bool autoRepeat = false) {
  QKeyEvent e(type, key, Qt::NoModifier, QString(), autoRepeat);
  QApplication::sendEvent(w, &e);
}

// Focus events are sent directly so focused() can be tested without a shown, active window.
void sendFocus(QWidget* w, QEvent::Type type) {
  QFocusEvent e(type, Qt::TabFocusReason);
  QApplication::sendEvent(w, &e);
}

}  // namespace

// The one click callback runs from the pointer and, on a focused control, from Space and Enter;
// a disabled control runs nothing and drops its hover.
TEST(ControlBase, ClickFromPointerAndKeysUnlessDisabled) {
  enum class Act { tapInside, releaseOutside, space, enter, spaceRepeat, otherKey, disabledTap, disabledSpace };
  struct Case {
    Act act;
    int clicks;
  } cases[] = {
      {Act::tapInside, 1},   {Act::releaseOutside, 0}, {Act::space, 1},       {Act::enter, 1},
      {Act::spaceRepeat, 1}, {Act::otherKey, 0},       {Act::disabledTap, 0}, {Act::disabledSpace, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.act));
    // Each case gets a fresh stage and button so no press or focus state leaks between cases.
    KitStage stage(QBThemeMode::linenLight);
    int clicks = 0;
    auto* b = new QuorbiButton({.kind = QuorbiButtonKind::primary, .label = QStringLiteral("Go"), .onPressed = [&] { ++clicks; }},
                               &stage.root);
    b->setGeometry(20, 20, 100, 40);
    // The policy is set because controls default to NoFocus, as the next test shows.
    b->setFocusPolicy(Qt::StrongFocus);
    sendFocus(b, QEvent::FocusIn);
    EXPECT_TRUE(b->focused());
    switch (c.act) {
      case Act::tapInside: KitStage::tap(b, QPointF(10, 10)); break;
      case Act::releaseOutside:
        KitStage::press(b, QPointF(10, 10));
        // y 90 is below the 40 px tall box, so the release falls outside and no click runs.
        KitStage::release(b, QPointF(10, 90));
        break;
      case Act::space:
        sendKey(b, QEvent::KeyPress, Qt::Key_Space);
        EXPECT_TRUE(b->pressed()) << "held Space shows the press";
        EXPECT_EQ(clicks, 0) << "Space clicks on release";
        sendKey(b, QEvent::KeyRelease, Qt::Key_Space);
        EXPECT_FALSE(b->pressed());
        break;
      // Enter clicks on the press alone, with no release sent.
      case Act::enter: sendKey(b, QEvent::KeyPress, Qt::Key_Return); break;
      case Act::spaceRepeat:
        sendKey(b, QEvent::KeyPress, Qt::Key_Space);
        // The auto-repeated release and press in the middle must not add clicks; only the final
        // real release clicks once.
        sendKey(b, QEvent::KeyRelease, Qt::Key_Space, true);
        sendKey(b, QEvent::KeyPress, Qt::Key_Space, true);
        sendKey(b, QEvent::KeyRelease, Qt::Key_Space);
        break;
      case Act::otherKey: sendKey(b, QEvent::KeyPress, Qt::Key_A); break;
      case Act::disabledTap:
      case Act::disabledSpace:
        KitStage::hover(b, QPointF(10, 10));
        EXPECT_TRUE(b->hovered());
        b->setEnabled(false);
        EXPECT_TRUE(b->disabled());
        EXPECT_FALSE(b->hovered()) << "a disabled control drops its hover";
        // A new hover over a disabled control does not bring the hover back.
        KitStage::hover(b, QPointF(12, 12));
        EXPECT_FALSE(b->hovered());
        if (c.act == Act::disabledTap) {
          KitStage::tap(b, QPointF(10, 10));
        } else {
          sendKey(b, QEvent::KeyPress, Qt::Key_Space);
          sendKey(b, QEvent::KeyRelease, Qt::Key_Space);
        }
        // A programmatic click is also refused while disabled.
        b->click();
        break;
    }
    EXPECT_EQ(clicks, c.clicks);
    // Focus is taken away to check that focused() follows FocusOut as well.
    sendFocus(b, QEvent::FocusOut);
    EXPECT_FALSE(b->focused());
  }
}

// Controls take no keyboard focus unless a caller gives them a focus policy.
TEST(ControlBase, NoFocusByDefault) {
  KitStage stage(QBThemeMode::linenLight);
  QuorbiButton b({.label = QStringLiteral("Go")}, &stage.root);
  SmallPanelButton s(QStringLiteral("Browse"), {}, &stage.root);
  EXPECT_EQ(b.focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(s.focusPolicy(), Qt::NoFocus);
}
