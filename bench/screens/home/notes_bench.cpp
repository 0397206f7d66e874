// What the notes editor costs with many lines: Enter in the middle of the notes followed by the
// Backspace that joins the line again (so every round starts from the same notes), showing an
// editor of that many lines for the first time, and a sheet reading its notes file and opening.

#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>

#include "../../offscreen_bench.h"
#include "screens/home/notes_sheet.h"

namespace {

NoteLines manyLines(int n) {
  NoteLines lines;
  for (int i = 0; i < n; ++i)
    lines.push_back({i % 3 == 0 ? std::optional<bool>(i % 2 == 0) : std::nullopt, QStringLiteral("line %1 of the notes").arg(i)});
  return lines;
}

void key(QWidget* target, Qt::Key k) {
  QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  QApplication::processEvents();  // the layout the change asks for
}

void BM_NotesEnterAndJoin(benchmark::State& state) {
  const int n = int(state.range(0));
  QWidget holder;
  auto* editor = new NotesEditorView(manyLines(n), {}, &holder);
  editor->resize(720, 560);
  offscreen::show(holder, QSize(720, 560));
  const int middle = n / 2;
  for (auto _ : state) {
    QLineEdit* line = editor->lineEdit(middle);
    line->setFocus();
    line->setCursorPosition(4);
    key(line, Qt::Key_Return);
    QLineEdit* next = editor->lineEdit(middle + 1);
    next->setCursorPosition(0);
    key(next, Qt::Key_Backspace);
  }
  if (int(editor->model().visibleLines().size()) != n) state.SkipWithError("the join did not undo the Enter");
}
BENCHMARK(BM_NotesEnterAndJoin)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_NotesOpen(benchmark::State& state) {
  const NoteLines lines = manyLines(int(state.range(0)));
  for (auto _ : state) {
    QWidget holder;
    new NotesEditorView(lines, {}, &holder);
    offscreen::show(holder, QSize(720, 560));
    holder.repaint();
  }
}
BENCHMARK(BM_NotesOpen)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_NotesSheetReadAndOpen(benchmark::State& state) {
  QTemporaryDir folder;
  const QString file = folder.filePath(QStringLiteral("notes.json"));
  if (!notes_file::write(file, manyLines(int(state.range(0))))) state.SkipWithError("the notes file was not written");
  QWidget screen;
  offscreen::show(screen, QSize(1100, 720));
  for (auto _ : state) {
    NotesSheet sheet(&screen, file);
    sheet.load();
    sheet.setVisible(true);
    QApplication::processEvents();
    screen.repaint();
  }
}
BENCHMARK(BM_NotesSheetReadAndOpen)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return offscreen::run(argc, argv); }
