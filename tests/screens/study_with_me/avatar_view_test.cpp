// The avatar and the studying-together pill, drawn offscreen: which of picture and initial is
// drawn, the presence dot's geometry, the pill's layout, and a pulse that repaints only its dot
// at its own rate and stops while nobody can see it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPaintEvent>
#include <QTemporaryDir>

#include "kit_fixture.h"
#include "screens/study_with_me/avatar_view.h"
#include "screens/study_with_me/group_sync_indicator.h"

namespace {

QImage renderAvatar(const QBAvatarParams& params) {
  KitStage stage(QBThemeMode::linenLight, {64, 64}, Qt::transparent);
  stage.root.setAutoFillBackground(false);
  auto* avatar = new QBAvatar(params, &stage.root);
  avatar->move(0, 0);
  return stage.render().copy(0, 0, int(std::ceil(params.size)), int(std::ceil(params.size)));
}

// Share of the circle's pixels that are painted (a picture fills its round; a letter does not).
double coverage(const QImage& img) {
  int inside = 0, painted = 0;
  const double r = img.width() / 2.0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      if (std::hypot(x + 0.5 - r, y + 0.5 - r) > r - 1) continue;
      ++inside;
      if (qAlpha(img.pixel(x, y)) > 200) ++painted;
    }
  return inside ? double(painted) / inside : 0;
}

// A working folder that holds the given pictures under their asset names, for the life of the
// object; the previous folder comes back afterwards.
struct AssetFolder {
  QTemporaryDir dir;
  QString previous = QDir::currentPath();
  explicit AssetFolder(const QList<std::pair<int, QByteArray>>& pictures) {
    for (const auto& [n, svg] : pictures) {
      const QString path = dir.filePath(QBAvatar::assetPathFor(n));
      QDir().mkpath(QFileInfo(path).path());
      QFile f(path);
      EXPECT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(svg);
    }
    QDir::setCurrent(dir.path());
  }
  ~AssetFolder() { QDir::setCurrent(previous); }
};

const QByteArray kRedSquare =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><rect width="10" height="10" fill="#ff0000"/></svg>)";

}  // namespace

TEST(QBAvatar, DrawsThePictureClippedRoundOrElseTheInitial) {
  AssetFolder assets({{7, kRedSquare}, {9, "<svg this is not"}});
  const QImage picture = renderAvatar({7, "Ann", 40, std::nullopt});
  EXPECT_EQ(QColor(picture.pixel(20, 20)), QColor(Qt::red));
  EXPECT_EQ(qAlpha(picture.pixel(1, 1)), 0) << "the square picture is clipped to the circle";
  EXPECT_GT(coverage(picture), 0.95);

  struct Case {
    const char* why;
    std::optional<int> id;
  };
  const QImage initial = renderAvatar({std::nullopt, "Ann", 40, std::nullopt});
  EXPECT_LT(coverage(initial), 0.4);
  EXPECT_GT(coverage(initial), 0.01) << "the letter is drawn";
  for (const Case& c : {Case{"below the set", 0}, Case{"above the set", 51}, Case{"negative", -3},
                        Case{"file missing", 8}, Case{"file unreadable", 9}}) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(renderAvatar({c.id, "Ann", 40, std::nullopt}), initial);
  }
}

TEST(QBAvatar, InitialIsTheFirstCharacterUpperCased) {
  AssetFolder none({});
  struct Case {
    QString name, sameAs, differsFrom;
  };
  const Case cases[] = {
      {"\u00e9mile", "\u00c9", "E"},   // é draws as É, not as E
      {"  bo", "B", "O"},              // leading blanks skipped, upper-cased
      {"\U0001F600 Sam", "\U0001F600", "S"},  // an emoji stays whole
      {"", "?", "A"},                  // no name
      {"\u00dfa", "\u00df", "S"},      // ß has no one-letter capital and stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    const QImage shown = renderAvatar({std::nullopt, c.name, 32, std::nullopt});
    EXPECT_EQ(shown, renderAvatar({std::nullopt, c.sameAs, 32, std::nullopt}));
    EXPECT_NE(shown, renderAvatar({std::nullopt, c.differsFrom, 32, std::nullopt}));
  }
}

TEST(QBAvatar, PresenceDotSitsInTheBottomRightAtItsSize) {
  AssetFolder none({});
  struct Case {
    qreal size, dot;
  };
  for (const Case& c : {Case{18, 8}, Case{32, 10.24}, Case{48, 14}}) {
    SCOPED_TRACE(c.size);
    const QImage img = renderAvatar({std::nullopt, "", c.size, QColor(Qt::blue)});
    QRect blue;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (QColor(img.pixel(x, y)) == QColor(Qt::blue)) blue |= QRect(x, y, 1, 1);
    ASSERT_FALSE(blue.isEmpty());
    // The blue inside its 1.5 px ring: the dot's diameter less 3, flush with the corner less 1.5.
    EXPECT_NEAR(blue.width(), c.dot - 3, 1.5);
    EXPECT_NEAR(blue.right() + 1, c.size - 1.5, 1.0);
    EXPECT_NEAR(blue.bottom() + 1, c.size - 1.5, 1.0);
    const QColor ring = QColor::fromRgba(qUnpremultiply(img.pixel(int(c.size - c.dot / 2), int(c.size - 1))));
    const QColor surface = QBTheme::linenLight().surface;
    EXPECT_LE(std::abs(ring.red() - surface.red()) + std::abs(ring.blue() - surface.blue()), 6) << "ringed in surface";
  }
  const QImage noDot = renderAvatar({std::nullopt, "", 32, std::nullopt});
  EXPECT_EQ(qAlpha(noDot.pixel(30, 30)), 0);
}

namespace {
QList<swmui::GroupSyncEntry> people(int n) {
  QList<swmui::GroupSyncEntry> out;
  for (int i = 0; i < n; ++i) out.append({QString(QChar('A' + i)), std::nullopt});
  return out;
}
}  // namespace

TEST(GroupSyncIndicator, LaysOutAvatarsChipDotAndLabel) {
  struct Case {
    int entries;
    int stack;  // width of avatars and chip
    bool chip;
  };
  const QColor chipTop(0xFFEFE7DA), chipBottom(0xFFE6DCCB);
  for (const Case& c : {Case{7, 73, true}, Case{5, 62, false}, Case{1, 18, false}}) {
    SCOPED_TRACE(c.entries);
    KitStage stage(QBThemeMode::linenLight, {260, 40});
    auto* pill = new GroupSyncIndicator(people(c.entries), 5, &stage.root);
    pill->move(0, 0);
    EXPECT_EQ(pill->height(), 26);
    EXPECT_EQ(pill->dotRect(), QRect(4 + c.stack + 7, 7, 12, 12));
    EXPECT_GT(pill->width(), 4 + c.stack + 7 + 12 + 5 + 60 + 10) << "room for the words";
    EXPECT_EQ(pill->accessibleName(),
              QString("%1 %2 studying together, timers synced").arg(c.entries).arg(c.entries == 1 ? "friend" : "friends"));
    const QImage img = stage.render();
    // The sixth circle's upper right, clear of the fifth avatar and of the "+n": the chip, or
    // the pill's ground beside the last avatar.
    const QColor at(img.pixel(72, 8));
    const QColor ground = swmOver(QBTheme::linenLight().surface, QBTheme::linenLight().background);
    if (c.chip) {
      EXPECT_LE(std::abs(at.red() - (chipTop.red() + chipBottom.red()) / 2), 6) << at.name().toStdString();
    } else if (c.entries == 5) {
      EXPECT_EQ(at.rgb(), ground.rgb());
    }
    // The green dot in the middle of its box.
    EXPECT_EQ(QColor(img.pixel(pill->dotRect().center())).rgb(), QColor(0xFF57C08A).rgb());
  }

  KitStage stage(QBThemeMode::linenLight);
  GroupSyncIndicator empty({}, 5, &stage.root);
  EXPECT_EQ(empty.size(), QSize(0, 0));
  EXPECT_TRUE(empty.accessibleName().isEmpty());
}

namespace {
// Collects the rectangles the indicator is asked to repaint.
struct PaintLog : QObject {
  QList<QRect> rects;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) rects.append(static_cast<QPaintEvent*>(e)->rect());
    return false;
  }
};
}  // namespace

TEST(GroupSyncIndicator, PulseRepaintsOnlyItsDotWhileTheRingShows) {
  KitStage stage(QBThemeMode::linenLight, {260, 40});
  auto* pill = new GroupSyncIndicator(people(3), 5, &stage.root);
  stage.render();
  ASSERT_TRUE(pill->pulsing());
  PaintLog log;
  pill->installEventFilter(&log);

  // One whole pulse: frames while the ring grows and fades (0 .. 1.68 s), none after.
  int ringFrames = 0;
  for (int ms = 0; ms < 1680; ms += 10) {
    stage.time.clock.advance(10);
    QApplication::processEvents();
  }
  ringFrames = int(log.rects.size());
  EXPECT_GE(ringFrames, 12);
  EXPECT_LE(ringFrames, 16) << "the ring draws on the clock's 120 ms beat, not at the display rate";
  for (const QRect& r : log.rects) EXPECT_TRUE(pill->dotRect().contains(r)) << r.x() << "," << r.width();
  log.rects.clear();
  for (int ms = 1680; ms < 2390; ms += 10) {
    stage.time.clock.advance(10);
    QApplication::processEvents();
  }
  EXPECT_TRUE(log.rects.isEmpty()) << "nothing moves once the ring has faded";
  stage.time.clock.advance(20);
  QApplication::processEvents();
  EXPECT_FALSE(log.rects.isEmpty()) << "the next ring starts";

  pill->hide();
  EXPECT_FALSE(pill->pulsing());
  log.rects.clear();
  stage.time.clock.advance(5000);
  QApplication::processEvents();
  EXPECT_TRUE(log.rects.isEmpty());
  pill->show();
  EXPECT_TRUE(pill->pulsing());

  stage.root.setWindowState(Qt::WindowMinimized);
  QApplication::processEvents();
  EXPECT_FALSE(pill->pulsing()) << "a minimised window shows no pulse";
  stage.root.setWindowState(Qt::WindowNoState);
  QApplication::processEvents();
  EXPECT_TRUE(pill->pulsing());

  pill->setEntries({});
  EXPECT_FALSE(pill->pulsing()) << "an empty pill has nothing to animate";
}

TEST(GroupSyncIndicator, RingGrowsOutOfTheDotAndFades) {
  KitStage stage(QBThemeMode::linenLight, {260, 40});
  auto* pill = new GroupSyncIndicator(people(2), 5, &stage.root);
  const QPointF c = QRectF(pill->dotRect()).center();
  auto sample = [&](qint64 atMs) {
    stage.time.clock.advance(atMs - qint64(pill->pulse() * GroupSyncIndicator::kPulseMs));
    return QColor(stage.render().pixel(int(c.x() + 3.8), int(c.y())));
  };
  const QColor ground = swmOver(QBTheme::linenLight().surface, QBTheme::linenLight().background);
  const QColor early = sample(960);   // t = 0.4: the ring is just outside the dot, at 21 %
  const QColor faded = sample(2000);  // t = 0.83: gone
  EXPECT_EQ(faded.rgb(), ground.rgb());
  EXPECT_NE(early.rgb(), ground.rgb());
  EXPECT_GT(early.green() - early.red(), ground.green() - ground.red()) << "tinted green";
  EXPECT_DOUBLE_EQ(GroupSyncIndicator::ringScale(0), 0.6);
  EXPECT_DOUBLE_EQ(GroupSyncIndicator::ringScale(1), 1.8);
  EXPECT_DOUBLE_EQ(GroupSyncIndicator::ringOpacity(0), 0.5);
  EXPECT_DOUBLE_EQ(GroupSyncIndicator::ringOpacity(0.7), 0);
}
