// The home overlays on a shown screen: what the user does, what lands in the files, and what
// repaints.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QScrollArea>
#include <QScrollBar>

#include <QToolTip>

#include "fake_anki_server.h"
#include "kit/activity_rail.h"
#include "kit/form_controls.h"
#include "kit/qb_text.h"
#include "kit_fixture.h"
#include "overlay_rig.h"
#include "pending_screen_service.h"
#include "screens/home/customize_overlay.h"
#include "screens/home/home_friends.h"
#include "screens/home/modal_host.h"
#include "screens/home/notes_sheet.h"
#include "screens/home/overlay_parts.h"
#include "screens/home/profile_dialogs.h"
#include "screens/home/stats_overlay.h"
#include "screens/stats/activity_view.h"
#include "screens/study_with_me/friends_side_panel.h"
#include "test_output.h"

namespace {

QByteArray notesFile() { return TempHome::readFile(StoragePaths::notesFile()); }

void pressKey(QWidget* target, Qt::Key key, const QString& text = {}) {
  QTest::keyClick(target, key, Qt::NoModifier);
  (void)text;
  QApplication::processEvents();
}

TEST(NotesSheetOnScreen, JOpensEscapeWritesAtOnceAndAClosedSheetHoldsNoFocus) {
  OverlayRig rig(0, [] { TempHome::writeFile(StoragePaths::notesFile(), R"([{"checked":null,"text":"loaded"}])"); });
  NotesSheet* sheet = rig.overlays->notesSheet();
  ASSERT_NE(sheet, nullptr);
  rig.screen->setFocus();
  pressKey(rig.screen, Qt::Key_J);
  ASSERT_TRUE(rig.screen->notesOpen());
  const QList<QLineEdit*> lines = sheet->editor()->lineEdits();
  ASSERT_EQ(lines.size(), 2) << "the loaded line and the empty one to type into";
  EXPECT_EQ(lines[0]->text(), "loaded");
  EXPECT_TRUE(sheet->isAncestorOf(QApplication::focusWidget()));

  // The first edit adds to the loaded notes; J typed in the editor is a letter.
  OverlayRig::type(lines[1], "[] milk");
  QTest::keyClicks(QApplication::focusWidget(), "j");
  EXPECT_EQ(sheet->footerText(), "0 of 1 checked");
  EXPECT_TRUE(rig.screen->notesOpen());
  pressKey(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(rig.screen->notesOpen());
  EXPECT_EQ(notesFile(), QByteArray("[\n  {\n    \"checked\": null,\n    \"text\": \"loaded\"\n  },\n"
                                    "  {\n    \"checked\": false,\n    \"text\": \"milkj\"\n  }\n]"))
      << "Escape writes at once: " << notesFile().toStdString();
  EXPECT_FALSE(sheet->isAncestorOf(QApplication::focusWidget())) << "a closed sheet holds no keyboard focus";

  // J reaches the screen again; a close by J leaves the write to its timer.
  pressKey(QApplication::focusWidget() ? QApplication::focusWidget() : rig.screen, Qt::Key_J);
  ASSERT_TRUE(rig.screen->notesOpen());
  OverlayRig::type(sheet->editor()->lineEdits()[2], "eggs");
  rig.screen->setFocus();
  pressKey(rig.screen, Qt::Key_J);
  EXPECT_FALSE(rig.screen->notesOpen());
  EXPECT_FALSE(notesFile().contains("eggs"));
  EXPECT_TRUE(QTest::qWaitFor([] { return notesFile().contains("eggs"); }, 3000)) << "written 600 ms after the edit";
}

// A line typed just before the window goes (its write still waiting) shows at the next start.
TEST(NotesSheetOnScreen, LinesTypedBeforeTheWindowGoesShowAtTheNextStart) {
  QByteArray kept;
  {
    OverlayRig rig;
    rig.screen->toggleNotes();
    OverlayRig::type(rig.overlays->notesSheet()->editor()->lineEdits()[0], "[] call the lab");
    rig.screen->toggleNotes();  // closed by toggling: the write waits for its timer
    delete rig.screen;          // the window's screen, and the sheet with it, go
    kept = notesFile();
  }
  OverlayRig next(0, [&] { TempHome::writeFile(StoragePaths::notesFile(), kept); });
  next.screen->toggleNotes();
  const QList<QLineEdit*> lines = next.overlays->notesSheet()->editor()->lineEdits();
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_EQ(lines[0]->text(), "call the lab");
  EXPECT_EQ(next.overlays->notesSheet()->footerText(), "0 of 1 checked");
}

TEST(NotesSheetOnScreen, ClearAllAndTheEnterAndBackspaceKeys) {
  OverlayRig rig;
  NotesSheet* sheet = rig.overlays->notesSheet();
  rig.screen->toggleNotes();
  QLineEdit* first = sheet->editor()->lineEdits()[0];
  OverlayRig::type(first, "abcd");
  first->setCursorPosition(2);
  pressKey(first, Qt::Key_Return);
  ASSERT_EQ(sheet->notes(), (NoteLines{{std::nullopt, "ab"}, {std::nullopt, "cd"}}));
  QLineEdit* second = sheet->editor()->lineEdits()[1];
  EXPECT_EQ(QApplication::focusWidget(), second);
  second->setCursorPosition(0);
  pressKey(second, Qt::Key_Backspace);
  EXPECT_EQ(sheet->notes(), (NoteLines{{std::nullopt, "abcd"}}));
  EXPECT_EQ(first->cursorPosition(), 2);
  EXPECT_EQ(sheet->footerText(), "1 line");
  rig.click("Clear all");
  EXPECT_EQ(sheet->footerText(), "Empty");
  EXPECT_EQ(rig.find("Clear all"), nullptr);
  rig.click("Done");
  EXPECT_FALSE(rig.screen->notesOpen());
  EXPECT_EQ(notesFile(), "[]");
}

// A line beyond a text field's default limit of 32767 characters is kept whole through an edit,
// whether it was read from the file or made by joining two lines.
TEST(NotesSheetOnScreen, LinesLongerThanAFieldsDefaultLimitAreKeptWhole) {
  const QString longLine = QString(40000, 'A') + "TAIL";
  const QString half = QString(20000, 'B');
  OverlayRig rig(0, [&] {
    NoteLines lines{{std::nullopt, longLine}, {std::nullopt, half}, {std::nullopt, half}};
    TempHome::writeFile(StoragePaths::notesFile(), notes_file::encode(lines));
  });
  NotesSheet* sheet = rig.overlays->notesSheet();
  rig.screen->toggleNotes();
  QList<QLineEdit*> lines = sheet->editor()->lineEdits();
  ASSERT_GE(lines.size(), 3);
  lines[0]->setFocus();
  pressKey(lines[0], Qt::Key_Home);
  pressKey(lines[0], Qt::Key_Delete);
  lines[2]->setFocus();
  pressKey(lines[2], Qt::Key_Home);
  pressKey(lines[2], Qt::Key_Backspace);  // joins the two halves
  QTest::keyClicks(QApplication::focusWidget(), "!");
  pressKey(QApplication::focusWidget(), Qt::Key_Escape);
  const auto stored = notes_file::decode(notesFile());
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 2u);
  EXPECT_EQ((*stored)[0].text, longLine.mid(1));
  EXPECT_EQ((*stored)[1].text, half + "!" + half);
}

// The open sheet hides what lies under it from repaints, but never its own controls: a line
// turned into a checklist item shows its box, and a click on the box draws the tick.
TEST(NotesSheetOnScreen, ItsOwnControlsRepaintUnderItsCover) {
  for (const char* look : {"linenLight", "quorbi"}) {
    SCOPED_TRACE(look);
    QBManualClockScope time;
    OverlayRig rig;
    rig.useLook(look);
    rig.screen->toggleNotes();
    settleByFrames(time, 500);  // the slide ends
    QLineEdit* line = rig.overlays->notesSheet()->editor()->lineEdits()[0];
    const QPoint at = line->mapTo(line->window(), QPoint(0, line->height() / 2));
    const QRect box(at.x() - 6 - 24, at.y() - 8, 24, 16);  // the check cell before the line
    {
      PaintCounter counter(rig.overlays->notesSheet()->panel());
      OverlayRig::type(line, "[] milk");
      QApplication::processEvents();
      EXPECT_TRUE(counter.painted.intersects(box)) << "the new check box is drawn";
    }
    PaintCounter counter(rig.overlays->notesSheet()->panel());
    QWidget* cell = line->window()->childAt(box.center());
    ASSERT_NE(cell, nullptr);
    QTest::mouseClick(cell, Qt::LeftButton, {}, cell->mapFrom(line->window(), box.center()));
    EXPECT_EQ(rig.overlays->notesSheet()->footerText(), "1 of 1 checked");
    settleByFrames(time, 320);  // the tick fades in
    EXPECT_GE(counter.paints, 3) << "the tick animates";
    EXPECT_TRUE(counter.painted.intersects(box));
  }
}

// A long file shows a field for every line in view: at the top, wherever it is scrolled to, and
// once the view grows taller.
TEST(NotesSheetOnScreen, EveryLineInViewHasItsFieldAsTheViewScrollsAndGrows) {
  QBManualClockScope time;
  OverlayRig rig(0, [] {
    NoteLines lines;
    for (int i = 0; i < 3000; ++i) lines.push_back({std::nullopt, QString("line %1").arg(i)});
    TempHome::writeFile(StoragePaths::notesFile(), notes_file::encode(lines));
  });
  rig.screen->toggleNotes();
  settleByFrames(time, 500);  // the slide ends
  auto* area = rig.overlays->notesSheet()->editor()->findChild<QScrollArea*>();
  QWidget* view = area->viewport();
  // Rows of 32 below 8 of padding: the middle of every row in view shows its line.
  const auto expectEveryLine = [&] {
    const int value = area->verticalScrollBar()->value();
    for (int line = std::max(0, (value - 8) / 32); 8 + line * 32 + 16 - value < view->height(); ++line) {
      const int y = 8 + line * 32 + 16 - value;
      if (y < 0) continue;
      auto* field = qobject_cast<QLineEdit*>(view->childAt(QPoint(view->width() / 2, y)));
      ASSERT_NE(field, nullptr) << "no field at " << y << " of " << view->height();
      EXPECT_TRUE(field->isVisible());
      EXPECT_EQ(field->text(), QString("line %1").arg(line)) << "at " << y;
    }
  };
  for (int top : {0, 40000, 96000 - 300, 0}) {
    SCOPED_TRACE(top);
    area->verticalScrollBar()->setValue(top);
    QApplication::processEvents();
    expectEveryLine();
  }
  const int before = view->height();
  rig.window.resize(rig.window.width(), rig.window.height() + 200);  // the sheet grows taller alone
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->height() > before; }, 2000));
  QApplication::processEvents();
  SCOPED_TRACE("taller");
  expectEveryLine();
}

// Lines typed before the notes file is read go after its lines only as far as the file's bound
// allows (a line that would go beyond is refused), so the next start reads back what shows.
TEST(NotesEditorOnScreen, LinesTypedBeforeTheFileIsReadStayWithinItsBound) {
  const qint64 limit = NotesEditorModel::kMaxEncodedSize;
  const NoteLine first{std::nullopt, "typed first"}, second{false, "typed second"};
  const auto growth = [](const NoteLine& line) {
    return notes_file::encode({{std::nullopt, "x"}, line}).size() - notes_file::encode({{std::nullopt, "x"}}).size();
  };
  // A file of lines of 4 000 characters that leaves `room` bytes under the bound.
  const NoteLine full{std::nullopt, QString(4000, 'f')};
  const auto fileLeaving = [&](qint64 room) {
    NoteLines lines(size_t((limit - room - 8000) / growth(full)), full);
    lines.push_back({std::nullopt, "f"});
    lines.back().text += QString(int(limit - room - notes_file::encode(lines).size()), 'f');
    return lines;
  };
  struct Case {
    const char* what;
    qint64 room;
    int typedKept;
  };
  const Case cases[] = {
      {"room for both", growth(first) + growth(second), 2},
      {"room for the first only", growth(first) + growth(second) - 1, 1},
      {"no room", growth(first) - 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NoteLines reported;
    QWidget holder;
    auto* editor = new NotesEditorView({}, [&](const NoteLines& lines) { reported = lines; }, &holder);
    editor->resize(720, 560);
    holder.resize(720, 560);
    holder.show();
    OverlayRig::type(editor->lineEdit(0), "typed first");
    pressKey(editor->lineEdit(0), Qt::Key_Return);
    OverlayRig::type(editor->lineEdit(1), "[] typed second");
    ASSERT_EQ(reported, (NoteLines{first, second}));
    const NoteLines file = fileLeaving(c.room);
    ASSERT_EQ(notes_file::encode(file).size(), limit - c.room);
    editor->takeLoadedLines(file);
    NoteLines expected = file;
    const NoteLine typed[] = {first, second};
    expected.insert(expected.end(), typed, typed + c.typedKept);
    EXPECT_EQ(reported.size(), expected.size());
    EXPECT_TRUE(reported == expected);
    EXPECT_LE(notes_file::encode(reported).size(), limit);
    EXPECT_EQ(editor->model().encodedSize(), notes_file::encode(reported).size());
  }
}

// The notes caret is a bar 2 px wide in the look's accentStrong, just after the typed text.
TEST(NotesSheetOnScreen, TheCaretIsATwoPixelAccentBarInEveryLook) {
  QApplication::setCursorFlashTime(0);  // the caret holds still
  for (const char* look : {"linenLight", "linenDark", "quorbi"}) {
    SCOPED_TRACE(look);
    QBManualClockScope time;
    OverlayRig rig;
    FocusConfig config = rig.e().config();
    config.quorbiMode = QString::fromLatin1(look) == "quorbi";
    if (!config.quorbiMode) config.themeMode = QString::fromLatin1(look);
    rig.e().applyConfig(config, false);
    rig.screen->toggleNotes();
    settleByFrames(time, 500);  // the slide ends
    QLineEdit* line = rig.overlays->notesSheet()->editor()->lineEdit(0);
    OverlayRig::type(line, "milk");
    ASSERT_EQ(QApplication::focusWidget(), line);
    const QColor accent = QBTheme::of(line).accentStrong;
    const QImage shot = line->grab().toImage();
    const qreal dpr = shot.devicePixelRatio();
    QList<int> bar;  // the accent's columns across the field's middle
    for (int x = 0; x < shot.width(); ++x) {
      const QColor c = shot.pixelColor(x, shot.height() / 2);
      if (std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) + std::abs(c.blue() - accent.blue()) < 12) bar << x;
    }
    ASSERT_FALSE(bar.isEmpty()) << "no caret in the look's accent";
    EXPECT_EQ(bar.size(), qRound(2 * dpr)) << "2 px wide";
    EXPECT_EQ(bar.back() - bar.front() + 1, bar.size()) << "one bar";
    // The text begins 2 px into the field.
    const qreal textEnd = 2 + line->fontMetrics().horizontalAdvance("milk");
    EXPECT_NEAR(bar.front() / dpr, textEnd, 1) << "just after the text";
  }
}

CustomizeOverlay* openCustomize(OverlayRig& rig) {
  rig.click("Customize");
  return rig.overlays->customize();
}

QLineEdit* numberField(CustomizeOverlay* overlay, int index) {
  return OverlayRig::all<NumberRow>(overlay).value(index)->lineEdit();
}

// Over the customize and statistics overlays J opens the notes and closes the overlay: the
// sheet then shows as one opened over the bare screen, nothing of the overlay behind it. J
// typed in one of the overlay's fields is a letter.
TEST(NotesSheetOnScreen, JOverTheCustomizeAndStatisticsOverlaysOpensTheNotes) {
  QApplication::setCursorFlashTime(0);  // the caret holds still
  auto openedOver = [](const QString& overlay) {
    QBManualClockScope time;
    OverlayRig rig;
    if (!overlay.isEmpty()) rig.click(overlay);
    settleByFrames(time, 600);  // the pulsing pill in the same phase in every picture
    EXPECT_EQ(rig.host()->overlay() != nullptr, !overlay.isEmpty());
    QTest::mouseMove(rig.screen, QPoint(2, 2));
    QWidget* focus = QApplication::focusWidget();
    pressKey(focus ? focus : rig.screen, Qt::Key_J);
    EXPECT_TRUE(rig.screen->notesOpen());
    EXPECT_EQ(rig.host()->overlay(), nullptr);
    EXPECT_TRUE(rig.overlays->notesSheet()->isAncestorOf(QApplication::focusWidget())) << "the notes have the keys";
    settleByFrames(time, 1200);
    return rig.window.grab().toImage();
  };
  // The pictures differ by rounding at most; the overlay blurred behind the sheet shows by far more.
  auto mostApart = [](const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 255;
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) {
        const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
        most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
      }
    return most;
  };
  const QImage overTheScreen = openedOver({});
  for (const QString& overlay : QStringList{"Stats", "Customize"}) {
    SCOPED_TRACE(overlay.toStdString());
    EXPECT_LE(mostApart(openedOver(overlay), overTheScreen), 2);
  }

  OverlayRig rig;
  QLineEdit* study = numberField(openCustomize(rig), 0);
  OverlayRig::type(study, "j");
  EXPECT_EQ(study->text(), "25j");
  EXPECT_FALSE(rig.screen->notesOpen());
  EXPECT_NE(rig.overlays->customize(), nullptr);
}

TEST(CustomizeOverlayOnScreen, SaveWritesTheFieldsAndClosesAFailedWriteKeepsItOpen) {
  OverlayRig rig;
  CustomizeOverlay* overlay = openCustomize(rig);
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(rig.host()->overlay(), overlay);
  QLineEdit* study = numberField(overlay, 0);
  EXPECT_EQ(study->text(), "25");
  study->selectAll();
  OverlayRig::type(study, "40");
  {
    BrokenDataFolder broken;
    rig.click("Save changes");
    EXPECT_EQ(rig.overlays->customize(), overlay) << "a failed write keeps the overlay open";
    EXPECT_TRUE(std::find(rig.toasts.begin(), rig.toasts.end(), "Settings saved.") == rig.toasts.end());
  }
  rig.click("Save changes");
  EXPECT_EQ(rig.toasts.back(), "Settings saved.");
  EXPECT_FALSE(rig.host()->isOpen());
  EXPECT_EQ(rig.file().studyMinutes, 40);
  EXPECT_EQ(rig.e().remaining(), 2400);

  // "abc" is no whole number: the toast, and the overlay stays.
  overlay = openCustomize(rig);
  numberField(overlay, 1)->selectAll();
  OverlayRig::type(numberField(overlay, 1), "abc");
  rig.click("Save changes");
  EXPECT_EQ(rig.toasts.back(), "Timer values and sound limit need whole numbers.");
  EXPECT_EQ(rig.overlays->customize(), overlay);
}

TEST(CustomizeOverlayOnScreen, RefreshesKeepTheCaretAndOutsideWritesRefillTheFields) {
  OverlayRig rig;
  CustomizeOverlay* overlay = openCustomize(rig);
  QLineEdit* brk = numberField(overlay, 1);
  brk->setFocus();
  brk->setCursorPosition(0);
  rig.e().toggle();  // the engine's state changes: the overlay refreshes
  rig.engine.clock.advance(1000);
  EXPECT_EQ(QApplication::focusWidget(), brk);
  EXPECT_EQ(brk->cursorPosition(), 0);

  FocusConfig other = rig.file();
  other.graceSeconds = 42;
  ASSERT_TRUE(ConfigStore(StoragePaths::settingsFile()).write(other));
  QFile f(StoragePaths::settingsFile());
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  f.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
  f.close();
  rig.engine.clock.advance(2100);
  EXPECT_EQ(numberField(overlay, 2)->text(), "42") << "the other process's write reaches the open overlay";
}

TEST(CustomizeOverlayOnScreen, SwitchesWriteAtOnceAndTheSoundFieldsPassTheirTexts) {
  OverlayRig rig;
  CustomizeOverlay* overlay = openCustomize(rig);
  overlay->selectTab(CustomizeTab::focusGuard);
  rig.click("Focus Guard");
  EXPECT_FALSE(rig.file().monitorEnabled);
  rig.click("Law");
  EXPECT_EQ(rig.file().smartContextFields, QStringList{"medicine"}) << "the fields take no input while smart context is off";
  rig.click("Smart context");
  ASSERT_TRUE(rig.file().smartContextEnabled);
  rig.click("Law");
  EXPECT_EQ(rig.file().smartContextFields, (QStringList{"medicine", "law"}));
  rig.click("Add");
  ASSERT_TRUE(rig.host()->dialogOpen()) << "the Allowed Words dialog opens over the overlay";
  auto* words = OverlayRig::all<AllowedWordsDialog>(&rig.window).value(0);
  ASSERT_NE(words, nullptr);
  words->input()->setText("PubMed");
  words->addTerm();
  EXPECT_EQ(words->input()->text(), "") << "a word already there adds nothing and clears the input";
  words->input()->setText("lexis");
  words->addTerm();
  rig.click("Done");
  EXPECT_EQ(rig.overlays->customize(), overlay);
  EXPECT_TRUE(rig.overlays->settings().pendingTerms.contains("lexis"));
  EXPECT_FALSE(rig.file().allowedTerms.contains("lexis")) << "words wait for Save changes";

  overlay->selectTab(CustomizeTab::media);
  overlay->warningSound()->setText("  custom-bell.wav ");
  rig.click("Test warning");
  EXPECT_EQ(rig.engine.native.sounds.back(), "  custom-bell.wav ");
  overlay->warningSound()->setText("");
  rig.click("Test warning");
  EXPECT_EQ(rig.engine.native.sounds.back(), "assets/piano-alert.wav") << "a blank field plays the saved sound";
  rig.click("Quorbi mode");
  EXPECT_TRUE(rig.file().quorbiMode);
  EXPECT_EQ(rig.screen->theme().mode, QBThemeMode::quorbi) << "the look changes at once";
}

TEST(OverlayPainting, AStillOverlayRepaintsNothingWhileTheTimerRuns) {
  QBManualClockScope time;
  OverlayRig rig;
  rig.e().toggle();
  for (const char* button : {"Customize", "Stats"}) {
    SCOPED_TRACE(button);
    rig.click(button);
    QWidget* overlay = rig.host()->overlay();
    ASSERT_NE(overlay, nullptr);
    QTest::mouseMove(overlay, QPoint(2, 2));  // the pointer rests on the backdrop, over no control
    {  // the fade and the controls' entry animations end, and what the engine's files still bring
      PaintCounter settling(overlay);
      for (int quiet = 0, rounds = 0; quiet < 2 && rounds < 20; ++rounds) {
        settling.paints = 0;
        settleByFrames(time, 400);
        QTest::qWait(100);  // a round of the wait until two rounds paint nothing
        quiet = settling.paints ? 0 : quiet + 1;
      }
    }
    PaintCounter counter(overlay);
    for (int i = 0; i < 5; ++i) {
      rig.engine.clock.advance(1000);
      settleByFrames(time, 1000);
      QTest::qWait(200);  // what does not run on the kit's clock, had it started, would paint meanwhile
    }
    // The statistics' live figures change once a minute (the hero figure counts minutes).
    EXPECT_EQ(counter.paints, 0);
    if (counter.paints)
      for (const auto& [cls, n] : counter.byClass) std::cerr << cls << " " << n << "\n";
    rig.overlays->closeOverlays();
  }
}

// The open sheet's panel hides what ticks under it; only the dim layer lets the timer show. A
// pulsing pill partly under the panel's top edge shows through that antialiased edge alone.
TEST(OverlayPainting, AStillNotesSheetRepaintsNothingWhileTheTimerRuns) {
  for (const char* look : {"linenLight", "quorbi"}) {
    SCOPED_TRACE(look);
    QBManualClockScope time;
    OverlayRig rig;
    rig.useLook(look);
    QApplication::setCursorFlashTime(0);  // the caret holds still
    rig.e().toggle();
    rig.screen->setFocus();
    pressKey(rig.screen, Qt::Key_J);
    ASSERT_TRUE(rig.screen->notesOpen());
    QWidget* panel = rig.overlays->notesSheet()->panel();
    QTest::mouseMove(rig.screen, QPoint(2, 2));
    settleByFrames(time, 1200);  // the slide and the progress bar's first fill end
    ASSERT_TRUE(panel->geometry().contains(rig.screen->timerSlotRect()->toAlignedRect()))
        << "the panel covers the big timer at this size";
    PaintCounter counter(panel);
    const QString before = rig.screen->tickText();
    for (int i = 0; i < 5; ++i) {
      rig.engine.clock.advance(1000);
      settleByFrames(time, 1000);
      QTest::qWait(200);  // what does not run on the kit's clock, had it started, would paint meanwhile
    }
    EXPECT_NE(rig.screen->tickText(), before);
    const QRect panelBox(panel->mapTo(&rig.window, QPoint()), panel->size());
    const QRegion beyondTheEdge = counter.painted - QRect(panelBox.topLeft(), QSize(panelBox.width(), 2));
    EXPECT_TRUE(beyondTheEdge.isEmpty()) << counter.paints << " paints; beyond the top edge: " << beyondTheEdge.rectCount() << " boxes, "
        << beyondTheEdge.boundingRect().width() << "x" << beyondTheEdge.boundingRect().height() << " at y "
        << beyondTheEdge.boundingRect().y() - panelBox.y();
    if (!beyondTheEdge.isEmpty())
      for (const auto& [cls, n] : counter.byClass) std::cerr << cls << " " << n << "\n";
  }
  QApplication::setCursorFlashTime(1000);
}

// The friends panel leaves the screen under a full-window overlay and comes back after it;
// a dialog over the screen leaves it where it is.
TEST(OverlayLayers, TheFriendsPanelHidesUnderAFullWindowOverlayOnly) {
  PendingScreenService service;
  OverlayRig rig;
  HomeFriends friends(rig.screen, service, {});
  FriendsSidePanel* panel = friends.panel();
  ASSERT_TRUE(panel->isVisible());
  for (const char* button : {"Customize", "Stats"}) {
    SCOPED_TRACE(button);
    rig.click(button);
    ASSERT_NE(rig.host()->overlay(), nullptr);
    rig.settle();  // the screen shows through while the overlay fades in
    EXPECT_FALSE(panel->isVisible());
    if (QString(button) == "Customize") {  // a dialog over the overlay keeps it hidden
      rig.overlays->openAllowedWords();
      ASSERT_TRUE(rig.host()->dialogOpen());
      EXPECT_FALSE(panel->isVisible());
    }
    rig.overlays->closeOverlays();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(panel->geometry().isEmpty());
  }
  rig.click("Profile 1");
  ASSERT_TRUE(rig.host()->dialogOpen());
  EXPECT_TRUE(panel->isVisible());
  rig.host()->close();
  rig.screen->toggleNotes();
  EXPECT_TRUE(panel->isVisible());
}

TEST(StatsOverlayOnScreen, LiveFiguresFollowTheRunningBlockAndResetSession) {
  OverlayRig rig;
  rig.e().toggle();
  rig.click("Stats");
  StatsOverlay* stats = rig.overlays->stats();
  ASSERT_NE(stats, nullptr);
  rig.settle();
  EXPECT_EQ(stats->heroText(), "0m");
  const quint64 paints = stats->livePaints();
  rig.engine.clock.advance(61 * 1000);
  QApplication::processEvents();
  EXPECT_EQ(stats->heroText(), "1m") << "the last block's time follows the tick";
  EXPECT_GT(stats->livePaints(), paints);
  stats->setScope(StatsScope::app);
  EXPECT_EQ(stats->heroText(), "1m");
  EXPECT_EQ(stats->tileValues()[0], "0");
  rig.click("Reset session");
  EXPECT_EQ(rig.e().ankiSessionStartMs(), rig.engine.clock.nowMs());
  rig.click("Done");
  EXPECT_FALSE(rig.host()->isOpen());
  rig.click("Stats");
  EXPECT_EQ(rig.overlays->stats()->scope(), StatsScope::app) << "the scope is kept between openings";
}

TEST(StatsOverlayOnScreen, SwitchingScopesQuicklyShowsOnlyTheLastScopesAnkiFigures) {
  FakeAnkiServer server;
  OverlayRig rig(server.port());
  const qint64 appStart = rig.e().appStartMs();
  // One review before the block began, two during it; the first scope's answers come late.
  bool slow = true;
  server.handler = [&](const FakeAnkiServer::Request& r) {
    FakeAnkiServer::Reply reply = r.action == "findCards" ? FakeAnkiServer::Reply::result(Json::array({7}))
                                                          : FakeAnkiServer::Reply::result(Json{
                                                                {"7", Json::array({Json{{"id", appStart + 1000}, {"ease", 3}, {"time", 4000}},
                                                                                   Json{{"id", appStart + 90000}, {"ease", 1}, {"time", 2000}},
                                                                                   Json{{"id", appStart + 91000}, {"ease", 4}, {"time", 2000}}})}});
    return slow ? reply.after(600) : reply;
  };
  FocusConfig c = rig.e().config();
  c.ankiTrackerEnabled = true;
  rig.e().setConfig(c);
  rig.engine.clock.advance(60000);
  rig.e().toggle();  // the block starts a minute after the app
  rig.engine.clock.advance(40000);
  rig.click("Stats");
  StatsOverlay* stats = rig.overlays->stats();
  ASSERT_EQ(stats->scope(), StatsScope::recent);
  EXPECT_EQ(stats->ankiBodyText(), "Checking AnkiConnect\u2026");
  stats->setScope(StatsScope::app);
  slow = false;
  ASSERT_TRUE(QTest::qWaitFor([&] { return !stats->ankiValues().isEmpty(); }, 5000));
  EXPECT_EQ(stats->ankiValues()[0], "3") << "the app session's reviews";
  QTest::qWait(900);  // the block's late answer (600 ms) arrives meanwhile and changes nothing
  EXPECT_EQ(stats->ankiValues()[0], "3");
  EXPECT_EQ(stats->ankiValues()[1], "1");
  stats->setScope(StatsScope::recent);
  ASSERT_TRUE(QTest::qWaitFor([&] { return stats->ankiValues().value(0) == "2"; }, 5000));
}

// Hand-edited files of huge counts: the rail's sums stop at the top of the range, the month
// totals keep clear of the month names, and the all-time figure is drawn smaller, not cut.
TEST(StatsOverlayOnScreen, HugeCountsSaturateAndFitTheRailAndTheFigure) {
  constexpr qint64 kMax = std::numeric_limits<qint64>::max();
  const QDate today(2026, 3, 7);
  OverlayRig rig(0, [&] {
    Json daily = Json::object();
    for (int ago = 0; ago < activity::kDays; ++ago) daily[toStdString(dayKey(today.addDays(-ago)))] = kMax;
    TempHome::writeFile(StoragePaths::dailyFocusFile(), QByteArray::fromStdString(daily.dump()));
    TempHome::writeFile(StoragePaths::allTimeStatsFile(), QByteArray::fromStdString(Json{{"focus_seconds", kMax}}.dump()));
  });
  ASSERT_EQ(rig.e().today(), today);
  rig.click("Stats");
  StatsOverlay* stats = rig.overlays->stats();
  ASSERT_NE(stats, nullptr);
  EXPECT_EQ(stats->railInfoText(), fmtMinutes(kMax) + " across 91 days");
  stats->setScope(StatsScope::total);
  QApplication::processEvents();
  QBFocusFigure* figure = OverlayRig::all<QBFocusFigure>(stats).value(0);
  ASSERT_NE(figure, nullptr);
  EXPECT_EQ(figure->text(), QString::number(kMax / 3600) + "h " + QString::number(kMax / 60 % 60) + "m");
  EXPECT_LE(figure->drawnWidth(), figure->width());

  // The month names look the same under a huge total as under none.
  QBHeatMap* map = OverlayRig::all<QBHeatMap>(stats).value(0);
  ASSERT_NE(map, nullptr);
  const std::vector<QBHeatBlock> huge = map->blocks();
  ASSERT_EQ(huge.size(), 3u);
  const QImage withHuge = map->grab().toImage();
  map->setLayout(activityLayout(activity::days({}, today), &activity::heatLevel));
  const QImage withNone = map->grab().toImage();
  for (const QBHeatBlock& b : huge) {
    const qreal width = QBText::width(QBTheme::of(map).activity.monthLabel, b.label.toUpper(), map);
    const QRect label = QRectF(b.header.left(), b.header.top(), width, b.header.height()).toAlignedRect();
    EXPECT_TRUE(withHuge.copy(label) == withNone.copy(label)) << b.label.toStdString();
  }
}

// The heat map's tooltip shows after the pointer has rested on a cell for 400 ms.
TEST(StatsOverlayOnScreen, HeatMapTooltipAfter400Ms) {
  QBManualClockScope time;
  OverlayRig rig;
  rig.click("Stats");
  QBHeatMap* map = OverlayRig::all<QBHeatMap>(rig.overlays->stats()).value(0);
  ASSERT_NE(map, nullptr);
  ASSERT_FALSE(map->blocks().empty());
  const QBHeatCell cell = map->blocks().back().cells.back();
  QTest::mouseMove(map, cell.rect.center().toPoint());
  QApplication::processEvents();
  ASSERT_EQ(map->hovered(), cell.date);
  time.clock.advance(QBHeatMap::kTooltipMs - 1);
  EXPECT_FALSE(QToolTip::isVisible());
  time.clock.advance(1);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), cell.tooltip);
  QToolTip::hideText();
}

// Each wrapped caption is as high as its lines, in a wide and a narrow window: the customize
// tabs (with smart context on, so the field-of-study caption shows) and the profile picker with
// the note a running timer adds.
TEST(OverlayTexts, WrappedCaptionsTakeTheHeightOfTheirLines) {
  for (const QSize size : {QSize(1100, 720), QSize(640, 720)}) {
    SCOPED_TRACE(size.width());
    QBManualClockScope time;
    OverlayRig rig(0, {}, size);
    FocusConfig c = rig.e().config();
    c.smartContextEnabled = true;
    rig.e().applyConfig(c, false);
    auto check = [&](const char* where) {
      SCOPED_TRACE(where);
      settleByFrames(time, 450);  // the tab's slide and the layouts settle
      int lines = 0;
      for (QBTextView* text : OverlayRig::all<QBTextView>(rig.host())) {
        if (!text->isVisible() || !text->hasHeightForWidth()) continue;
        const int needed = text->heightForWidth(text->width());
        if (needed > text->sizeHint().height()) ++lines;
        EXPECT_GE(text->height(), needed) << text->text().toStdString();
      }
      EXPECT_GT(lines, 0) << "no caption takes two lines here";
    };
    for (CustomizeTab tab : {CustomizeTab::timer, CustomizeTab::focusGuard, CustomizeTab::media}) {
      rig.overlays->openCustomize();
      rig.overlays->customize()->selectTab(tab);
      if (tab == CustomizeTab::focusGuard) check("guard");
    }
    rig.overlays->closeOverlays();
    rig.e().toggle();
    rig.overlays->openProfilePicker();
    check("profile picker");
  }
}

namespace {

// How far apart two pictures of the window are: the mean of the channels' differences.
double difference(const QImage& a, const QImage& b) {
  const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
  if (x.size() != y.size()) return 255;
  double sum = 0;
  for (int row = 0; row < x.height(); row += 2) {
    const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
    const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
    for (int col = 0; col < x.width(); col += 2)
      sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col])) + std::abs(qBlue(p[col]) - qBlue(q[col]));
  }
  return sum / (3.0 * (x.height() / 2) * (x.width() / 2));
}

// The control under a point of the window, as a click there finds it.
QWidget* under(QWidget& window, QWidget* control) {
  return window.childAt(control->mapTo(&window, control->rect().center()));
}

}  // namespace

// Customize, statistics and friends cross-fade in and out over 200 ms. Half-way both what lies
// beneath and the overlay show; on the way out the fading picture takes no click, so Start,
// under it, is what a click finds at once.
TEST(OverlayFades, OverlaysCrossFadeAndTheWayOutTakesNoClick) {
  PendingScreenService service;
  const struct {
    const char* name;
    std::function<void(OverlayRig&)> open, close;
  } cases[] = {
      {"customize", [](OverlayRig& r) { r.click("Customize"); }, [](OverlayRig& r) { r.click("Close customize"); }},
      {"stats", [](OverlayRig& r) { r.click("Stats"); }, [](OverlayRig& r) { r.click("Close stats"); }},
      {"friends", [&](OverlayRig& r) { r.screen->openFriendsOverlay(service, {}); },
       [](OverlayRig& r) { r.click("Close friends"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QBManualClockScope time;
    OverlayRig rig;
    QWidget* start = rig.find("Start focus");
    ASSERT_NE(start, nullptr);
    auto grab = [&] { return rig.window.grab().toImage(); };
    auto advance = [&](qint64 ms) {
      time.clock.advance(ms);
      QApplication::processEvents();
    };
    advance(1000);  // the screen's own entry animations end
    const QImage before = grab();
    c.open(rig);
    advance(0);
    const QImage opening = grab();
    advance(ModalHost::kFadeMs / 4);
    const QImage halfIn = grab();
    advance(ModalHost::kFadeMs);
    const QImage in = grab();
    EXPECT_LT(difference(opening, before), 1.0) << "the overlay starts unseen";
    EXPECT_GT(difference(halfIn, before), 2.0);
    EXPECT_GT(difference(halfIn, in), 2.0) << "a quarter of the way in, it shows only partly";
    EXPECT_GT(difference(in, before), 6.0);
    EXPECT_FALSE(rig.host()->fading());

    c.close(rig);
    EXPECT_FALSE(rig.host()->isOpen());
    QWidget* found = under(rig.window, start);
    EXPECT_TRUE(found == start || start->isAncestorOf(found)) << "the closing overlay took the click on Start";
    advance(ModalHost::kFadeMs / 4);
    const QImage halfOut = grab();
    EXPECT_GT(difference(halfOut, before), 2.0) << "it fades out, not gone at once";
    advance(ModalHost::kFadeMs);
    EXPECT_LT(difference(grab(), before), 1.0);
    EXPECT_FALSE(rig.host()->isVisible());
  }
}

// Every scroll bar of an overlay, across or along, has the look's slim handle on no track, in
// each look; a narrow, low window shows both of the statistics overlay's.
TEST(OverlayScrollBars, AcrossAndAlongTheyTakeTheLooksSlimHandle) {
  for (const char* look : {"linenLight", "linenDark", "quorbi"}) {
    SCOPED_TRACE(look);
    OverlayRig rig(0, {}, {500, 400});
    FocusConfig c = rig.e().config();
    c.themeMode = look;
    c.quorbiMode = QString::fromLatin1(look) == "quorbi";
    rig.e().applyConfig(c, false);
    rig.click("Stats");
    rig.settle();
    const int slim = int(rig.screen->theme().scrollBar.width);
    int across = 0;
    for (QScrollBar* bar : OverlayRig::all<QScrollBar>(rig.host())) {
      if (!bar->isVisible()) continue;
      const bool horizontal = bar->orientation() == Qt::Horizontal;
      across += horizontal;
      SCOPED_TRACE(horizontal ? "across" : "along");
      EXPECT_EQ(horizontal ? bar->height() : bar->width(), slim);
      // No track or arrows: nothing of the bar is drawn opaque.
      const QImage drawn = bar->grab().toImage().convertToFormat(QImage::Format_ARGB32);
      int opaque = 0;
      for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) opaque += qAlpha(drawn.pixel(x, y)) == 255;
      EXPECT_EQ(opaque, 0);
    }
    EXPECT_EQ(across, 1) << "the overlay is wider than the window";
  }
}

TEST(ProfileDialogsOnScreen, MakeQueueAndCancelAProfileFromThePill) {
  OverlayRig rig;
  rig.click("Profile 1");
  ASSERT_TRUE(rig.host()->dialogOpen());
  EXPECT_EQ(rig.host()->openName(), "Switch profile");
  rig.click("Add profile");
  ProfileEditorDialog* editor = rig.overlays->profileEditor();
  ASSERT_NE(editor, nullptr);
  editor->name()->setText("  Deep work  ");
  editor->study()->setText("50");
  const QStringList words = rig.e().config().allowedTerms;
  editor->wordInput()->setText("PubMed");
  editor->addTerm();
  editor->wordInput()->setText("lexis");
  editor->addTerm();
  rig.click("Save");
  EXPECT_EQ(rig.toasts.back(), "Deep work profile created.");
  EXPECT_FALSE(rig.host()->isOpen());
  ASSERT_EQ(rig.file().profiles.size(), 2);
  EXPECT_EQ(rig.file().profiles[1].allowedTerms, words + QStringList{"lexis"})
      << "a new profile starts from the settings' words; a word already there is not added again";
  EXPECT_EQ(rig.file().profiles[1].studyMinutes, 50);

  // While the timer runs a choice is queued: the pill names it.
  rig.e().toggle();
  rig.click("Profile 1");
  rig.click("Deep work", rig.host());
  EXPECT_EQ(rig.toasts.back(), "Deep work profile queued \u2014 applies at the next session.");
  ASSERT_NE(rig.find("\u2192 Deep work"), nullptr);
  rig.click("\u2192 Deep work");
  rig.click("Profile 1", rig.host());  // choosing the active profile cancels the queue
  EXPECT_NE(rig.find("Profile 1"), nullptr);
  EXPECT_FALSE(rig.overlays->settings().pendingProfileId());
}

TEST(ProfileDialogsOnScreen, ImportByCodeAndReplaceWhenFull) {
  OverlayRig rig;
  rig.sharing.published.insert("prof-abcdef", {"Bob", "Bob's deep", 45, 10, {"anatomy"}});
  rig.click("Profile 1");
  rig.click("Import");
  ProfileImportDialog* dialog = rig.overlays->profileImport();
  ASSERT_NE(dialog, nullptr);
  rig.click("Lookup");
  EXPECT_EQ(dialog->state().error, "Paste a profile share code (prof-\u2026).");
  EXPECT_TRUE(rig.sharing.lookups.empty());
  dialog->code()->setText("  prof-abcdef ");
  rig.click("Lookup");
  ASSERT_TRUE(dialog->state().preview);
  EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->height() >= dialog->heightForWidth(dialog->width()); }, 1000))
      << "the dialog grows to show the preview: " << dialog->height();
  rig.click("Import");
  EXPECT_EQ(rig.toasts.back(), "Imported \"Bob's deep\".");
  ASSERT_EQ(rig.file().profiles.size(), 2);

  // Full: the import asks which profile to replace; Cancel goes back with the preview.
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(rig.overlays->settings().saveFromEditor(ProfileEditorFields::of(nullptr, rig.e().config()), true));
  rig.click("Profile 1");
  rig.click("Import");
  dialog = rig.overlays->profileImport();
  dialog->code()->setText("prof-abcdef");
  dialog->lookup();
  rig.click("Import");
  EXPECT_EQ(rig.host()->openName(), "Replace which profile?");
  rig.click("Cancel");
  ASSERT_NE(rig.overlays->profileImport(), nullptr);
  EXPECT_EQ(rig.overlays->profileImport()->code()->text(), "prof-abcdef");
  rig.click("Import");
  rig.click("Profile 1", rig.host());  // the active profile's row: the import becomes active
  EXPECT_EQ(rig.file().profiles[0].name, "Bob's deep");
  EXPECT_EQ(rig.file().activeProfileId, rig.file().profiles[0].id);
  EXPECT_EQ(rig.e().config().studyMinutes, 45);
}

TEST(ProfileDialogsOnScreen, SigningOutHidesTheShareRowAndTheImport) {
  OverlayRig rig;
  rig.sharing.isSignedIn = false;
  rig.click("Profile 1");
  rig.click("Import");
  EXPECT_EQ(rig.toasts.back(), "Sign in to import profiles.");
  EXPECT_FALSE(rig.host()->isOpen());
  rig.overlays->openProfileEditor(rig.e().config().activeProfileId);
  EXPECT_EQ(rig.find("Share"), nullptr);
  rig.host()->close();
  rig.sharing.isSignedIn = true;
  rig.overlays->openProfileEditor(rig.e().config().activeProfileId);
  rig.click("Share");
  ProfileEditorDialog* editor = rig.overlays->profileEditor();
  ASSERT_TRUE(editor->shareCode());
  EXPECT_EQ(rig.file().profiles[0].shareCode, editor->shareCode());
  rig.click("Copy");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), *editor->shareCode());
  EXPECT_TRUE(editor->copied());
  rig.click("Unshare");
  EXPECT_FALSE(editor->shareCode());
  EXPECT_EQ(rig.toasts.back(), "Profile unpublished.");
}

}  // namespace

namespace {

QString shotFolder() {
  return testOutputFolder("screenshots");
}

// Writes every overlay in each look for review, and checks that each one shows over the screen.
TEST(OverlayScreenshots, EveryOverlayInTheThreeLooks) {
  for (const char* look : {"linenLight", "linenDark", "quorbi"}) {
    SCOPED_TRACE(look);
    QBManualClockScope time;
    OverlayRig rig(0, [] {
      TempHome::writeFile(StoragePaths::notesFile(), R"([{"checked":null,"text":"Read chapter 4"},
        {"checked":false,"text":"Flashcards: cardiology"},{"checked":true,"text":"Lecture notes"}])");
    });
    rig.sharing.published.insert("prof-abcdef", {"Bob", "Bob's deep", 45, 10, {"anatomy"}});
    FocusConfig c = rig.e().config();
    c.themeMode = look;
    c.quorbiMode = QString::fromLatin1(look) == "quorbi";
    c.ankiTrackerEnabled = true;
    rig.e().applyConfig(c, false);
    rig.e().toggle();
    rig.engine.clock.advance(90 * 1000);
    rig.show();
    QTest::mouseMove(&rig.window, QPoint(2, 2));
    settleByFrames(time, 400);
    const QImage base = rig.window.grab().toImage();
    auto shoot = [&](const QString& name) {
      settleByFrames(time, 500);  // sheets slide and controls settle
      const QImage image = rig.window.grab().toImage();
      EXPECT_NE(image, base) << name.toStdString() << " shows";
      EXPECT_TRUE(image.save(shotFolder() + QString("/overlay-%1-%2.png").arg(name, look)));
    };

    rig.screen->toggleNotes();
    shoot("notes");
    rig.screen->toggleNotes();
    settleByFrames(time, 450);

    for (CustomizeTab tab : {CustomizeTab::timer, CustomizeTab::focusGuard, CustomizeTab::media}) {
      rig.overlays->openCustomize();
      rig.overlays->customize()->selectTab(tab);
      shoot(QStringLiteral("customize-%1").arg(int(tab)));
    }
    rig.overlays->openAllowedWords();
    shoot("allowed-words");
    rig.overlays->closeOverlays();

    rig.overlays->openStats();
    shoot("stats");
    rig.overlays->closeOverlays();

    rig.overlays->openProfilePicker();
    shoot("profile-picker");
    rig.overlays->openProfileEditor(rig.e().config().activeProfileId);
    shoot("profile-editor");
    rig.overlays->openProfileImport();
    rig.overlays->profileImport()->code()->setText("prof-abcdef");
    rig.overlays->profileImport()->lookup();
    shoot("profile-import");
    for (int i = 0; i < 7; ++i)
      rig.overlays->settings().saveFromEditor(ProfileEditorFields::of(nullptr, rig.e().config()), true);
    rig.overlays->profileImport()->handleImport();
    shoot("profile-replace");
    rig.host()->close();
  }
}

}  // namespace
