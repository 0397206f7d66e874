// Push buttons: kind and size resolution, press feedback in pixels, callbacks.

#include <gtest/gtest.h>

#include <QToolTip>

#include "kit/buttons.h"
#include "kit_fixture.h"

namespace {

TEST(ButtonStyle, KindFromExactColour) {
  struct Case {
    quint32 color;
    QuorbiButtonKind kind;
  } cases[] = {
      {0xFFF4D26B, QuorbiButtonKind::primary},   {0xFFC25A4A, QuorbiButtonKind::danger},
      {0xFFF2B257, QuorbiButtonKind::secondary}, {0xDFFFFFFF, QuorbiButtonKind::secondary},
      {0xFEF4D26B, QuorbiButtonKind::secondary},  // same RGB, other alpha
  };
  for (const auto& c : cases) EXPECT_EQ(quorbiButtonKind(QColor::fromRgba(c.color)), c.kind) << std::hex << c.color;
}

TEST(ButtonStyle, SizesAndBordersPerLook) {
  EXPECT_EQ(quorbiButtonSize(true, true), (QuorbiButtonSize{48, 22, 15, 22}));
  EXPECT_EQ(quorbiButtonSize(false, true), (QuorbiButtonSize{32, 12, 13, 16}));
  EXPECT_EQ(quorbiButtonSize(false, false), (QuorbiButtonSize{40, 16, 14, 18}));

  const QColor primary = QColor::fromRgba(0xFFF4D26B), secondary = QColor::fromRgba(0xDFFFFFFF);
  struct Case {
    QBThemeMode mode;
    QColor color;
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
    const auto s = resolveQuorbiButtonStyle(QBTheme::fromMode(c.mode), c.color, c.ghost, {});
    EXPECT_EQ(s.borderWidth, c.width);
    EXPECT_EQ(s.borderColor.rgba(), c.border);
  }
  const auto q = resolveQuorbiButtonStyle(QBTheme::quorbi(), primary, false, {});
  EXPECT_TRUE(q.gradient);
  EXPECT_EQ(q.gradientTop.rgba(), 0xFFF7C77Au);
  EXPECT_EQ(q.gradientBottom.rgba(), 0xFFF2B257u);
  EXPECT_FALSE(resolveQuorbiButtonStyle(QBTheme::quorbi(), QColor::fromRgba(0xFFF2B257), false, {}).gradient);
  // Pressed fully: the quorbi shadow moves to (1, 1) and the button sinks 2 px.
  const auto qp = resolveQuorbiButtonStyle(QBTheme::quorbi(), secondary, false, {false, true, 1});
  EXPECT_EQ(qp.shadows.front().offset, QPointF(1, 1));
  EXPECT_EQ(qp.sink, 2);
}

TEST(ButtonWidget, EmptyLabelLeavesNoGapAndLargeWins) {
  KitStage stage(QBThemeMode::linenLight);
  QuorbiButton iconOnly({.icon = QStringLiteral("add")}, &stage.root);
  EXPECT_EQ(iconOnly.sizeHint().width(), 16 + 18 + 16);
  QuorbiButton largeSmall({.label = QStringLiteral("Go"), .small = true, .large = true}, &stage.root);
  EXPECT_EQ(largeSmall.sizeHint().height(), 48);
}

// A primary button pressed and held sinks, loses its glow and highlight, and darkens.
void checkPressedPrimary(qreal dpr) {
  KitStage stage(QBThemeMode::linenLight);
  int taps = 0;
  auto* b = new QuorbiButton({.color = QColor::fromRgba(0xFFF4D26B), .label = QStringLiteral("Start"),
                              .onPressed = [&] { ++taps; }}, &stage.root);
  b->setGeometry(100, 60, 120, 40);
  const QRgb bg = qRgb(0x80, 0x80, 0x80);
  const QImage rest = stage.render(dpr);
  const qreal cx = 110, glowY = 100 + 8;  // below the box, inside the glow
  EXPECT_NE(px(rest, cx, glowY), bg);
  EXPECT_NE(px(rest, cx, 60.2), bg);  // top border row

  KitStage::press(b, QPointF(60, 20));
  stage.time.clock.advance(50);
  EXPECT_GT(b->pressValue(), 0.0);
  EXPECT_LT(b->pressValue(), 1.0);
  stage.time.clock.advance(60);
  EXPECT_EQ(b->pressValue(), 1.0);
  const QImage held = stage.render(dpr);
  EXPECT_EQ(px(held, cx, glowY), bg) << "glow gone";
  EXPECT_EQ(px(held, cx, 60.2), bg) << "sunk by 1 px";
  EXPECT_LT(qGray(px(held, 106, 82)), qGray(px(rest, 106, 81))) << "6 % black layer";

  KitStage::release(b, QPointF(60, 20));
  EXPECT_EQ(taps, 1);
  stage.time.clock.advance(200);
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
  KitStage::hover(b, QPointF(10, 10));
  KitStage::press(b, QPointF(10, 10));
  EXPECT_TRUE(b->hovered());
  EXPECT_TRUE(b->pressed());
  EXPECT_NE(stage.render().pixel(70, 40), rest.pixel(70, 40));  // surfaceAlt while hovered
  KitStage::leave(b);
  EXPECT_FALSE(b->hovered());
  EXPECT_FALSE(b->pressed());
  KitStage::release(b, QPointF(10, 10));  // no callback: nothing happens
}

TEST(ButtonWidget, IconButtonTooltipAfter400ms) {
  KitStage stage(QBThemeMode::linenLight);
  auto* b = new QuorbiIconButton(QColor::fromRgba(0xDFFFFFFF), QStringLiteral("group_off"),
                                 QStringLiteral("End session for everyone"), {}, &stage.root);
  b->move(20, 20);
  stage.render();
  KitStage::hover(b, QPointF(20, 20));
  stage.time.clock.advance(399);
  EXPECT_FALSE(QToolTip::isVisible());
  stage.time.clock.advance(2);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), QStringLiteral("End session for everyone"));
  QToolTip::hideText();
}

TEST(ButtonWidget, WindowCloseButtonHover) {
  KitStage stage(QBThemeMode::linenDark);
  auto* close = new WindowControlButton(QStringLiteral("close"), QStringLiteral("Close"), {}, true, &stage.root);
  auto* minimize = new WindowControlButton(QStringLiteral("remove"), QStringLiteral("Minimize"), {}, false, &stage.root);
  close->setGeometry(200, 0, 44, 28);
  minimize->setGeometry(100, 0, 44, 28);
  KitStage::hover(close, QPointF(5, 5));
  KitStage::hover(minimize, QPointF(5, 5));
  stage.time.clock.advance(200);
  const QImage img = stage.render();
  EXPECT_EQ(img.pixel(203, 14), 0xFFE5484Du);
  // White at 18 % over the grey stage.
  const int expected = static_cast<int>(std::lround(0x80 + (255 - 0x80) * 46 / 255.0));
  EXPECT_NEAR(qRed(img.pixel(103, 14)), expected, 1);
  EXPECT_EQ(WindowControlButton::iconColor(true, true), QColor(Qt::white));
  EXPECT_EQ(WindowControlButton::iconColor(false, true).alpha(), 217);
}

}  // namespace
