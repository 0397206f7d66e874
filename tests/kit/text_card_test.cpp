// The kit's text view and card: heights that follow the text options, names that follow the
// text, and cards painted from their look in every look.

#include <gtest/gtest.h>

#include <QApplication>
#include <cmath>

#include "kit/card.h"
#include "kit/qb_text_view.h"
#include "kit_fixture.h"

namespace {

const QString kLong = QStringLiteral("Every line of this sentence breaks where the box ends, and then once more.");

QBTextStyle caption(const QBTheme& t) { return t.textStyles.caption; }

TEST(KitTextView, HeightFollowsTheOptions) {
  KitStage stage(QBThemeMode::linenLight);
  const int line = int(std::ceil(QBText::lineHeight(QBTheme::linenLight().textStyles.caption)));

  auto* one = new QBTextView(kLong, caption, QBTextOptions::line(), &stage.root);
  EXPECT_FALSE(one->hasHeightForWidth());
  EXPECT_EQ(one->sizeHint().height(), line);
  EXPECT_EQ(one->minimumSizeHint().width(), 0) << "a cut line may narrow to nothing";

  auto* para = new QBTextView(kLong, caption, QBTextOptions::paragraph(), &stage.root);
  ASSERT_TRUE(para->hasHeightForWidth());
  EXPECT_GE(para->heightForWidth(80), 4 * line);
  EXPECT_EQ(para->heightForWidth(2000), line);

  // Reserved lines hold their height whatever the text, and the layout asks no width for it.
  auto* held = new QBTextView(QStringLiteral("Short"), caption, QBTextOptions::paragraph(), &stage.root);
  held->reserveLines(2);
  EXPECT_FALSE(held->hasHeightForWidth());
  EXPECT_EQ(held->minimumHeight(), int(std::ceil(2 * QBText::lineHeight(caption(QBTheme::linenLight())))));
  EXPECT_EQ(held->minimumHeight(), held->maximumHeight());
  held->setText(kLong);
  EXPECT_EQ(held->sizeHint().height(), held->maximumHeight());
}

TEST(KitTextView, ANamedViewFollowsItsText) {
  KitStage stage(QBThemeMode::linenLight);
  auto* plain = new QBTextView(QStringLiteral("Close"), caption, {}, &stage.root);
  EXPECT_TRUE(plain->accessibleName().isEmpty()) << "a text beside a control leaves the name to the control";
  auto* named = new QBTextView(QStringLiteral("Loading"), caption, {}, &stage.root);
  named->nameAfterText();
  EXPECT_EQ(named->accessibleName(), "Loading");
  named->setText(QStringLiteral("Done"));
  EXPECT_EQ(named->accessibleName(), "Done");
}

TEST(KitCard, EachVariantPaintsItsLookInEveryLook) {
  const QColor stageColor(0x80, 0x80, 0x80);
  for (QBThemeMode mode : {QBThemeMode::linenLight, QBThemeMode::linenDark, QBThemeMode::quorbi}) {
    for (QBCardLook QBCardLooks::*variant : {&QBCardLooks::panel, &QBCardLooks::hero, &QBCardLooks::profile}) {
      const QBCardLook look = QBTheme::fromMode(mode).cards.*variant;
      SCOPED_TRACE(testing::Message() << qbThemeModeName(mode).toStdString() << " radius " << look.radius);
      KitStage stage(mode, {200, 140}, stageColor);
      auto* card = new QBCard(variant, &stage.root);
      card->setGeometry(20, 20, 160, 100);
      card->setHeaderRule(40);
      const QImage img = stage.render();

      EXPECT_EQ(QColor(px(img, 100, 90)), look.fill);
      // The header's rule (a box set in by half a pixel blends its rows).
      if (look.inset == 0) {
        EXPECT_EQ(QColor(px(img, 100, 60)), look.outline) << "the header's rule";
      }
      // The box leaves the right edge's strip to the hard shadow where the look casts one.
      const qreal room = look.shadow ? look.shadowOffset.x() : 0;
      if (look.shadow) {
        EXPECT_EQ(QColor(px(img, 179, 70)), *look.shadow);
      }
      EXPECT_EQ(QColor(px(img, 178 - room - look.outlineWidth - look.inset, 70)), look.fill);
    }
  }
}

}  // namespace
