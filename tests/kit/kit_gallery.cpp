// Every kit control in every look and state, for review. With --png DIR it writes one
// picture per look (kit-linenLight.png, kit-linenDark.png, kit-quorbi.png) and exits.

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cstdio>

#include "kit/buttons.h"
#include "kit/form_controls.h"
#include "kit/frost.h"
#include "kit/frosted_panel.h"
#include "kit/header_pill.h"
#include "kit/info_tooltip.h"
#include "kit/kit_fonts.h"
#include "kit/linen_wallpaper.h"
#include "kit/modal_panel.h"
#include "kit/qb_text.h"
#include "kit/setting_rows.h"
#include "kit/slim_progress.h"
#include "kit/stat_cards.h"
#include "kit/toast.h"

namespace {

// Sends an enter event straight to the widget at a point 6 px in from its right edge and halfway
// down. For a 100×30 widget that is (94, 15). No real pointer is needed, so the states show even
// with the window off screen. The global position comes from mapToGlobal, so it is right only once
// the widget has been laid out.
void hover(QWidget* w) {
  const QPointF at(w->width() - 6, w->height() / 2.0);
  QEnterEvent e(at, at, w->mapToGlobal(at));
  QApplication::sendEvent(w, &e);
}

// Sends only a left-button press at the centre, with no release, so the widget stays drawn in its
// pressed state for the picture.
void press(QWidget* w) {
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  QMouseEvent e(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// A caption above a row of controls.
class Section : public QWidget {
 public:
  // Puts the caption above a horizontal row. add() sets each control in the row, centred
  // vertically, and stretch() adds a trailing stretch so the row's controls stay packed to the
  // left.
  explicit Section(const QString& title, QWidget* parent = nullptr) : QWidget(parent) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    auto* caption = new Caption(title, this);
    v->addWidget(caption);
    row = new QHBoxLayout;
    row->setSpacing(22);
    row->setContentsMargins(8, 6, 8, 10);
    v->addLayout(row);
  }
  // Public so that a section can change the row's margins after it is built, as the panels section
  // does for its shadows.
  QHBoxLayout* row;
  void add(QWidget* w) { row->addWidget(w, 0, Qt::AlignVCenter); }
  void stretch() { row->addStretch(1); }

 private:
  // Reads the theme from the widget at each paint through QBTheme::of, so the caption takes
  // whatever look was applied to the window it ends up in. It draws the text uppercased in the
  // eyebrow style, recoloured with the theme's ink.
  class Caption : public QWidget {
   public:
    Caption(QString text, QWidget* parent) : QWidget(parent), _text(std::move(text)) { setFixedHeight(14); }

   protected:
    void paintEvent(QPaintEvent*) override {
      QPainter p(this);
      const QBTheme& t = QBTheme::of(this);
      QBText::draw(p, QRectF(rect()), t.textStyles.eyebrow.withColor(t.ink), _text.toUpper());
    }

   private:
    QString _text;
  };
};

// One window per look. The afterShow actions use widget sizes and global positions, so main runs
// them only once every window has been shown and its events processed.
struct Look {
  QBThemeMode mode;
  QWidget* root;
  QList<std::function<void()>> afterShow;  // states forced once geometry is settled
};

// Builds one look's window and hands the text controllers it creates to `keep`, so that the caller
// can delete them after the windows. The root has no parent, so main owns it. Every section is
// added to one vertical page layout on a content widget that is stacked over the wallpaper.
Look buildLook(QBThemeMode mode, QList<QBTextController*>& keep) {
  Look look{mode, new QWidget, {}};
  QWidget* root = look.root;
  root->resize(1320, 1300);
  const auto data = QBTheme::buildThemeData(mode);
  data.applyTo(root);
  // Fills the root with its palette's window colour under everything else. The quorbi look gets no
  // wallpaper over that fill.
  root->setAutoFillBackground(true);
  const QBTheme& t = data.theme();
  root->setWindowTitle(QStringLiteral("Kit gallery \u2014 ") + qbThemeModeName(mode));

  // Only the two linen looks get a wallpaper, and it is dark only for linenDark. It is made before
  // the content widget, and later siblings stack above earlier ones, so it stays underneath.
  if (mode != QBThemeMode::quorbi) {
    auto* wall = new QBLinenWallpaper(mode == QBThemeMode::linenDark, 1800, root);
    wall->setGeometry(root->rect());
  }
  auto* content = new QWidget(root);
  content->setGeometry(root->rect());
  auto* page = new QVBoxLayout(content);
  page->setContentsMargins(28, 24, 28, 24);
  page->setSpacing(18);

  using enum QuorbiButtonKind;

  // Buttons.
  auto* buttons = new Section(QStringLiteral("Buttons: rest, hovered, pressed"));
  // Three kinds by three states makes nine buttons. State 0 carries the play icon. State 1 is
  // hovered. State 2 is hovered and then pressed, so the enter event is queued before the press.
  for (QuorbiButtonKind c : {primary, secondary, danger}) {
    for (int state = 0; state < 3; ++state) {
      auto* b = new QuorbiButton({.kind = c,
                                  .icon = state == 0 ? QString::fromLatin1(qbicon::play) : QString(),
                                  .label = c == primary ? QStringLiteral("Start") : c == danger ? QStringLiteral("End") : QStringLiteral("Later"),
                                  .onPressed = [] {}});
      buttons->add(b);
      if (state >= 1) look.afterShow << [b] { hover(b); };
      if (state == 2) look.afterShow << [b] { press(b); };
    }
  }
  page->addWidget(buttons);

  auto* sizes = new Section(QStringLiteral("Sizes, ghost, icon-only, panel and window buttons"));
  sizes->add(new QuorbiButton({.kind = primary, .label = QStringLiteral("Large"), .large = true}));
  sizes->add(new QuorbiButton({.kind = secondary, .label = QStringLiteral("Small"), .small = true}));
  sizes->add(new QuorbiButton({.kind = secondary, .icon = QString::fromLatin1(qbicon::refresh),
                                     .label = QStringLiteral("Ghost"), .ghost = true}));
  auto* ghostHover = new QuorbiButton({.kind = secondary, .label = QStringLiteral("Ghost hover"), .ghost = true});
  sizes->add(ghostHover);
  look.afterShow << [ghostHover] { hover(ghostHover); };
  sizes->add(new QuorbiButton({.kind = secondary, .icon = QString::fromLatin1(qbicon::add)}));
  sizes->add(new QuorbiIconButton(secondary, QString::fromLatin1(qbicon::groupOff), QStringLiteral("End session"), {}));
  sizes->add(new SmallPanelButton(QStringLiteral("Browse"), {}));
  auto* panelHover = new SmallPanelButton(QStringLiteral("Default"), {});
  sizes->add(panelHover);
  look.afterShow << [panelHover] { hover(panelHover); };
  // A fixed dark strip that gives the window buttons a backdrop. The three buttons are placed by
  // hand 48 px apart, at x 10, 58 and 106. Only the last one gets true for its flag.
  auto* chrome = new QWidget;
  chrome->setFixedSize(160, 40);
  chrome->setAutoFillBackground(true);
  QPalette cp = chrome->palette();
  cp.setColor(QPalette::Window, QColor(0x3A, 0x2A, 0x1C));
  chrome->setPalette(cp);
  auto* minBtn = new WindowControlButton(QString::fromLatin1(qbicon::minimize), QStringLiteral("Minimize"), {}, false, chrome);
  auto* maxBtn = new WindowControlButton(QString::fromLatin1(qbicon::maximize), QStringLiteral("Maximize"), {}, false, chrome);
  auto* closeBtn = new WindowControlButton(QString::fromLatin1(qbicon::close), QStringLiteral("Close"), {}, true, chrome);
  minBtn->move(10, 6);
  maxBtn->move(58, 6);
  closeBtn->move(106, 6);
  // The minimize button is left at rest, so the strip shows one button at rest beside two hovered
  // ones.
  look.afterShow << [maxBtn, closeBtn] { hover(maxBtn); hover(closeBtn); };
  sizes->add(chrome);
  sizes->stretch();
  page->addWidget(sizes);

  // Panels and feedback.
  auto* panels = new Section(QStringLiteral("Modal panel, frosted cards, pills, progress, help"));
  // The left margin of 40 and the bottom margin of 56 keep the panels' large shadows from being
  // cut off by the row's edges.
  panels->row->setContentsMargins(40, 10, 8, 56);  // room for the large shadows
  auto* modalBody = new QWidget;
  auto* mv = new QVBoxLayout(modalBody);
  mv->setContentsMargins(16, 12, 12, 12);
  auto* closeRow = new QHBoxLayout;
  closeRow->addStretch(1);
  closeRow->addWidget(new QBModalCloseButton(QStringLiteral("Close"), {}));
  auto* closeHovered = new QBModalCloseButton(QStringLiteral("Close"), {});
  closeRow->addWidget(closeHovered);
  look.afterShow << [closeHovered] { hover(closeHovered); };
  mv->addLayout(closeRow);
  mv->addStretch(1);
  // The same size is shown four ways: a modal panel wrapping its close buttons, a bare frost, a
  // frosted panel with default parameters, and one with a set fill opacity, medium shadow and
  // radius.
  panels->add(new QBModalPanel(modalBody, 180, 120));
  panels->add(new QBFrost(nullptr, 0.65, 1, 0.1, 180, 120));
  panels->add(new FrostedPanel(nullptr, {.width = 180, .height = 120}));
  panels->add(new FrostedPanel(nullptr, {.width = 180, .height = 120, .fillOpacity = 0.92, .mediumShadow = true, .radius = 14}));
  auto* pills = new QWidget;
  pills->setFixedSize(230, 150);
  auto* pv = new QVBoxLayout(pills);
  pv->setSpacing(8);
  pv->addWidget(new QBHeaderPill(QString::fromLatin1(qbicon::timer), QStringLiteral("Study"), true), 0, Qt::AlignLeft);
  pv->addWidget(new QBHeaderPill(QString::fromLatin1(qbicon::coffee), QStringLiteral("Break"), false), 0, Qt::AlignLeft);
  auto* pillHover = new QBHeaderPill(QString::fromLatin1(qbicon::shield), QStringLiteral("Guard on"), false, [] {},
                                     QStringLiteral("Focus Guard"));
  pv->addWidget(pillHover, 0, Qt::AlignLeft);
  look.afterShow << [pillHover] { hover(pillHover); };
  auto* progressRow = new QHBoxLayout;
  // The second bar is given 1.4, beyond 1; the slim progress test shows such a value drawn as a
  // full bar.
  progressRow->addWidget(new QBSlimProgress(0.6));
  progressRow->addWidget(new QBSlimProgress(1.4));
  progressRow->addWidget(new InfoTooltip(QStringLiteral("Counts reviews made in Anki.")));
  pv->addLayout(progressRow);
  panels->add(pills);
  panels->stretch();
  page->addWidget(panels);

  // Form controls.
  auto* forms = new Section(QStringLiteral("Text fields, number row, switches, tabs, light/dark"));
  auto* c1 = new QBTextController(QString());
  auto* c2 = new QBTextController(QStringLiteral("pubmed.gov"));
  auto* c3 = new QBTextController(QStringLiteral("25"));
  // The controllers are not given to a widget as parent here, so they are collected in `keep` for
  // main to delete.
  keep << c1 << c2 << c3;
  auto* f1 = new QuorbiTextField(c1, {.hint = QStringLiteral("Add a word or site")});
  f1->setFixedWidth(170);
  auto* f2 = new QuorbiTextField(c2, {});
  f2->setFixedWidth(170);
  // Focus is forced on the field's own focus node once shown, so the focused look appears without
  // the window needing keyboard focus.
  look.afterShow << [f2] { f2->focusNode()->setHasFocus(true); };
  forms->add(f1);
  forms->add(f2);
  auto* numberRow = new NumberRow(QStringLiteral("Study length"), QStringLiteral("Minutes per block"), c3, QStringLiteral("minutes"), 1);
  numberRow->setFixedWidth(330);
  forms->add(numberRow);
  // Hovers the up arrow inside the number row rather than the row, so the arrow's hover state is
  // what shows.
  look.afterShow << [numberRow] { hover(numberRow->upArrow()); };
  auto* toggles = new QWidget;
  toggles->setFixedSize(160, 40);
  auto* tl = new QHBoxLayout(toggles);
  tl->addWidget(new QBToggle(true, {}));
  tl->addWidget(new QBToggle(false, {}));
  // The third toggle is given a function that picks the theme's success colour, so it is drawn in
  // that colour instead of its default.
  tl->addWidget(new QBToggle(true, {}, [](const QBTheme& look) -> std::optional<QColor> { return look.success; }));
  forms->add(toggles);
  forms->stretch();
  page->addWidget(forms);

  auto* tabs = new Section(QStringLiteral("Tab bar and light/dark choice"));
  auto* bar = new SegmentedTabBar(CustomizeTab::focusGuard, {});
  bar->setFixedWidth(312);
  tabs->add(bar);
  auto* hoveredTabBar = new SegmentedTabBar(CustomizeTab::timer, {});
  hoveredTabBar->setFixedWidth(312);
  tabs->add(hoveredTabBar);
  // Hovers the third tab, index 2, of a bar whose chosen tab is the timer, so a hovered tab shows
  // beside the chosen one.
  look.afterShow << [hoveredTabBar] { hover(hoveredTabBar->tab(2)); };
  tabs->add(new LightDarkSegmented(QStringLiteral("light"), {}));
  tabs->add(new LightDarkSegmented(QStringLiteral("dark"), {}));
  tabs->stretch();
  page->addWidget(tabs);

  // Statistics cards.
  auto* cards = new Section(QStringLiteral("Statistics cards"));
  auto* tiles = new QWidget;
  tiles->setFixedSize(330, 90);
  auto* th = new QHBoxLayout(tiles);
  th->setContentsMargins(0, 0, 6, 6);
  th->addWidget(new StatTile(QString::fromLatin1(qbicon::timer), QStringLiteral("12"), QStringLiteral("Study blocks")));
  th->addWidget(new StatTile(QString::fromLatin1(qbicon::whatshot), QStringLiteral("5"), QStringLiteral("Streak")));
  cards->add(tiles);
  // The values include a 0, so the sparkline shows a drop to the bottom among the rising points.
  auto* spark = new Sparkline({20, 45, 30, 0, 60, 80, 50}, 56);
  spark->setFixedWidth(200);
  cards->add(spark);
  auto* anki = new QWidget;
  anki->setFixedSize(330, 60);
  auto* ah = new QHBoxLayout(anki);
  ah->setContentsMargins(0, 0, 0, 0);
  ah->addWidget(new AnkiStatTile(QString::fromLatin1(qbicon::style), QStringLiteral("148"), QStringLiteral("Cards done")));
  ah->addWidget(new AnkiStatTile(QString::fromLatin1(qbicon::thumbUp), QStringLiteral("96"), QStringLiteral("Good"), t.success));
  cards->add(anki);
  cards->stretch();
  page->addWidget(cards);

  auto* rows = new Section(QStringLiteral("Distractions and profiles"));
  auto* dist = new QWidget;
  dist->setFixedSize(300, 80);
  auto* dv = new QVBoxLayout(dist);
  dv->setContentsMargins(0, 0, 0, 0);
  dv->addWidget(new DistractionBarRow(1, QStringLiteral("Browser \u2014 youtube.com"), QStringLiteral("24m"), 1.0));
  dv->addWidget(new DistractionBarRow(2, QStringLiteral("Chat"), QStringLiteral("9m"), 0.4));
  rows->add(dist);
  // Two profiles with different values. The first row is given true for both flags and the second
  // false, and the second row is also hovered.
  const ProfileRowValues deep{QStringLiteral("Deep work"), 50, 10, 1};
  const ProfileRowValues light{QStringLiteral("Light review"), 25, 5, 0};
  auto* profiles = new QWidget;
  profiles->setFixedSize(360, 130);
  auto* prv = new QVBoxLayout(profiles);
  prv->setContentsMargins(0, 0, 0, 0);
  prv->addWidget(new ProfileRow(deep, true, true, {}, {}));
  auto* hoveredProfile = new ProfileRow(light, false, false, {}, {});
  prv->addWidget(hoveredProfile);
  look.afterShow << [hoveredProfile] { hover(hoveredProfile); };
  rows->add(profiles);
  rows->stretch();
  page->addWidget(rows);

  // Setting rows and chips.
  auto* settings = new Section(QStringLiteral("Setting card, rows and chips"));
  auto* cardBody = new QWidget;
  auto* cv = new QVBoxLayout(cardBody);
  cv->setContentsMargins(0, 0, 0, 0);
  cv->setSpacing(12);
  auto* pathCtl = new QBTextController(QStringLiteral("/home/me/sounds/chime.wav"));
  keep << pathCtl;
  cv->addWidget(new FileRow(QStringLiteral("Warning sound"), pathCtl, {}, {},
                            QStringLiteral("Leave empty for the default painted scene, or browse to a custom image.")));
  cv->addWidget(new AppearanceRow(QStringLiteral("Glass panels"), QStringLiteral("Blur behind the timer"), new QBToggle(true, {})));
  auto* card = new SettingCard(QStringLiteral("Media"), cardBody);
  card->setFixedWidth(520);
  settings->add(card);
  auto* chips = new QWidget;
  chips->setFixedSize(420, 110);
  auto* cg = new QGridLayout(chips);
  cg->addWidget(new QBChip(QStringLiteral("anatomy"), {}), 0, 0);
  auto* chipHover = new QBChip(QStringLiteral("pubmed.gov"), {});
  cg->addWidget(chipHover, 0, 1);
  look.afterShow << [chipHover] { hover(chipHover); };
  cg->addWidget(new QBChipAdd({}), 0, 2);
  auto* addHover = new QBChipAdd({});
  cg->addWidget(addHover, 0, 3);
  look.afterShow << [addHover] { hover(addHover); };
  cg->addWidget(new SmartContextFieldChip(QStringLiteral("Medicine"), true, {}), 1, 0);
  cg->addWidget(new SmartContextFieldChip(QStringLiteral("Law"), false, {}), 1, 1);
  auto* fieldHover = new SmartContextFieldChip(QStringLiteral("Law"), false, {});
  cg->addWidget(fieldHover, 1, 2);
  look.afterShow << [fieldHover] { hover(fieldHover); };
  settings->add(chips);
  settings->stretch();
  page->addWidget(settings);
  page->addStretch(1);
  page->addSpacing(70);
  // Tall enough for every section at its least height, so that no rows overlap.
  root->resize(root->width(), std::max(root->height(), page->totalMinimumSize().height()));
  // The root may have grown, so the wallpaper and the content widget are stretched to the new
  // size. The toast below is made afterwards and is not resized here.
  for (QWidget* layer : root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) layer->setGeometry(root->rect());

  // A toast at the bottom left of the page.
  new QBToast(QStringLiteral("Settings saved"), data, 1600000, {}, root);
  return look;
}

}  // namespace

// Builds every look and then either runs interactively or writes pictures. With --png DIR, a
// manual clock drives the animations, the windows are never put on screen, the forced states are
// applied, the clock is moved on so that every motion ends, and each window is rendered to
// kit-<mode>.png. The exit code is 2 for bad arguments and 1 if any picture fails to save.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int fonts = loadKitFonts();
  const QStringList args = QCoreApplication::arguments();
  const int pngAt = static_cast<int>(args.indexOf(QStringLiteral("--png")));
  // For `kit_gallery --png out`, pngAt is 1 and outDir is "out". For `kit_gallery --png` with
  // nothing after it, pngAt + 1 equals the size, so outDir stays empty and the usage message
  // follows.
  const QString outDir = pngAt >= 0 && pngAt + 1 < args.size() ? args[pngAt + 1] : QString();
  if (pngAt >= 0 && outDir.isEmpty()) {
    std::fprintf(stderr, "usage: kit_gallery [--png DIR]\n");
    return 2;
  }
  if (fonts == 0) std::fprintf(stderr, "kit_gallery: no kit fonts found; drawing with the fallback font\n");

  // Installed only for pictures. The interactive gallery keeps the normal clock, so its motions
  // run in real time.
  QBManualClock clock;  // settle every animation at once for pictures
  if (!outDir.isEmpty()) QBAnimationClock::setCurrent(&clock);

  QList<QBTextController*> keep;
  QList<Look> looks;
  for (QBThemeMode mode : {QBThemeMode::linenLight, QBThemeMode::linenDark, QBThemeMode::quorbi}) {
    looks << buildLook(mode, keep);
    Look& look = looks.back();
    // Set before show, so the window is laid out and polished without ever appearing.
    if (!outDir.isEmpty()) look.root->setAttribute(Qt::WA_DontShowOnScreen);
    look.root->show();
  }
  // Lets the layouts and show events settle before the afterShow actions read sizes and global
  // positions.
  QApplication::processEvents();
  for (Look& look : looks)
    for (auto& f : look.afterShow) f();

  if (outDir.isEmpty()) {
    const int rc = QApplication::exec();
    qDeleteAll(keep);
    return rc;
  }
  // Moves the manual clock 3000 ms on, so the motions started by the forced hovers and presses
  // reach their ends before anything is rendered.
  clock.advance(3000);
  QApplication::processEvents();
  QDir().mkpath(outDir);
  int rc = 0;
  for (Look& look : looks) {
    // Starts each picture fully transparent, and render() draws the root's own filled background
    // onto it.
    QImage img(look.root->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    look.root->render(&img);
    const QString file = QDir(outDir).filePath(QStringLiteral("kit-%1.png").arg(qbThemeModeName(look.mode)));
    if (!img.save(file)) {
      std::fprintf(stderr, "kit_gallery: cannot write %s\n", qPrintable(file));
      rc = 1;
    }
  }
  // The windows, which were given the controllers, are deleted before the controllers themselves.
  for (Look& look : looks) delete look.root;
  qDeleteAll(keep);
  // Clears the current clock before the local manual clock goes out of scope.
  QBAnimationClock::setCurrent(nullptr);
  return rc;
}
