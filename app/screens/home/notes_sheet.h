#pragma once
// The notes sheet of the main window: a scratchpad that slides up from the bottom edge over a
// dim layer, with its line editor, the footer's count, "Done" and "Clear all". It keeps the
// notes and writes the notes file 600 ms after the last edit, at once when closed with "Done"
// or Escape, and when the window goes.

#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "core/home_model/notes.h"
#include "kit/qb_animation.h"

class QBTextView;
class QLineEdit;
class QScrollArea;
class QuorbiButton;

// The line editor: a row per line in view, a check box for checklist items, and the keys of
// NotesEditorModel. A row keeps its line through a change, so focus and caret survive it.
class NotesEditorView : public QWidget {
 public:
  NotesEditorView(const NoteLines& initial, std::function<void(const NoteLines&)> onChanged, QWidget* parent = nullptr);
  ~NotesEditorView() override;

  // Takes lines read from the file. Before the first edit they replace what shows; after it
  // they go before the lines typed, so nothing read is lost.
  void takeLoadedLines(const NoteLines& lines);
  // "Clear all": one empty line.
  void clear();
  bool edited() const { return _edited; }
  const NotesEditorModel& model() const { return _model; }
  // The fields of the lines that have one (those in view and the one with the keyboard), in order.
  QList<QLineEdit*> lineEdits() const;
  // Line `line`'s field, scrolled into view; nothing past the last line.
  QLineEdit* lineEdit(int line);
  // Gives the keyboard focus to the first line (or keeps it where it is inside the editor).
  void focusEditor();

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent*) override;

 private:
  struct Row;
  void _apply(const NotesEditorModel::Change& change, int line);
  // Gives the lines in view (and the one with the keyboard) a row, places them and frees the rest.
  void _placeRows();
  void _showLine(int line);
  // Shows the row's line; a tick changed on a row that kept its line animates.
  void _styleRow(Row* row, bool animate = true);
  Row* _makeRow();
  Row* _rowFor(int line) const;
  Row* _focusedRow() const;
  int _lineOf(QObject* edit) const;

  NotesEditorModel _model;
  std::function<void(const NoteLines&)> _onChanged;
  bool _edited = false;
  QScrollArea* _scroll = nullptr;
  QWidget* _rowsBox = nullptr;
  QList<Row*> _rows;  // every row made, spare ones included
};

class NotesSheet : public QWidget {
 public:
  // Covers `screen` and follows its size; `file` is the notes file.
  NotesSheet(QWidget* screen, QString file);
  ~NotesSheet() override;

  // Set by the screen: a tap on the tab strip or the dim layer toggles, "Done" closes.
  std::function<void()> onToggle, onClose;

  // Reads the notes file (nothing for a missing or damaged file).
  void load();
  // Writes the notes now; a write error is logged and the notes stay.
  void writeNow();
  // The screen closed the sheet with Escape (or "Done"): the pending write happens now.
  void closedForGood();
  const NoteLines& notes() const { return _notes; }
  NotesEditorView* editor() const { return _editor; }
  QString footerText() const;
  bool isOpen() const { return _open; }
  QWidget* panel() const;

  // Slides in (true) or out (false, hidden once out of view).
  void setVisible(bool visible) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mousePressEvent(QMouseEvent*) override;

 private:
  class Panel;
  void _updateNotes(const NoteLines& lines);
  void _refreshFooter();
  void _place();
  void _capture();
  void _releaseFocus();
  void _syncCover();

  QPointer<QWidget> _screen;
  QString _file;
  NoteLines _notes;
  bool _dirty = false;
  bool _open = false;
  QTimer _writeTimer;
  QBAnimated<qreal> _slide{0}, _dim{0};
  QPixmap _behindBlurred;  // the screen behind the panel, for the linen looks' blur
  Panel* _panel = nullptr;
  NotesEditorView* _editor = nullptr;
  QBTextView* _count = nullptr;
  QuorbiButton* _clearAll = nullptr;
  QRegion _cover;  // what the panel hides, in the window's coordinates
};
