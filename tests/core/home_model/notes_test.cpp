/*
 * Exercises the notes editor model, the footer and clear rules, the sheet geometry and the notes
 * file codec, mostly through case tables. NotesEditorModel holds NoteLine values whose optional
 * checked state marks a plain line (none), an open item (false) or a done item (true), and it
 * keeps an empty line at the end that visibleLines() leaves out. Each edit, split, backspace,
 * toggle or reset returns a change record that tells the view whether anything changed, whether
 * rows moved, which text the field should show and where focus and cursor go. The editor's cached
 * encoded size is checked against notes_file::encode. notes_file is checked for exact bytes on
 * write, lenient decoding and hostile files that must stay untouched.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <functional>

#include "core/home_model/notes.h"
#include "hostile_json.h"
#include "qt_printers.h"
#include "temp_home.h"

namespace {

// These helpers build the three line kinds used by every table below: an empty optional makes a
// plain line, false an open item and true a done item.
NoteLine plain(const QString& text) { return {std::nullopt, text}; }
NoteLine open(const QString& text) { return {false, text}; }
NoteLine done(const QString& text) { return {true, text}; }

TEST(NotesEditor, PrefixesTurnAPlainLineIntoAChecklistItem) {
  struct Case {
    NoteLine before;
    QString typed;
    NoteLine after;
    bool rewritten;  // the field shows the text without the prefix
  };
  // A prefix counts only at column 0 and only when a blank follows it, and only on a plain line.
  // For "[x] milk" the four-character prefix is stripped, leaving done("milk"), and the reported
  // cursor is 4, the length of "milk".
  const Case cases[] = {
      {plain(""), "[] milk", open("milk"), true},
      {plain(""), "[ ] milk", open("milk"), true},
      {plain(""), "[x] milk", done("milk"), true},
      {plain(""), "[X] milk", done("milk"), true},
      {plain(""), "- milk", open("milk"), true},
      {plain(""), "- ", open(""), true},
      {plain(""), "[]milk", plain("[]milk"), false},   // no blank after the brackets
      {plain(""), " [] milk", plain(" [] milk"), false},  // only the start counts
      {open("eggs"), "[] eggs", open("[] eggs"), false},  // inside an item it stays text
      {done("eggs"), "- eggs", done("- eggs"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    // A second line follows, so the edited row 0 is never the editor's only line.
    NotesEditorModel editor({c.before, plain("after")});
    const auto change = editor.edit(0, c.typed);
    // Every case reports a change, even when no prefix is recognised, because each typed text
    // differs from the line it replaces.
    EXPECT_TRUE(change.changed);
    EXPECT_EQ(editor.lines()[0], c.after);
    if (c.rewritten) {
      EXPECT_EQ(change.text, c.after.text);
      EXPECT_EQ(change.cursor, c.after.text.size()) << "the cursor goes to the end of the words";
    } else {
      // With no rewrite the text stays unset, so the view leaves the field as the user typed it.
      EXPECT_FALSE(change.text);
    }
  }
}

TEST(NotesEditor, TypingKeepsOneEmptyLineAtTheEndAndReportsOnlyChanges) {
  NotesEditorModel editor;
  // A fresh editor holds one empty plain line and hides it, so an empty note shows no rows at all.
  EXPECT_EQ(editor.lines(), NoteLines{plain("")});
  EXPECT_TRUE(editor.visibleLines().empty());
  const auto typed = editor.edit(0, "a");
  EXPECT_TRUE(typed.changed);
  // Typing into the only, empty line gives it content and adds a new empty line after it, so the
  // row count goes from one to two.
  EXPECT_TRUE(typed.rowsChanged);
  EXPECT_EQ(editor.lines(), (NoteLines{plain("a"), plain("")}));
  EXPECT_EQ(editor.visibleLines(), NoteLines{plain("a")});
  EXPECT_FALSE(editor.edit(0, "a").changed) << "the same text is no edit";
  EXPECT_FALSE(editor.edit(7, "x").changed) << "an index out of range is ignored";
  // An empty line before others is kept.
  NotesEditorModel gaps({plain(""), plain("b")});
  // Only the trailing empty line is hidden; an empty line before others is content and stays
  // visible.
  EXPECT_EQ(gaps.visibleLines(), (NoteLines{plain(""), plain("b")}));
}

TEST(NotesEditor, EnterSplitsTheLineAtTheCursor) {
  struct Case {
    NoteLine line;
    int cursor;
    bool shift;
    NoteLine head, tail;
  };
  // Cursors beyond the text are clamped to its ends. With 9 on "abcd" the split falls after the
  // fourth letter and the tail is empty; with -3 it falls before the first letter and the head is
  // empty.
  const Case cases[] = {
      {plain("abcd"), 2, false, plain("ab"), plain("cd")},
      {open("abcd"), 2, false, open("ab"), open("cd")},
      {done("abcd"), 2, false, done("ab"), open("cd")},  // the new line is an open item
      {open("abcd"), 2, true, open("ab"), plain("cd")},  // Shift+Enter leaves checkbox mode
      {plain("abcd"), 9, false, plain("abcd"), plain("")},
      {plain("abcd"), -3, false, plain(""), plain("abcd")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.text.toStdString() + " at " + std::to_string(c.cursor));
    NotesEditorModel editor({c.line, plain("z")});
    const auto change = editor.split(0, c.cursor, c.shift);
    EXPECT_EQ(editor.lines()[0], c.head);
    EXPECT_EQ(editor.lines()[1], c.tail);
    EXPECT_EQ(editor.lines()[2], plain("z"));
    // The change hands the head's new text to the current field and moves focus to row 1, the
    // newly inserted tail.
    EXPECT_EQ(change.text, c.head.text);
    EXPECT_EQ(change.focus, 1);
    EXPECT_TRUE(change.changed && change.rowsChanged);
  }
}

TEST(NotesEditor, BackspaceAtTheStartJoinsWithTheLineBefore) {
  // The join keeps the earlier line's checked state, so the open item "milk" takes in the plain "
  // and eggs".
  NotesEditorModel editor({open("milk"), plain(" and eggs"), plain("z")});
  EXPECT_FALSE(editor.backspace(1, 3)) << "inside the text the field deletes as usual";
  EXPECT_FALSE(editor.backspace(0, 0)) << "the first line joins nothing";
  const auto joined = editor.backspace(1, 0);
  ASSERT_TRUE(joined);
  // The texts are joined end to end, and the list still ends with exactly one empty line.
  EXPECT_EQ(editor.lines(), (NoteLines{open("milk and eggs"), plain("z"), plain("")}));
  EXPECT_EQ(joined->focus, 0);
  // The cursor equals the length of the first line's text, 4 for "milk".
  EXPECT_EQ(joined->cursor, 4) << "the cursor sits where the two lines meet";
  // Joining the trailing empty line keeps exactly one at the end.
  NotesEditorModel tail({plain("a")});
  // Row 1 exists although only one line was given, which shows the constructor adds the empty line
  // at the end.
  ASSERT_TRUE(tail.backspace(1, 0));
  EXPECT_EQ(tail.lines(), (NoteLines{plain("a"), plain("")}));
  NotesEditorModel single;
  // A lone empty line is row 0, so there is nothing before it to join.
  EXPECT_FALSE(single.backspace(0, 0));
}

TEST(NotesEditor, CheckBoxesToggleOnlyItemsAndClearAllLeavesOneEmptyLine) {
  NotesEditorModel editor({open("a"), plain("b")});
  // Toggling acts only on lines whose checked value is set; the plain line "b" is reported as
  // unchanged.
  EXPECT_TRUE(editor.toggleChecked(0).changed);
  EXPECT_EQ(editor.lines()[0], done("a"));
  EXPECT_FALSE(editor.toggleChecked(1).changed);
  // Clearing drops every line, item or plain, down to one empty plain line and puts focus back on
  // row 0.
  const auto reset = editor.resetToSingleEmpty();
  EXPECT_EQ(editor.lines(), NoteLines{plain("")});
  EXPECT_EQ(reset.focus, 0);
}

// The editor never gives a file larger than a data file may be, so the next start reads back
// whatever was typed; edits beyond are refused and shrinking ones always pass.
TEST(NotesEditor, TheFileItGivesStaysWithinTheDataFileBound) {
  // encodedSize() must always equal the length of notes_file::encode over the visible lines; the
  // fileSize lambda recomputes that length from scratch on each call.
  const qint64 limit = NotesEditorModel::kMaxEncodedSize;
  auto fileSize = [](const NotesEditorModel& e) { return notes_file::encode(e.visibleLines()).size(); };
  NotesEditorModel editor({plain("a"), open("b")});
  EXPECT_EQ(editor.encodedSize(), fileSize(editor));
  // Line 0 grows to fill the bound exactly.
  const qint64 room = limit - editor.encodedSize();
  ASSERT_TRUE(editor.edit(0, "a" + QString(int(room), 'x')).changed);
  EXPECT_EQ(editor.encodedSize(), limit);
  EXPECT_EQ(fileSize(editor), limit);

  struct Case {
    const char* what;
    std::function<NotesEditorModel::Change(NotesEditorModel&)> op;
    bool applied;
    int line = 0;  // a refused edit's field shows this line as it was
  };
  // The cases run in order on one full editor, each starting from the state the one before left.
  // Edits that would add bytes are refused: one more letter, a quote that encodes as two bytes,
  // text typed into the empty last line (which would make it a visible line) and Enter. The last
  // three cases are applied.
  const Case cases[] = {
      {"a letter more", [](auto& e) { return e.edit(0, e.lines()[0].text + "y"); }, false},
      {"a quote, written as two bytes", [](auto& e) { return e.edit(1, "\"b"); }, false, 1},
      {"typing into the last line", [](auto& e) { return e.edit(2, "c"); }, false, 2},
      {"Enter", [](auto& e) { return e.split(0, 3, false); }, false},
      {"an open item turned done (a byte less)", [](auto& e) { return e.toggleChecked(1); }, true},
      {"a letter less", [](auto& e) { return e.edit(0, e.lines()[0].text.chopped(1)); }, true},
      {"a join", [](auto& e) { return *e.backspace(1, 0); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const NoteLines before = editor.lines();
    const auto change = c.op(editor);
    EXPECT_EQ(change.changed, c.applied);
    if (!c.applied) {
      EXPECT_EQ(editor.lines(), before);
      if (change.text) EXPECT_EQ(*change.text, before[size_t(c.line)].text);
    }
    // After every operation, applied or refused, the cached size must match a fresh encode and
    // stay at or under the bound.
    EXPECT_EQ(editor.encodedSize(), fileSize(editor));
    EXPECT_LE(editor.encodedSize(), limit);
  }

  // What the editor holds is written and read back whole.
  TempHome home;
  const QString path = home.root() + "/notes.json";
  // A file exactly at the bound must still be written and read back unchanged.
  ASSERT_TRUE(notes_file::write(path, editor.visibleLines()));
  EXPECT_EQ(notes_file::read(path), editor.visibleLines());
}

TEST(NotesFooter, CountsItemsOrLines) {
  struct Case {
    NoteLines notes;
    QString footer;
    bool clear;
  };
  // When any line is an item, only items are counted and plain lines are ignored, so a, b and c
  // give "1 of 2 checked". Otherwise lines are counted, with "line" for a single one. An empty
  // list and a single empty line both read "Empty" and cannot be cleared.
  const Case cases[] = {
      {{plain("a"), open("b"), done("c")}, "1 of 2 checked", true},
      {{open(""), done("")}, "1 of 2 checked", true},
      {{plain(""), plain("b")}, "2 lines", true},
      {{plain("only")}, "1 line", true},
      {{}, "Empty", false},
      {{plain("")}, "Empty", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.footer.toStdString());
    EXPECT_EQ(notesFooterText(c.notes), c.footer);
    EXPECT_EQ(notesCanClear(c.notes), c.clear);
  }
}

TEST(NotesSheetGeometry, CentredUnderTheMainPanelAndOutOfViewWhenClosed) {
  struct Case {
    QSizeF window;
    QRectF open;
  };
  const Case cases[] = {
      {{1280, 720}, {252, 720 - 30 - 446.4, 720, 30 + 446.4}},  // (24 + 1280 - 80) / 2 - 360
      {{600, 500}, {-8, 500 - 30 - 360, 552, 30 + 360}},          // narrow: 16 of padding, body at least 360
      {{1100, 1200}, {162, 1200 - 30 - 560, 720, 30 + 560}},    // the body stops at 560
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window.width());
    // The second argument 1 gives the open rect. Each open rect ends at the window's bottom edge:
    // its top is the window height less 30 and less the body height. With 0 the top equals the
    // window height.
    const QRectF open = notesSheetRect(c.window, 1);
    EXPECT_NEAR(open.left(), c.open.left(), 1e-9);
    EXPECT_NEAR(open.top(), c.open.top(), 1e-9);
    EXPECT_NEAR(open.width(), c.open.width(), 1e-9);
    EXPECT_NEAR(open.height(), c.open.height(), 1e-9);
    EXPECT_NEAR(notesSheetRect(c.window, 0).top(), c.window.height(), 1e-9) << "closed: entirely out of view";
  }
}

TEST(NotesFile, WritesTheExactBytesAndReadsLeniently) {
  TempHome home;
  const QString path = home.root() + "/vizez_avu_notes.json";
  ASSERT_TRUE(notes_file::write(path, {plain("Buy \u00e9clairs"), open("call"), done("")}));
  // The writer emits a two-space-indented array whose objects list checked before text, writes
  // null for a plain line's checked value and stores é as its raw two UTF-8 bytes.
  EXPECT_EQ(TempHome::readFile(path),
            QByteArray("[\n"
                       "  {\n    \"checked\": null,\n    \"text\": \"Buy \xc3\xa9" "clairs\"\n  },\n"
                       "  {\n    \"checked\": false,\n    \"text\": \"call\"\n  },\n"
                       "  {\n    \"checked\": true,\n    \"text\": \"\"\n  }\n"
                       "]"));
  EXPECT_EQ(notes_file::read(path), (NoteLines{plain("Buy \u00e9clairs"), open("call"), done("")}));
  ASSERT_TRUE(notes_file::write(path, {}));
  // An empty list is written as exactly [] with no newline.
  EXPECT_EQ(TempHome::readFile(path), "[]");

  // What the editor reports is what is stored: its trailing empty line never is.
  NotesEditorModel editor({open("x")});
  // The split leaves open("x") and an open("") row 1; typing y into that row makes open("y"), and
  // the editor's own empty line at the end is never written.
  editor.split(0, 1, false);
  editor.edit(1, "y");
  ASSERT_TRUE(notes_file::write(path, editor.visibleLines()));
  EXPECT_EQ(notes_file::read(path), (NoteLines{open("x"), open("y")}));

  struct Case {
    QByteArray file;
    std::optional<NoteLines> lines;
  };
  // Decoding is lenient for each entry. Non-object entries are skipped, a checked value that is
  // not a boolean makes a plain line, and a missing or null text is empty. Numbers become their
  // text, so 12 becomes "12" and 1.5 becomes "1.5". Only a top level that is not an array, or
  // bytes that are not JSON, yield nullopt.
  const Case cases[] = {
      {R"([{"checked":true,"text":"a"}, 7, {"checked":"yes","text":"b"}])", NoteLines{done("a"), plain("b")}},
      {R"([{"text":null}, {}, {"checked":false,"text":12}, {"checked":1,"text":1.5}, "s", null])",
       NoteLines{plain(""), plain(""), open("12"), plain("1.5")}},
      {R"({"text":"a"})", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    EXPECT_EQ(notes_file::decode(c.file), c.lines);
  }
  // A file that does not exist reads as no value, the same as one that cannot be decoded.
  EXPECT_FALSE(notes_file::read(home.root() + "/missing.json"));
}

// A hostile file shows no notes and stays as it is; the first write keeps its bytes aside.
TEST(NotesFile, AHostileFileShowsNoNotesAndIsKeptAsideByTheNextWrite) {
  TempHome home;
  const QString path = home.root() + "/vizez_avu_notes.json";
  const QByteArray line = R"({"checked":null,"text":"a"})";
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  // The over-size case pads one text with kMaxDataFileBytes letters, so the file exceeds the
  // data-file bound whatever the rest adds.
  const Case cases[] = {
      {"over-size", "[" + line + ", {\"text\": \"" + QByteArray(kMaxDataFileBytes, 'x') + "\"}]"},
      {"100 000-deep nesting", deeplyNested()},
      {"a 100 000-deep text", "[{\"text\": " + deeplyNested() + "}]"},
      {"cut short", "[" + line},
      {"bad UTF-8", "[{\"text\": \"\xc3\x28\"}]"},
      {"a NUL byte", "[" + QByteArray(1, '\0') + line + "]"},
  };
  // Each hostile file must read as nothing and stay byte for byte. The next write moves it to a
  // single .corrupt- copy, which the test then deletes so the following case again expects exactly
  // one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome::writeFile(path, c.bytes);
    EXPECT_FALSE(notes_file::read(path));
    EXPECT_EQ(TempHome::readFile(path), c.bytes);
    ASSERT_TRUE(notes_file::write(path, {plain("new")}));
    EXPECT_EQ(notes_file::read(path), NoteLines{plain("new")});
    const QStringList aside = QDir(home.root()).entryList({"vizez_avu_notes.json.corrupt-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(TempHome::readFile(home.root() + "/" + aside[0]), c.bytes);
    QFile::remove(home.root() + "/" + aside[0]);
  }
}

}  // namespace
