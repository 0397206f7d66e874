// Where the keyboard goes in the real main window under X11: typed with xdotool, controls found
// through the accessibility tree and clicked where they are on the screen.
#include "atspi_tree.h"
#include "core/config/data_file.h"
#include "core/engine/focus_engine.h"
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
    QTest::qWait(800);  // the chrome passes have run
  }
  // The topmost-left shown control of that name.
  std::optional<atspi::Node> await(const QString& name) {
    std::optional<atspi::Node> found;
    (void)QTest::qWaitFor([&] {
      for (const atspi::Node& n : tree.nodes(app.pid()))
        if (n.name == name && !n.extents.isEmpty() && (!found || n.extents.top() < found->extents.top())) found = n;
      return found.has_value();
    }, 8000);
    return found;
  }
  bool click(const QString& name) {
    const auto n = await(name);
    if (!n) return false;
    run("xdotool", {"mousemove", "--sync", QString::number(n->extents.center().x()), QString::number(n->extents.center().y())});
    QTest::qWait(150);
    run("xdotool", {"click", "1"});
    QTest::qWait(150);
    return true;
  }
  void keys(const QStringList& keys) {
    run("xdotool", QStringList{"key", "--clearmodifiers", "--delay", "60"} + keys);
    QTest::qWait(200);
  }
  void type(const QString& text) {
    run("xdotool", {"type", "--delay", "60", text});
    QTest::qWait(200);
  }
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
  ASSERT_TRUE(w.await("Done")) << "J opens the notes";
  QTest::qWait(500);  // the slide ends
  w.type("[] milk");
  ASSERT_TRUE(w.click("Check box"));
  w.type("xj");
  w.keys({"Escape"});
  EXPECT_EQ(notes_file::encode(w.notes()), notes_file::encode({{true, "milkxj"}})) << w.app.output().toStdString();
}

// While the completion dialog shows, the keys go to it, not into the notes beneath; once it is
// closed the keyboard is back in the line that had it.
TEST(HomeKeyboardX11, ADialogTakesTheKeysOfTheNotesBeneath) {
  KeyboardWindow w;
  ASSERT_TRUE(w.tree.connected()) << "no accessibility bus";
  run("xdotool", {"windowactivate", "--sync", w.app.mainWindow});
  w.keys({"j"});
  ASSERT_TRUE(w.await("Done"));
  QTest::qWait(500);
  w.type("abc");
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.notes() == NoteLines{{std::nullopt, "abc"}}; }, 3000)) << "typed into the notes";
  // The block runs out in a moment, as the other window would have it.
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  ASSERT_TRUE(writeDataFile(w.app.dataFolder + "/vizez_avu_timer_state.json",
                            RuntimeStateFile::encode({TimerMode::study, 2, true, std::nullopt}, now)));
  ASSERT_TRUE(w.await("OK")) << w.app.output().toStdString();
  w.type("xyz");
  w.keys({"Escape"});
  EXPECT_TRUE(w.await("Done")) << "Escape under the dialog leaves the notes open";
  ASSERT_TRUE(w.click("OK"));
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
  QTest::qWait(600);
  run("xdotool", {"key", "Escape"});
  click(w.app.mainWindow, home::mainPanelRects(windowInfo(w.app.mainWindow).geometry.size(), 5).buttons[0].center());
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.running(); }, 3000)) << w.app.output().toStdString();
}

}  // namespace
