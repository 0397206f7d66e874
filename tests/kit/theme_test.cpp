// Looks, text styles and the text helper.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QWidget>

#include "kit/kit_fonts.h"
#include "kit/qb_text.h"
#include "kit/theme/qb_theme.h"

namespace {

TEST(Theme, PresetsKeepTheirModeAndShareStatusColours) {
  for (QBThemeMode mode : {QBThemeMode::linenLight, QBThemeMode::linenDark, QBThemeMode::quorbi}) {
    const QBTheme t = QBTheme::fromMode(mode);
    EXPECT_EQ(t.mode, mode);
    EXPECT_EQ(t.success.rgba(), 0xFF6F9E72u);
    EXPECT_EQ(t.warning.rgba(), 0xFFD9893Au);
    EXPECT_EQ(t.danger.rgba(), 0xFFC25A4Au);
    EXPECT_EQ(t.textStyles, QBTextStyles::forInk(t.ink));
    EXPECT_EQ(t.heatRamp.size(), 5);
  }
  EXPECT_EQ(QBTheme::fromIndex(7).mode, QBThemeMode::quorbi);
  EXPECT_TRUE(QBTheme::buildThemeData(QBThemeMode::linenDark).dark);
  EXPECT_FALSE(QBTheme::buildThemeData(QBThemeMode::linenLight).dark);
  EXPECT_FALSE(QBTheme::buildThemeData(QBThemeMode::quorbi).dark);
}

TEST(Theme, TextStylesFromInk) {
  const auto s = QBTextStyles::forInk(QColor::fromRgba(0xFF2B1D10));
  EXPECT_EQ(s.body.color.rgba(), 0xB82B1D10u);     // 72 % → 184
  EXPECT_EQ(s.caption.color.rgba(), 0x8C2B1D10u);  // 55 % → 140
  EXPECT_EQ(s.eyebrow.color.alpha(), 140);
  EXPECT_TRUE(s.clock.tabularFigures);
  EXPECT_EQ(s.clock.family, QStringLiteral("Quicksand"));
  EXPECT_FALSE(s.heading.letterSpacing.has_value());
  const QBTextTheme tt = s.toTextTheme();
  EXPECT_EQ(tt.displayMedium.size, 96);
  EXPECT_EQ(tt.labelMedium.weight, 600);
  EXPECT_EQ(tt.labelMedium.size, 12);
  EXPECT_EQ(tt.headlineSmall, s.title.withSize(18));
}

TEST(Theme, LerpSwitchesRecordsAtHalfAndBlendsColours) {
  const QBTheme a = QBTheme::linenLight(), b = QBTheme::linenDark();
  const QBTheme early = a.lerp(&b, 0.49);
  EXPECT_EQ(early.mode, a.mode);
  EXPECT_EQ(early.shadowLarge, a.shadowLarge);
  EXPECT_EQ(early.progressStyle, a.progressStyle);
  EXPECT_EQ(early.textStyles, a.textStyles);
  const QBTheme half = a.lerp(&b, 0.5);
  EXPECT_EQ(half.mode, b.mode);
  EXPECT_EQ(half.textStyles, b.textStyles);
  EXPECT_EQ(half.background, QColor((0xF4 + 0x1A + 1) / 2, (0xEC + 0x14) / 2, (0xDF + 0x0E + 1) / 2));
  EXPECT_EQ(a.lerp(nullptr, 0.7), a);
  QBTheme short3 = b;
  short3.heatRamp.resize(3);
  EXPECT_EQ(a.lerp(&short3, 0.3).heatRamp.size(), 3);
}

TEST(Theme, OfFindsNearestAttachedLookAndFallsBack) {
  QWidget root, mid(&root), leaf(&mid), loose;
  QBTheme::buildThemeData(QBThemeMode::quorbi).applyTo(&root);
  EXPECT_EQ(QBTheme::of(&leaf).mode, QBThemeMode::quorbi);
  QBTheme::attach(&mid, QBTheme::linenDark());
  EXPECT_EQ(QBTheme::of(&leaf).mode, QBThemeMode::linenDark);
  EXPECT_EQ(QBTheme::of(&loose).mode, QBThemeMode::linenLight);
  EXPECT_EQ(QBTheme::of(nullptr).mode, QBThemeMode::linenLight);
}

TEST(Text, ClockDigitsSitInFixedCells) {
  loadKitFonts();
  const QBTextStyle clock = QBTextStyles::forInk(Qt::black).clock;
  EXPECT_DOUBLE_EQ(QBText::width(clock, QStringLiteral("00:00")), QBText::width(clock, QStringLiteral("11:11")));
  EXPECT_DOUBLE_EQ(QBText::width(clock, QStringLiteral("25:00")), QBText::width(clock, QStringLiteral("17:41")));
  // Without tabular figures the font's own advances differ.
  QBTextStyle prop = clock;
  prop.tabularFigures = false;
  EXPECT_NE(QBText::width(prop, QStringLiteral("00:00")), QBText::width(prop, QStringLiteral("11:11")));
}

TEST(Text, FractionalSizesElisionAndWrapping) {
  loadKitFonts();
  QBTextStyle s = QBTextStyles::forInk(Qt::black).body;
  const QString text = QStringLiteral("Leave empty for the default painted scene, or browse to a custom image.");
  EXPECT_LT(QBText::width(s.withSize(13), text), QBText::width(s.withSize(13.5), text));
  const QString cut = QBText::elided(s, text, 120);
  EXPECT_TRUE(cut.endsWith(QChar(0x2026)));
  EXPECT_LE(QBText::width(s, cut), 120.5);
  QBTextOptions wrap;
  wrap.wrap = true;
  wrap.maxLines = 0;
  const QSizeF size = QBText::measure(s, text, 160, wrap);
  EXPECT_LE(size.width(), 160);
  EXPECT_GE(size.height(), 3 * QBText::lineHeight(s));
  EXPECT_DOUBLE_EQ(std::fmod(size.height(), QBText::lineHeight(s)), 0.0);
  // Letter spacing widens the line by its amount per character.
  const QString word = QStringLiteral("FOCUS");
  EXPECT_NEAR(QBText::width(s.withSpacing(1.5), word) - QBText::width(s, word), 1.5 * word.size(), 0.6);
}

TEST(Text, TabularElisionKeepsCharactersWhole) {
  loadKitFonts();
  const QBTextStyle clock = QBTextStyles::forInk(Qt::black).clock.withSize(14);
  // A pair, a letter with its mark, and a joined sequence.
  const QString text = QString::fromUtf8("12\xF0\x9F\x93\x9A" "e\xCC\x81" "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7" "34");
  QStringList wholes;  // every prefix that ends between characters
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  for (qsizetype at = 0; at != -1; at = finder.toNextBoundary()) wholes << text.left(at);
  for (qreal width = 1; width < QBText::width(clock, text); width += 1) {
    const QString cut = QBText::elided(clock, text, width);
    ASSERT_TRUE(cut.endsWith(QChar(0x2026)));
    EXPECT_TRUE(wholes.contains(cut.chopped(1))) << width << " " << cut.toStdString();
  }
}

}  // namespace
