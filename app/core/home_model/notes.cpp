/*
 * Converts note lines to and from the notes file's JSON array, derives the footer text, the
 * clear-all check and the sheet's rectangle, and implements the line editor. NotesEditorModel
 * keeps a running count `_bytes` of each line's share of the encoded file, so edits, splits, joins
 * and toggles go through `_replace`, which checks the growth before changing anything, and append
 * checks each added line itself. After a change, operations call `_ensureTrailingEmpty` so the
 * lines end with an empty plain line, and return a Change that tells the fields what to show.
 */
#include "core/home_model/notes.h"

#include <algorithm>

#include "core/base/diagnostics.h"
#include "core/config/data_file_saver.h"

// A plain line writes an explicit null rather than leaving the key out, so every object carries
// both fields.
Json NoteLine::toJson() const {
  Json j = Json::object();
  j["checked"] = checked ? Json(*checked) : Json(nullptr);
  j["text"] = toStdString(text);
  return j;
}

namespace notes_file {

namespace {
bool isArray(const Json& value) { return value.is_array(); }

NoteLines linesOf(const Json& array) {
  NoteLines lines;
  for (const Json& element : array) {
    if (!element.is_object()) continue;
    NoteLine line;
    if (const Json* c = jsonField(element, "checked"); c && c->is_boolean()) line.checked = c->get<bool>();
    if (const Json* t = jsonField(element, "text"); t && !t->is_null()) line.text = jsonTextForm(*t);
    lines.push_back(std::move(line));
  }
  return lines;
}
}  // namespace

QByteArray encode(const NoteLines& lines) {
  Json array = Json::array();
  for (const NoteLine& line : lines) array.push_back(line.toJson());
  return jsonIndented(array);
}

std::optional<NoteLines> decode(const QByteArray& bytes) {
  const auto doc = parseJson(bytes);
  if (!doc || !doc->is_array()) return std::nullopt;
  return linesOf(*doc);
}

// Only a damaged file is logged; a missing or unreadable one gives nothing silently.
std::optional<NoteLines> read(const QString& path) {
  const DataFileRead file = readDataFile(path, isArray);
  // A damaged file stays as it is; the next write moves it aside before replacing it.
  if (file.state == DataFileState::Damaged) qbLog(QStringLiteral("[notes] the notes file is damaged; no notes shown"));
  if (file.state != DataFileState::Valid) return std::nullopt;
  return linesOf(file.value);
}

std::expected<void, QString> write(const QString& path, const NoteLines& lines) {
  // The saver gets the same array check as reading; a failed save passes up only its message.
  auto written = DataFileSaver::instance().save({path, encode(lines), QStringLiteral("your notes"), isArray});
  if (!written) return std::unexpected(written.error().message);
  return {};
}

}  // namespace notes_file

// Items outrank text: a done item "a", an open item "b" and a plain "c" give "1 of 2 checked", the
// plain line uncounted. Without items, any text counts every line, empty ones included: "x" plus
// an empty line gives "2 lines".
QString notesFooterText(const NoteLines& notes) {
  qsizetype items = 0, done = 0;
  bool text = false;
  for (const NoteLine& l : notes) {
    if (l.checked) {
      ++items;
      if (*l.checked) ++done;
    }
    if (!l.text.isEmpty()) text = true;
  }
  if (items > 0) return QStringLiteral("%1 of %2 checked").arg(done).arg(items);
  if (text) return QString::number(notes.size()) + (notes.size() == 1 ? QStringLiteral(" line") : QStringLiteral(" lines"));
  return QStringLiteral("Empty");
}

// An item with empty text still counts, so an empty checkbox alone offers "Clear all".
bool notesCanClear(const NoteLines& notes) {
  for (const NoteLine& l : notes)
    if (l.checked || !l.text.isEmpty()) return true;
  return false;
}

QRectF notesSheetRect(QSizeF size, qreal openness) {
  const qreal w = size.width(), h = size.height();
  const qreal width = std::clamp(w - 48, 360.0, 720.0);
  const qreal body = std::clamp(0.62 * h, 360.0, 560.0);
  // Worked for 1000 by 800 at openness 1: width 720, body 496, pad 24, right 80, left (24 + 1000 -
  // 80) / 2 - 360 = 112, height 526, bottom 800, top 274. At openness 0 the bottom is 1326 and the
  // top 800, just below the window.
  const qreal pad = w >= 720 ? 24 : 16, right = std::max(pad, 80.0);
  const qreal left = (pad + w - right) / 2 - width / 2;
  const qreal height = kNotesTabHeight + body;
  const qreal bottom = h + (1 - openness) * height;
  return {left, bottom - height, width, height};
}

// --- editor ---

namespace {
// A line's share of the file: its object, its indent and the separator after it. The file of n
// lines is "[\n", the n objects with ",\n" between them and "\n]": 2 plus the n shares.
qint64 encodedBytes(const NoteLine& line) { return notes_file::encode({line}).size() - 2; }
// The share of an empty plain line, added or taken off whenever the trailing line is added or
// dropped.
const qint64 kEmptyLineBytes = encodedBytes({});
}  // namespace

// An empty start gets one empty line, which also serves as the trailing one, so
// `_ensureTrailingEmpty` adds nothing then.
NotesEditorModel::NotesEditorModel(const NoteLines& initial) : _lines(initial) {
  if (_lines.empty()) _lines.push_back({});
  for (const NoteLine& line : _lines) _bytes += encodedBytes(line);
  _ensureTrailingEmpty();
}

// True only when a line was added; callers report it as rowsChanged.
bool NotesEditorModel::_ensureTrailingEmpty() {
  if (!_lines.empty() && _lines.back().isEmptyPlain()) return false;
  _lines.push_back({});
  _bytes += kEmptyLineBytes;
  return true;
}

// The lines always end with an empty plain line, which the file leaves out.
qint64 NotesEditorModel::encodedSize() const { return 2 + _bytes - kEmptyLineBytes; }

// `extraBytes` is the share of a line the caller will insert (positive) or remove (negative) along
// with this replace, so one check covers the whole operation.
bool NotesEditorModel::_replace(int i, NoteLine line, qint64 extraBytes) {
  NoteLine& old = _lines[size_t(i)];
  const qint64 delta = encodedBytes(line) - encodedBytes(old) + extraBytes;
  // The file leaves out the last line while it is empty; typed into, it counts whole.
  const bool lastFills = i + 1 == int(_lines.size()) && old.isEmptyPlain() && !line.isEmptyPlain();
  const qint64 growth = delta + (lastFills ? kEmptyLineBytes : 0);
  // Only growth is checked: a change that keeps or shrinks the size always goes through.
  if (growth > 0 && encodedSize() + growth > kMaxEncodedSize) return false;
  _bytes += delta;
  old = std::move(line);
  return true;
}

NoteLines NotesEditorModel::visibleLines() const {
  if (_lines.empty()) return {};
  // A single empty plain line reports as no lines at all.
  if (_lines.size() == 1) return _lines[0].isEmptyPlain() ? NoteLines{} : _lines;
  NoteLines out = _lines;
  if (out.back().isEmptyPlain()) out.pop_back();
  return out;
}

// "[x] milk" gives checked true and length 4; "- " starts an open item like "[ ] ".
std::optional<NotesEditorModel::Prefix> NotesEditorModel::checklistPrefix(const QString& text) {
  static const struct {
    const char* prefix;
    bool checked;
  } kPrefixes[] = {{"[x] ", true}, {"[X] ", true}, {"[] ", false}, {"[ ] ", false}, {"- ", false}};
  for (const auto& p : kPrefixes)
    if (text.startsWith(QLatin1String(p.prefix))) return Prefix{p.checked, int(qstrlen(p.prefix))};
  return std::nullopt;
}

NotesEditorModel::Change NotesEditorModel::edit(int i, const QString& text) {
  if (i < 0 || i >= int(_lines.size())) return {};
  NoteLine line = _lines[size_t(i)];
  Change change;
  // A prefix turns only a plain line into an item; on an item the typed text is kept as it is.
  if (!line.checked) {
    if (const auto prefix = checklistPrefix(text)) {
      line.checked = prefix->checked;
      line.text = text.mid(prefix->length);
      // The field must drop the prefix and put the cursor at the end of what remains.
      change.text = line.text;
      change.cursor = int(line.text.size());
    }
  }
  if (!change.text) {
    if (text == line.text) return {};
    line.text = text;
  }
  if (!_replace(i, std::move(line))) {
    // Too much for the file: the field shows the line as it was.
    Change refused;
    refused.text = _lines[size_t(i)].text;
    return refused;
  }
  change.changed = true;
  change.rowsChanged = _ensureTrailingEmpty();
  return change;
}

// A cursor below 0 counts as 0; one past the end keeps the whole text in the head and gives an
// empty tail.
NotesEditorModel::Change NotesEditorModel::split(int i, int cursor, bool shift) {
  if (i < 0 || i >= int(_lines.size())) return {};
  const NoteLine& line = _lines[size_t(i)];
  const int c = std::max(cursor, 0);
  const QString head = c > line.text.size() ? line.text : line.text.left(c);
  const QString tail = c > line.text.size() ? QString() : line.text.mid(c);
  // An item continues as an open item, even after a done one; a plain line or Shift gives a plain
  // line. Example: open item "buy milk" split at 4 leaves "buy " and a new open item "milk".
  NoteLine next{shift || !line.checked ? std::nullopt : std::optional<bool>(false), tail};
  const qint64 nextBytes = encodedBytes(next);
  // The new line's bytes go in as extra, so the split is refused whole when both lines would not
  // fit.
  if (!_replace(i, NoteLine{line.checked, head}, nextBytes)) return {};
  _lines.insert(_lines.begin() + i + 1, std::move(next));
  _ensureTrailingEmpty();
  Change change;
  change.changed = true;
  change.rowsChanged = true;
  change.inserted = i + 1;
  change.text = head;
  change.focus = i + 1;
  change.cursor = 0;
  return change;
}

// The joined line keeps the earlier line's state; the removed line's state is dropped. Example:
// "ab" and "cd" join into "ab" + "cd" = "abcd" with the cursor at 2, where they met.
std::optional<NotesEditorModel::Change> NotesEditorModel::backspace(int i, int cursor) {
  if (_lines.size() <= 1 || i <= 0 || i >= int(_lines.size()) || cursor != 0) return std::nullopt;
  const NoteLine& previous = _lines[size_t(i - 1)];
  const int join = int(previous.text.size());
  // A join only shrinks the file.
  const qint64 removedBytes = encodedBytes(_lines[size_t(i)]);
  (void)_replace(i - 1, NoteLine{previous.checked, previous.text + _lines[size_t(i)].text}, -removedBytes);
  _lines.erase(_lines.begin() + i);
  _ensureTrailingEmpty();
  Change change;
  change.changed = true;
  change.rowsChanged = true;
  change.removed = i;
  change.focus = i - 1;
  change.cursor = join;
  return change;
}

NotesEditorModel::Change NotesEditorModel::toggleChecked(int i) {
  // Plain lines have no state to flip and give an empty Change.
  if (i < 0 || i >= int(_lines.size()) || !_lines[size_t(i)].checked) return {};
  const NoteLine& line = _lines[size_t(i)];
  if (!_replace(i, NoteLine{!*line.checked, line.text})) return {};
  Change change;
  change.changed = true;
  change.rowsChanged = _ensureTrailingEmpty();
  return change;
}

NotesEditorModel::Change NotesEditorModel::resetToSingleEmpty() {
  _lines = {NoteLine{}};
  // The count is set directly to the one line's share, so encodedSize gives 2, the brackets alone.
  _bytes = kEmptyLineBytes;
  Change change;
  change.rowsChanged = true;
  change.focus = 0;
  change.cursor = 0;
  return change;
}

bool NotesEditorModel::append(const NoteLines& lines) {
  // The trailing empty line, left out of the file, goes after what is added.
  _lines.pop_back();
  _bytes -= kEmptyLineBytes;
  bool all = true;
  for (const NoteLine& line : lines) {
    const qint64 bytes = encodedBytes(line);
    // The limit is checked without the trailing line; a line that does not fit is skipped and
    // later, smaller lines may still be added.
    if (2 + _bytes + bytes > kMaxEncodedSize) {
      all = false;
      continue;
    }
    _lines.push_back(line);
    _bytes += bytes;
  }
  _ensureTrailingEmpty();
  return all;
}
