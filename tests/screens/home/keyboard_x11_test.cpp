// Where the keyboard goes in the real main window under X11: typed with xdotool, controls found
// through the accessibility tree and clicked where they are on the screen.
#include "atspi_tree.h"
#include "core/config/data_file.h"
#include "core/engine/runtime_state_file.h"
#include "core/home_model/notes.h"
#include "x11_app.h"

using namespace x11app;

namespace {

struct KeyboardWindow {
  MainWindowRun app{executable()};
  atspi::Tree tree;

  KeyboardWindow() {
    app.extraEnv.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    app.start();
  }
  // The topmost-left shown control of that name.
  std::optional<atspi::Node> node(const QString& name) {
    std::optional<atspi::Node> found;
    for (const atspi::Node& n : tree.nodes(app.pid()))
      if (n.name == name && !n.extents.isEmpty() && (!found || n.extents.top() < found->extents.top())) found = n;
    return found;
  }
  std::optional<atspi::Node> await(const QString& name) {
    std::optional<atspi::Node> found;
    (void)QTest::qWaitFor([&] { return (found = node(name)).has_value(); }, 8000);
    return found;
  }
  bool awaitGone(const QString& name) {
    return QTest::qWaitFor([&] { return !node(name); }, 8000);
  }
  // The control once it has come to rest where it shows (a sheet slides, a dialog grows in).
  std::optional<atspi::Node> awaitAtRest(const QString& name) {
    return atspi::awaitAtRest([&] { return node(name); }, 8000);
  }
  // The field that has the keyboard, once one has it; with `row`, one across that row.
  std::optional<atspi::Node> awaitFocusedField(std::optional<QRect> row = std::nullopt) {
    std::optional<atspi::Node> found;
    (void)QTest::qWaitFor([&] {
      for (const atspi::Node& n : tree.nodes(app.pid()))
        if (n.focused && n.editable && (!row || (n.extents.top() <= row->center().y() && row->center().y() <= n.extents.bottom())))
          found = n;
      return found.has_value();
    }, 8000);
    return found;
  }
  // Clicks the control where it comes to rest; returns where that was.
  std::optional<QRect> click(const QString& name) {
    const auto n = awaitAtRest(name);
    if (!n) return std::nullopt;
    run("xdotool", {"mousemove", "--sync", QString::number(n->extents.center().x()), QString::number(n->extents.center().y())});
    run("xdotool", {"click", "1"});
    return n->extents;
  }
  // The keys go out in order to the window, which handles them in that order.
  void keys(const QStringList& keys) { run("xdotool", QStringList{"key", "--clearmodifiers", "--delay", "60"} + keys); }
  void type(const QString& text) { run("xdotool", {"type", "--delay", "60", text}); }
  NoteLines notes() {
    return notes_file::decode(QByteArray::fromStdString(fileText(app.dataFolder + "/vizez_avu_notes.json"))).value_or(NoteLines{});
  }
  bool running() {
    const DataFileRead state = readDataFile(app.dataFolder + "/vizez_avu_timer_state.json");
    return state.state == DataFileState::Valid && jsonread::boolean(jsonField(state.value, "running"), false);
  }
};

// A tick of a checklist box leaves the keyboard in the line: the next letters are typed there and
// J is a letter, not the key that closes the sheet.
TEST(HomeKeyboardX11, TickingABoxKeepsTheKeyboardInTheLine) {
  KeyboardWindow w;
  ASSERT_TRUE(w.tree.connected()) << "no accessibility bus";
  run("xdotool", {"windowactivate", "--sync", w.app.mainWindow});
  w.keys({"j"});
  ASSERT_TRUE(w.awaitAtRest("Done")) << "J opens the notes";
  w.type("[] milk");
  const auto box = w.click("Check box");
  ASSERT_TRUE(box);
  ASSERT_TRUE(w.awaitFocusedField(*box)) << "the keyboard left the line" << w.app.output().toStdString();
  w.type("xj");
  w.keys({"Escape"});
  const NoteLines ticked{{true, "milkxj"}};
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.notes() == ticked; }, 3000))
      << notes_file::encode(w.notes()).toStdString() << w.app.output().toStdString();
}

// While the completion dialog shows, the keys go to it, not into the notes beneath; once it is
// closed the keyboard is back in the line that had it.
TEST(HomeKeyboardX11, ADialogTakesTheKeysOfTheNotesBeneath) {
  KeyboardWindow w;
  ASSERT_TRUE(w.tree.connected()) << "no accessibility bus";
  run("xdotool", {"windowactivate", "--sync", w.app.mainWindow});
  w.keys({"j"});
  ASSERT_TRUE(w.awaitAtRest("Done"));
  w.type("abc");
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.notes() == NoteLines{{std::nullopt, "abc"}}; }, 3000)) << "typed into the notes";
  // The block runs out in a moment, as the other window would have it.
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  ASSERT_TRUE(writeDataFile(w.app.dataFolder + "/vizez_avu_timer_state.json",
                            RuntimeStateFile::encode({TimerMode::study, 2, true, std::nullopt}, now)));
  ASSERT_TRUE(w.await("OK")) << w.app.output().toStdString();
  const auto open = w.node("Done");
  ASSERT_TRUE(open);
  w.type("xyz");
  w.keys({"Escape"});
  ASSERT_TRUE(w.click("OK"));
  // The click came after the keys: once the dialog is gone, they have been handled.
  ASSERT_TRUE(w.awaitGone("OK"));
  const auto done = w.node("Done");
  EXPECT_TRUE(done && done->extents == open->extents) << "Escape under the dialog leaves the notes open";
  ASSERT_TRUE(w.awaitFocusedField()) << "the keyboard is back in the line";
  w.type("d");
  w.keys({"Escape"});  // closes the notes and writes them at once
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.notes() == NoteLines{{std::nullopt, "abcd"}}; }, 3000))
      << notes_file::encode(w.notes()).toStdString() << w.app.output().toStdString();
}

// A press on Start right after the notes close starts the timer: the sliding sheet takes no presses.
TEST(HomeKeyboardX11, StartWorksWhileTheNotesSlideAway) {
  KeyboardWindow w;
  run("xdotool", {"windowactivate", "--sync", w.app.mainWindow});
  w.keys({"j"});
  ASSERT_TRUE(w.awaitAtRest("Done")) << "the notes are open";
  run("xdotool", {"key", "Escape"});
  click(w.app.mainWindow, home::mainPanelRects(windowInfo(w.app.mainWindow).geometry.size(), 5).buttons[0].center());
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.running(); }, 3000)) << w.app.output().toStdString();
}

}  // namespace
