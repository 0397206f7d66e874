#pragma once
// The notes sheet's data: its lines, the notes file, and the line editor's operations (what a
// keystroke does to the lines, without any widget).

#include <QRectF>
#include <QString>
#include <QStringList>
#include <expected>
#include <optional>
#include <vector>

#include "core/config/data_file.h"

struct NoteLine {
  std::optional<bool> checked;  // none: a plain line; false: an open item; true: a done item
  QString text;

  bool isItem() const { return checked.has_value(); }
  bool isEmptyPlain() const { return !checked && text.isEmpty(); }
  // {"checked": true|false|null, "text": ...} in this order.
  Json toJson() const;
  bool operator==(const NoteLine&) const = default;
};

using NoteLines = std::vector<NoteLine>;

// The notes file: a JSON array of lines, two-space indent.
namespace notes_file {
QByteArray encode(const NoteLines& lines);
// Lenient: elements that are not objects are skipped, a "checked" that is not a boolean makes a
// plain line, a missing or null "text" is "". Nothing when the document is not an array.
std::optional<NoteLines> decode(const QByteArray& bytes);
// Nothing when the file is missing, unreadable or damaged (not an array, too deep, over
// kMaxDataFileBytes); a damaged file is left as it is for the next write to move aside.
std::optional<NoteLines> read(const QString& path);
std::expected<void, QString> write(const QString& path, const NoteLines& lines);
}  // namespace notes_file

// The footer's count: "2 of 5 checked", "3 lines", "1 line" or "Empty".
QString notesFooterText(const NoteLines& notes);
// "Clear all" is offered when some line has text or is a checklist item.
bool notesCanClear(const NoteLines& notes);

// The sheet in a window of `size`: centred under the main panel, 30 of tab strip over the body;
// `openness` 1 puts its bottom at the window's bottom, 0 entirely below it.
QRectF notesSheetRect(QSizeF size, qreal openness);
constexpr qreal kNotesTabHeight = 30;

// The line editor: it always ends with one empty plain line to type into. Every operation says
// what the fields must show afterwards. The notes file it gives never exceeds kMaxDataFileBytes,
// so every start reads back what was typed: an edit that would go beyond is refused.
class NotesEditorModel {
 public:
  struct Change {
    bool changed = false;         // the lines changed: report visibleLines()
    bool rowsChanged = false;     // lines were added or removed
    std::optional<int> inserted;  // the line added before the others moved down (Enter)
    std::optional<int> removed;   // the line taken out (a join)
    std::optional<int> focus;     // the line to focus after the change
    std::optional<int> cursor;    // the cursor position in the focused (or edited) line
    std::optional<QString> text;  // the edited line's field must show this text
  };

  explicit NotesEditorModel(const NoteLines& initial = {});

  const NoteLines& lines() const { return _lines; }
  // What the editor reports: the lines without the trailing empty plain line.
  NoteLines visibleLines() const;
  // The size of notes_file::encode(visibleLines()), kept as the lines change.
  qint64 encodedSize() const;
  static constexpr qint64 kMaxEncodedSize = kMaxDataFileBytes;

  // The prefix of a new checklist item at the start of `text`: its state and its length.
  struct Prefix {
    bool checked;
    int length;
  };
  static std::optional<Prefix> checklistPrefix(const QString& text);

  // Line i's field now holds `text`.
  Change edit(int i, const QString& text);
  // Enter at `cursor` in line i; with Shift the new line is always plain.
  Change split(int i, int cursor, bool shift);
  // Backspace at `cursor` in line i: joins it to the line before when the cursor is at its start.
  // Not handled (the field deletes as usual) otherwise.
  std::optional<Change> backspace(int i, int cursor);
  Change toggleChecked(int i);
  // After "Clear all": one empty plain line.
  Change resetToSingleEmpty();
  // Puts `lines` after the present ones, each as long as the file stays within its bound; a line
  // that would go beyond is refused. False when some line was refused.
  bool append(const NoteLines& lines);

 private:
  bool _ensureTrailingEmpty();
  // Puts `line` in place i, or refuses (false) when that grows the file beyond its bound.
  bool _replace(int i, NoteLine line, qint64 extraBytes = 0);
  NoteLines _lines;
  qint64 _bytes = 0;  // the encoded bytes of every line, the trailing empty one included
};
