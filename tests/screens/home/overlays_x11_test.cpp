// The main window's screen with its overlays, sheets and dialogs in a real window under X11.
// Through changes of look as a user makes them, in Customize's Media tab or in the settings
// file, which the window reads every 2 s (another window's or another program's change): after
// each change the window shows what it shows when built in the new look, so no text, field,
// caret, backdrop or shadow keeps the old look's colours. The pictures are read back from the X
// server. And what the real pointer, resting on a control, shows.
#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include "kit/form_controls.h"
#include "kit/info_tooltip.h"
#include "overlay_rig.h"
#include "pending_screen_service.h"
#include "screens/home/customize_overlay.h"
#include "screens/home/notes_sheet.h"
#include "screens/study_with_me/invite_dialog.h"
#include "screens/study_with_me/swm_controls.h"

namespace {

// The settings that choose a look.
struct LookSettings {
  const char* name;
  const char* themeMode;
  bool quorbi;
};
constexpr LookSettings kLight{"light", "linenLight", false}, kDark{"dark", "linenDark", false},
    kQuorbi{"quorbi", "linenLight", true};

void writeLook(const LookSettings& look) {
  static int stamp = 0;
  ConfigStore store(StoragePaths::settingsFile());
  FocusConfig c = store.read();
  c.themeMode = QString::fromLatin1(look.themeMode);
  c.quorbiMode = look.quorbi;
  ASSERT_TRUE(store.write(c).has_value());
  // A time of its own, so the poll sees each write as new.
  QFile file(StoragePaths::settingsFile());
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  file.setFileTime(QDateTime::currentDateTime().addSecs(++stamp), QFileDevice::FileModificationTime);
}

// A main-window screen in a real window, on the kit's manual clock.
struct LookRig {
  explicit LookRig(const LookSettings& look, QSize size, std::function<void()> prepare = {})
      : rig(0, [&] {
          writeLook(look);
          if (prepare) prepare();
        }, size) {
    settle();
  }
  // Every animation to its end, drawn: the window's images go to the server on the connection
  // its picture is read back on, so the server has them before it answers.
  void settle() {
    for (int i = 0; i < 8; ++i) {
      time.clock.advance(500);
      QApplication::processEvents();
    }
    QApplication::processEvents();
  }
  // The settings file changes and the window reads it at its next poll.
  void changeFileTo(const LookSettings& look) {
    writeLook(look);
    rig.engine.clock.advance(2000);
    settle();
  }
  QImage shown() {
    settle();
    return rig.window.screen()->grabWindow(rig.window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
  }

  QBManualClockScope time;
  OverlayRig rig;
};

// Where two pictures of the window differ by more than antialiasing does.
struct Difference {
  int pixels = 0;
  QRect where;
};

Difference compare(const QImage& a, const QImage& b) {
  Difference d;
  if (a.size() != b.size()) return {a.width() * a.height(), a.rect()};
  for (int y = 0; y < a.height(); ++y) {
    const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      const int most = std::max({std::abs(qRed(p[x]) - qRed(q[x])), std::abs(qGreen(p[x]) - qGreen(q[x])),
                                 std::abs(qBlue(p[x]) - qBlue(q[x]))});
      if (most <= 40) continue;
      ++d.pixels;
      d.where |= QRect(x, y, 1, 1);
    }
  }
  return d;
}

// The picture after a change shows what a window built in that look shows; a few stray pixels
// (text antialiased over a slightly different backdrop) are allowed.
void expectSameAs(const QImage& shown, const QImage& built, const std::string& what) {
  const Difference d = compare(shown, built);
  EXPECT_LE(d.pixels, 40) << what << ": " << d.pixels << " pixels differ from the window built in that look, within "
                          << d.where.x() << "," << d.where.y() << " " << d.where.width() << "x" << d.where.height();
}

struct Surface {
  const char* name;
  std::function<void()> prepare;  // files in the data folder before the window starts
  std::function<void(OverlayRig&)> open;
};

CustomizeOverlay* openCustomizeOn(OverlayRig& rig, const QString& tab) {
  rig.click("Customize");
  rig.click(tab, rig.overlays->customize());
  return rig.overlays->customize();
}

void writeNotes() {
  NoteLines lines{{true, "call the lab"}, {false, "read chapter 4"}, {std::nullopt, "a plain line"}};
  for (int i = 1; i <= 20; ++i)
    lines.push_back({i % 3 ? std::optional<bool>() : std::optional<bool>(false), QString("line %1").arg(i)});
  ASSERT_TRUE(notes_file::write(StoragePaths::notesFile(), lines).has_value());
}

// The sheet open, scrolled part of the way down, a line with the caret.
void openNotes(OverlayRig& rig) {
  rig.screen->toggleNotes();
  NotesEditorView* editor = rig.overlays->notesSheet()->editor();
  auto* area = editor->findChild<QScrollArea*>();
  area->verticalScrollBar()->setValue(3 * 32);
  QLineEdit* line = editor->lineEdit(6);
  line->setFocus(Qt::OtherFocusReason);
  line->setCursorPosition(2);
}

MyProfile signedInProfile() {
  MyProfile p;
  p.id = QStringLiteral("me");
  p.displayName = QStringLiteral("Robin");
  p.shareCode = QStringLiteral("quorbi-abc123");
  p.statusText = QStringLiteral("Bio 101");
  return p;
}

// Two friends to invite, one online and one offline.
void openInvite(OverlayRig& r) {
  const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-10T12:00:00Z"), Qt::ISODate);
  InviteFriendsDialog::Params p;
  for (const auto& [id, name, seen] : {std::tuple{"u2", "Ann", now}, std::tuple{"u3", "Bo", now.addDays(-2)}}) {
    FriendEdge f;
    f.myId = QStringLiteral("me");
    f.userA = QStringLiteral("me");
    f.userB = QString::fromLatin1(id);
    f.requestedBy = f.myId;
    f.requestedAt = now.addDays(-30);
    f.acceptedAt = now.addDays(-29);
    f.displayName = QString::fromLatin1(name);
    f.presence = PresenceMode::online;
    f.lastSeen = seen;
    p.friends << f;
  }
  p.now = now;
  r.host()->open(new InviteFriendsDialog(p), {.name = QStringLiteral("Invite friends to focus"), .maxWidth = 460});
}

QList<Surface> surfaces(PendingScreenService& signedOut, PendingScreenService& signedIn) {
  return {
      {"the customize overlay's Timer tab", {}, [](OverlayRig& r) { openCustomizeOn(r, "Timer"); }},
      {"the customize overlay's Guard tab", {}, [](OverlayRig& r) { openCustomizeOn(r, "Guard"); }},
      {"the customize overlay's Media tab", {}, [](OverlayRig& r) { openCustomizeOn(r, "Media"); }},
      {"the Allowed Words dialog", {}, [](OverlayRig& r) {
         openCustomizeOn(r, "Guard");
         r.overlays->openAllowedWords();
       }},
      {"the statistics overlay", {}, [](OverlayRig& r) { r.click("Stats"); }},
      {"the notes sheet", writeNotes, openNotes},
      {"the sign-in overlay", {}, [&signedOut](OverlayRig& r) {
         r.screen->openFriendsOverlay(signedOut, {});
         auto* field = r.find<SwmInput>("Email", r.host());
         ASSERT_NE(field, nullptr);
         OverlayRig::type(field->lineEdit(), "robin@example.com");
       }},
      {"the friends manager", {}, [&signedIn](OverlayRig& r) { r.screen->openFriendsOverlay(signedIn, {}); }},
      {"the profile picker", {}, [](OverlayRig& r) { r.overlays->openProfilePicker(); }},
      {"the invite dialog", {}, openInvite},
      {"the completion dialog", {}, [](OverlayRig& r) {
         r.screen->showModalDialog("Study block complete", "Nice work. Time for a break.", {});
       }},
  };
}

// Each surface through every change between the three looks, both ways, by the settings file.
void changeLooksThroughTheFile(QSize size) {
  QApplication::setCursorFlashTime(0);  // a caret that shows steadily, in both pictures
  QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight());  // nothing hovered
  PendingScreenService signedOut, signedIn;
  signedIn.setMe(signedInProfile());
  const LookSettings* cycle[] = {&kLight, &kDark, &kQuorbi, &kLight, &kQuorbi, &kDark, &kLight};
  for (const Surface& s : surfaces(signedOut, signedIn)) {
    SCOPED_TRACE(s.name);
    std::map<std::string, QImage> built;
    for (const LookSettings* look : {&kLight, &kDark, &kQuorbi}) {
      LookRig fresh(*look, size, s.prepare);
      s.open(fresh.rig);
      built[look->name] = fresh.shown();
    }
    LookRig changing(*cycle[0], size, s.prepare);
    s.open(changing.rig);
    for (size_t i = 1; i < std::size(cycle); ++i) {
      changing.changeFileTo(*cycle[i]);
      expectSameAs(changing.shown(), built[cycle[i]->name],
                   std::string(s.name) + ", " + cycle[i - 1]->name + " to " + cycle[i]->name);
    }
  }
}

TEST(LooksX11, EverySurfaceTakesALookReadFromTheSettingsFile) { changeLooksThroughTheFile({1280, 720}); }

TEST(LooksX11, EverySurfaceTakesALookReadFromTheSettingsFileInASmallWindow) { changeLooksThroughTheFile({1024, 600}); }

// The notes sheet reuses its rows as it scrolls: the lines that come into view after a change
// of look, on rows last styled in another, show in the new look too.
TEST(LooksX11, NotesRowsScrolledIntoViewAfterAChangeHaveTheNewLook) {
  QApplication::setCursorFlashTime(0);
  QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight());
  auto scrollTo = [](OverlayRig& r, bool bottom) {
    QScrollBar* bar = r.overlays->notesSheet()->editor()->findChild<QScrollArea*>()->verticalScrollBar();
    bar->setValue(bottom ? bar->maximum() : 0);
  };
  std::map<std::pair<std::string, bool>, QImage> built;
  for (const LookSettings* look : {&kLight, &kDark, &kQuorbi}) {
    LookRig fresh(*look, {1280, 720}, writeNotes);
    openNotes(fresh.rig);
    for (bool bottom : {false, true}) {
      scrollTo(fresh.rig, bottom);
      built[{look->name, bottom}] = fresh.shown();
    }
  }
  const LookSettings* cycle[] = {&kLight, &kDark, &kQuorbi, &kLight, &kQuorbi, &kDark, &kLight};
  LookRig changing(*cycle[0], {1280, 720}, writeNotes);
  openNotes(changing.rig);
  for (size_t i = 1; i < std::size(cycle); ++i) {
    changing.changeFileTo(*cycle[i]);
    const bool bottom = i % 2;
    scrollTo(changing.rig, bottom);
    expectSameAs(changing.shown(), built[{cycle[i]->name, bottom}],
                 std::string(cycle[i - 1]->name) + " to " + cycle[i]->name + (bottom ? ", then down" : ", then up"));
  }
}

// The invite dialog, made before it is placed in the window, draws in the look it shows in: its
// friends on the list's box, its "Open session" switch in the settings' colour of that look.
TEST(LooksX11, TheInviteDialogDrawsInTheLookItShowsIn) {
  QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight());
  for (const LookSettings* look : {&kLight, &kDark, &kQuorbi}) {
    SCOPED_TRACE(look->name);
    LookRig rig(*look, {1280, 720});
    openInvite(rig.rig);
    const QImage shown = rig.shown();
    const QBTheme t = QBTheme::fromMode(rig.rig.screen->theme().mode);
    auto at = [&](QWidget* w, QPoint p) { return QColor(shown.pixel(w->mapTo(&rig.rig.window, p))); };
    auto near = [](QColor a, QColor b) {
      return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                       std::abs(a.blue() - b.blue())}) <= 12;
    };
    auto* area = rig.rig.host()->dialogPanel()->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    const QColor behindRows = at(area->viewport(), {area->viewport()->width() - 8, 8});
    EXPECT_TRUE(near(behindRows, t.surfaceAlt)) << "the rows stand on " << behindRows.name().toStdString()
                                                << ", the list's box is " << t.surfaceAlt.name().toStdString();
    auto* toggle = OverlayRig::all<QBToggle>(rig.rig.host()->dialogPanel()).value(0);
    ASSERT_NE(toggle, nullptr);
    const QColor track = at(toggle, {6, toggle->height() / 2});
    const QColor on = QBToggle::trackColor(t.switches.setting, true, QBToggle::settingColor(t));
    EXPECT_TRUE(near(track, on)) << "the switch is " << track.name().toStdString() << ", on is "
                                 << on.name().toStdString();
  }
}

// The Media tab's own controls: Light and Dark, and the Quorbi switch on and off from either.
// The overlay's blurred backdrop is the screen behind it in the new look.
TEST(LooksX11, CustomizeMediaControlsChangeTheWholeWindowsLook) {
  QApplication::setCursorFlashTime(0);
  QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight());
  auto chooseHalf = [](OverlayRig& r, bool dark) {
    QWidget* choice = r.find("Theme", r.overlays->customize());
    ASSERT_NE(choice, nullptr);
    const int x = dark ? choice->width() * 3 / 4 : choice->width() / 4;
    QTest::mouseClick(choice, Qt::LeftButton, {}, QPoint(x, choice->height() / 2));
  };
  auto quorbi = [](OverlayRig& r) { r.click("Quorbi mode", r.overlays->customize()); };
  // Quorbi mode turns the theme to light, on and off.
  const struct {
    const LookSettings &from, &to;
    std::function<void(OverlayRig&)> act;
  } changes[] = {
      {kLight, kDark, [&](OverlayRig& r) { chooseHalf(r, true); }},
      {kDark, kLight, [&](OverlayRig& r) { chooseHalf(r, false); }},
      {kLight, kQuorbi, quorbi},
      {kQuorbi, kLight, quorbi},
      {kDark, kQuorbi, quorbi},
      {kQuorbi, kDark, [&](OverlayRig& r) {
         quorbi(r);
         chooseHalf(r, true);
       }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(std::string(c.from.name) + " to " + c.to.name);
    LookRig fresh(c.to, {1280, 720});
    openCustomizeOn(fresh.rig, "Media");
    const QImage built = fresh.shown();
    LookRig changing(c.from, {1280, 720});
    openCustomizeOn(changing.rig, "Media");
    changing.settle();
    c.act(changing.rig);
    EXPECT_EQ(changing.rig.file().quorbiMode, c.to.quorbi);
    EXPECT_EQ(changing.rig.file().themeMode, QString::fromLatin1(c.to.themeMode));
    expectSameAs(changing.shown(), built, "after the change");
  }
}

// The statistics overlay open, scrolled to its help icon, with the real pointer just beside it.
InfoTooltip* besideTheAnkiHelp(OverlayRig& rig) {
  rig.click("Stats");
  auto* help = OverlayRig::all<InfoTooltip>(&rig.window).value(0);
  EXPECT_NE(help, nullptr);
  if (!help) return nullptr;
  for (QWidget* w = help->parentWidget(); w; w = w->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(w)) {
      area->ensureWidgetVisible(help, 0, 40);
      break;
    }
  }
  rig.settle();  // the overlay has faded in
  const QPoint beside = help->mapToGlobal(help->rect().center()) + QPoint(-30, 0);
  QCursor::setPos(beside);
  const bool arrived = QTest::qWaitFor([&] {
    QWidget* there = QApplication::widgetAt(beside);
    return there && there->underMouse();
  }, 2000);
  EXPECT_TRUE(arrived) << "the pointer's move beside the icon never arrived";
  return arrived ? help : nullptr;
}

// The statistics overlay's help icon: the pointer resting on it shows the explanation, which
// stays for as long as the pointer rests there (up to its 6 s).
TEST(PointerX11, TheAnkiHelpStaysWhileThePointerRestsOnIt) {
  OverlayRig rig({}, {}, {1024, 600});
  InfoTooltip* help = besideTheAnkiHelp(rig);
  ASSERT_NE(help, nullptr);
  QCursor::setPos(help->mapToGlobal(help->rect().center()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return help->tipShown(); }, 2000)) << "no explanation";
  int hidden = 0;
  for (int i = 0; i < 20; ++i) {
    QTest::qWait(100);  // the pointer rests: nothing is to change
    if (!help->tipShown()) ++hidden;
  }
  EXPECT_EQ(hidden, 0) << "the explanation went away " << hidden << " times in 2 s";
}

// The test display runs no compositing manager: there the help box's window shows nothing of
// itself beyond the box, where its shadow would fall; the screen shows what lies beneath.
TEST(PointerX11, TheAnkiHelpHasNoFrameWithoutACompositor) {
  OverlayRig rig({}, {}, {1024, 600});
  InfoTooltip* help = besideTheAnkiHelp(rig);
  ASSERT_NE(help, nullptr);
  QScreen* screen = QGuiApplication::primaryScreen();
  const QImage before = screen->grabWindow(0).toImage();
  QCursor::setPos(help->mapToGlobal(help->rect().center()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return help->tipShown(); }, 2000)) << "no explanation";
  QRect frame;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->windowType() == Qt::ToolTip && w->isVisible()) frame = w->geometry();
  ASSERT_FALSE(frame.isEmpty());
  QImage after;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    after = screen->grabWindow(0).toImage();
    return after.pixel(frame.center()) != before.pixel(frame.center());
  }, 2000)) << "the box never showed";
  // Inside the window's corners and the middles of its edges, outside the box.
  const QRect margin = frame.adjusted(3, 3, -3, -3);
  for (const QPoint p : {margin.topLeft(), margin.topRight(), margin.bottomLeft(), margin.bottomRight(),
                         QPoint(margin.center().x(), margin.top()), QPoint(margin.left(), margin.center().y())})
    EXPECT_EQ(QColor(after.pixel(p)).name().toStdString(), QColor(before.pixel(p)).name().toStdString())
        << "at " << p.x() - frame.x() << "," << p.y() - frame.y() << " in the box's window";
}

}  // namespace
