#include "screens/home/notes_sheet.h"

#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/diagnostics.h"
#include "kit/buttons.h"
#include "kit/form_controls.h"
#include "kit/qb_paint.h"
#include "screens/home/home_looks.h"
#include "screens/home/overlay_parts.h"
#include "screens/home/home_screen.h"

namespace {

const NotesSheetLook& lookOf(const QBTheme& t) { return qbLookOf<NotesSheetLook>(t); }

// The cell before a line: a check box for a checklist item, nothing for a plain line.
class CheckCell : public QBControl {
 public:
  explicit CheckCell(QWidget* parent) : QBControl(parent) {
    setFixedSize(lookOf(QBTheme::of(parent)).checkCell);
    _done.setOwner(this, [this] { refresh(); });
  }
  // A change of a shown item animates its tick, unless `animate` is false.
  void setState(std::optional<bool> checked, bool animate) {
    if (checked == _checked) return;
    const bool wasItem = _checked.has_value();
    _checked = checked;
    if (checked) {
      if (wasItem && animate) _done.animateTo(*checked ? 1 : 0, lookOf(drawTheme()).checkMs);
      else _done.jumpTo(*checked ? 1 : 0);
    }
    setCursor(checked ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setAccessibleName(checked ? QStringLiteral("Check box") : QString());
    refresh();
  }

 protected:
  bool interactive() const override { return _checked.has_value(); }
  void paintControl(QPainter& p, const QRectF& box) override {
    if (!_checked) return;
    const QBTheme& t = drawTheme();
    const OverlayStyle s = OverlayStyle::forTheme(t);
    const NotesSheetLook& look = lookOf(t);
    const qreal size = look.checkBox;
    const QRectF b(box.left() + (box.width() - size) / 2, box.top() + (box.height() - size) / 2, size, size);
    const qreal v = _done.value();
    p.fillPath(qbRoundedRect(b, look.checkRadius), qbScaleAlpha(t.accent, v));
    qbStrokeRoundedBox(p, b, look.checkRadius, s.checkOutlineWidth, qbLerpColor(t.borderStrong, t.accent, v));
    if (v > 0.01) qbPaintIcon(p, b, QString::fromLatin1(qbicon::check), look.checkIcon, qbScaleAlpha(t.onAccent, v));
  }

 private:
  std::optional<bool> _checked;
  QBAnimated<qreal> _done{0};
};

QLineEdit* makeLineField(QWidget* parent) {
  auto* e = qbCaretLineEdit(parent, 2);
  e->setFrame(false);
  e->setAttribute(Qt::WA_MacShowFocusRect, false);
  e->setAutoFillBackground(false);
  e->setTextMargins(0, 0, 0, 0);
  // The field's own limit of 32767 would cut a longer line at its first edit.
  e->setMaxLength(std::numeric_limits<int>::max());
  return e;
}

// Rows are 28 high with 2 above and below, the list 8 from the editor's top and bottom.
constexpr int kRowHeight = 32;
constexpr int kListPadding = 8;
// Rows kept beyond each edge of the view, so a short scroll shows rows that are ready.
constexpr int kSpareRows = 2;
// The line of a row whose line was taken out.
constexpr int kLeaving = -2;

}  // namespace

// A row shows one line; rows exist only for the lines in view (and the one with the keyboard),
// and are given other lines as the view scrolls.
struct NotesEditorView::Row {
  QWidget* box;
  CheckCell* check;
  QLineEdit* edit;
  int line = -1;  // the line shown, -1 while the row is spare
  // The look the field was last given: the theme and whether it was a done item.
  std::optional<QBThemeMode> styledLook;
  bool styledDone = false;
};

NotesEditorView::NotesEditorView(const NoteLines& initial, std::function<void(const NoteLines&)> onChanged,
                                 QWidget* parent)
    : QWidget(parent), _model(initial), _onChanged(std::move(onChanged)) {
  setAttribute(Qt::WA_NoSystemBackground);
  _rowsBox = new QWidget;
  _scroll = overlayScrollArea(_rowsBox, this);
  // Either growing shows more lines: the list's width and the view's height.
  _rowsBox->installEventFilter(this);
  _scroll->viewport()->installEventFilter(this);
  connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _placeRows(); });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(_scroll);
  _placeRows();
}

NotesEditorView::~NotesEditorView() { qDeleteAll(_rows); }

QList<QLineEdit*> NotesEditorView::lineEdits() const {
  QList<const Row*> shown;
  for (const Row* r : _rows)
    if (r->line >= 0) shown << r;
  std::sort(shown.begin(), shown.end(), [](const Row* a, const Row* b) { return a->line < b->line; });
  QList<QLineEdit*> edits;
  for (const Row* r : shown) edits << r->edit;
  return edits;
}

QLineEdit* NotesEditorView::lineEdit(int line) {
  if (line < 0 || line >= int(_model.lines().size())) return nullptr;
  _showLine(line);
  Row* r = _rowFor(line);
  return r ? r->edit : nullptr;
}

int NotesEditorView::_lineOf(QObject* edit) const {
  for (const Row* r : _rows)
    if (r->edit == edit || r->check == edit) return r->line;
  return -1;
}

NotesEditorView::Row* NotesEditorView::_rowFor(int line) const {
  for (Row* r : _rows)
    if (r->line == line) return r;
  return nullptr;
}

NotesEditorView::Row* NotesEditorView::_focusedRow() const {
  QWidget* focus = QApplication::focusWidget();
  for (Row* r : _rows)
    if (r->line >= 0 && r->edit == focus) return r;
  return nullptr;
}

void NotesEditorView::_styleRow(Row* r, bool animate) {
  const NoteLine& line = _model.lines()[size_t(r->line)];
  const QBTheme& t = QBTheme::of(this);
  r->check->setState(line.checked, animate);
  const bool done = line.checked.value_or(false);
  if (r->styledLook != t.mode || r->styledDone != done) {
    r->styledLook = t.mode;
    r->styledDone = done;
    QFont font = QBText::font(QBTextStyle::plain(t.textStyles.body.family, 14, 500, 1.35, t.ink), this);
    font.setStrikeOut(done);
    if (r->edit->font() != font) r->edit->setFont(font);
    qbStyleLineEdit(r->edit, t);
    if (done) {
      QPalette pal = r->edit->palette();
      pal.setColor(QPalette::Text, t.inkFaint);
      r->edit->setPalette(pal);
    }
  }
  if (r->edit->text() != line.text) r->edit->setText(line.text);
  const QString hint = r->line == 0 && line.isEmptyPlain()
                           ? QStringLiteral("Start typing \u2014 or \"[] \" for a checklist item")
                           : QString();
  if (r->edit->placeholderText() != hint) r->edit->setPlaceholderText(hint);
}

NotesEditorView::Row* NotesEditorView::_makeRow() {
  auto* row = new Row;
  row->box = new QWidget(_rowsBox);
  auto* h = new QHBoxLayout(row->box);
  h->setContentsMargins(12, 2, 12, 2);
  h->setSpacing(6);
  row->check = new CheckCell(row->box);
  row->edit = makeLineField(row->box);
  row->edit->setFixedHeight(lookOf(QBTheme::of(this)).lineHeight);
  h->addWidget(row->check);
  h->addWidget(row->edit, 1);
  row->edit->installEventFilter(this);
  connect(row->edit, &QLineEdit::textEdited, this, [this, row](const QString& text) {
    if (row->line >= 0) _apply(_model.edit(row->line, text), row->line);
  });
  row->check->setOnClick([this, row] {
    if (row->line >= 0) _apply(_model.toggleChecked(row->line), row->line);
  });
  _rows << row;
  return row;
}

void NotesEditorView::_placeRows() {
  const int lines = int(_model.lines().size());
  const int height = 2 * kListPadding + lines * kRowHeight;
  if (_rowsBox->minimumHeight() != height) {
    _rowsBox->setMinimumHeight(height);
    // The scroll area takes the new height (and its scroll bar's range) at once.
    _rowsBox->resize(_rowsBox->width(), std::max(height, _scroll->viewport()->height()));
  }
  const int top = _scroll->verticalScrollBar()->value();
  const int first = std::max(0, (top - kListPadding) / kRowHeight - kSpareRows);
  const int last = std::min(lines - 1, (top + _scroll->viewport()->height() - kListPadding) / kRowHeight + kSpareRows);
  // The row with the keyboard keeps its line wherever it is, so its caret and typing go on.
  Row* focused = _focusedRow();
  QList<Row*> spare;
  for (Row* r : _rows) {
    if (r->line == kLeaving || r == focused) continue;
    if (r->line < first || r->line > last) {
      r->line = -1;
      spare << r;
    }
  }
  for (int line = first; line <= last; ++line) {
    if (_rowFor(line)) continue;
    Row* r = spare.isEmpty() ? _makeRow() : spare.takeLast();
    r->line = line;
    _styleRow(r, false);  // a row given another line shows it as it is
  }
  const int width = _rowsBox->width();
  for (Row* r : _rows) {
    if (r->line < 0) continue;
    r->box->setGeometry(0, kListPadding + r->line * kRowHeight, width, kRowHeight);
    if (r->box->isHidden()) r->box->show();
  }
  for (Row* r : spare) r->box->hide();
}

void NotesEditorView::_showLine(int line) {
  _placeRows();
  _scroll->ensureVisible(0, kListPadding + line * kRowHeight + kRowHeight / 2, 0, kRowHeight / 2 + kListPadding);
  _placeRows();
}

void NotesEditorView::_apply(const NotesEditorModel::Change& change, int line) {
  // A line added or taken out in the middle moves the rows after it, fields and focus with them.
  // A row whose line went keeps its field until the keyboard has moved on, so that Qt does not
  // pass the focus along as Tab does.
  if (change.rowsChanged) {
    const int lines = int(_model.lines().size());
    for (Row* r : _rows) {
      if (r->line < 0) continue;
      if (change.removed && r->line == *change.removed) r->line = kLeaving;
      else if (change.removed && r->line > *change.removed) --r->line;
      if (change.inserted && r->line >= *change.inserted) ++r->line;
      if (r->line >= lines) r->line = kLeaving;
    }
  }
  if (change.focus) {
    _showLine(*change.focus);
    if (Row* r = _rowFor(*change.focus)) {
      _styleRow(r);
      if (isVisible()) r->edit->setFocus(Qt::OtherFocusReason);
      r->edit->setCursorPosition(change.cursor.value_or(0));
    }
  }
  for (Row* r : _rows)
    if (r->line == kLeaving) r->line = -1;
  _placeRows();
  for (Row* r : _rows)
    if (r->line >= 0) _styleRow(r);
  if (change.text && !change.focus) {
    if (Row* r = _rowFor(line)) {
      if (r->edit->text() != *change.text) r->edit->setText(*change.text);
      if (change.cursor) r->edit->setCursorPosition(*change.cursor);
    }
  }
  if (change.changed) {
    _edited = true;
    if (_onChanged) _onChanged(_model.visibleLines());
  }
}

bool NotesEditorView::event(QEvent* event) {
  // The rows in view take the new look now (their fields have just taken its plain colours);
  // spare rows take it when they are given a line.
  if (event->type() == QBTheme::changeEventType()) {
    for (Row* r : _rows)
      if (r->line >= 0) _styleRow(r, false);
  }
  return QWidget::event(event);
}

bool NotesEditorView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _rowsBox || watched == _scroll->viewport()) {
    if (event->type() == QEvent::Resize) _placeRows();
    return false;
  }
  if (event->type() != QEvent::KeyPress) return false;
  const int i = _lineOf(watched);
  if (i < 0) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  auto* edit = static_cast<QLineEdit*>(watched);
  const int cursor = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
  if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
    _apply(_model.split(i, cursor, key->modifiers() & Qt::ShiftModifier), i);
    return true;
  }
  if (key->key() == Qt::Key_Backspace) {
    if (auto joined = _model.backspace(i, cursor)) {
      _apply(*joined, i - 1);
      return true;
    }
  }
  return false;
}

void NotesEditorView::takeLoadedLines(const NoteLines& lines) {
  const NoteLines typed = _edited ? _model.visibleLines() : NoteLines{};
  _model = NotesEditorModel(lines);
  // What was typed goes after the file's lines, as far as the file's bound lets it.
  if (!typed.empty() && !_model.append(typed)) qbLog(QStringLiteral("[notes] lines typed before the notes were read did not fit in the notes file"));
  for (Row* r : _rows)
    if (r->line >= int(_model.lines().size())) r->line = -1;
  _placeRows();
  for (Row* r : _rows)
    if (r->line >= 0) _styleRow(r);
  if (_edited && _onChanged) _onChanged(_model.visibleLines());
}

void NotesEditorView::clear() {
  if (_model.visibleLines().empty()) return;
  _apply(_model.resetToSingleEmpty(), 0);
}

void NotesEditorView::focusEditor() {
  if (isAncestorOf(QApplication::focusWidget())) return;
  if (QLineEdit* first = lineEdit(0)) first->setFocus(Qt::OtherFocusReason);
}

void NotesEditorView::paintEvent(QPaintEvent*) {
  const QBTheme& t = QBTheme::of(this);
  const OverlayStyle s = OverlayStyle::forTheme(t);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal r = lookOf(t).editorRadius;
  p.fillPath(qbRoundedRect(QRectF(rect()), r), t.surface);
  qbStrokeRoundedBox(p, QRectF(rect()), r, s.editorOutlineWidth, t.border);
}

// ---- the sheet's panel

class NotesSheet::Panel : public QWidget {
 public:
  Panel(NotesSheet* sheet) : QWidget(sheet), _sheet(sheet) { setAttribute(Qt::WA_OpaquePaintEvent, false); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const QBTheme& t = QBTheme::of(this);
    const OverlayStyle s = OverlayStyle::forTheme(t);
    const NotesSheetLook& look = lookOf(t);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Square bottom corners: the shape reaches below the panel, where it is clipped.
    const qreal half = s.sheetOutlineWidth / 2;
    QPainterPath shape =
        qbRoundedRect(QRectF(rect()).adjusted(half, half, -half, look.sheetRadius), look.sheetRadius);
    p.setClipRect(rect());
    const QPixmap& behind = _sheet->_behindBlurred;
    if (s.sheetBlur > 0 && !behind.isNull()) {
      p.save();
      p.setClipPath(shape, Qt::IntersectClip);
      const qreal dpr = behind.devicePixelRatio();
      const QRectF g = QRectF(geometry());
      p.drawPixmap(QRectF(rect()), behind, QRectF(g.topLeft() * dpr, g.size() * dpr));
      p.restore();
    }
    p.fillPath(shape, s.sheetFill);
    p.strokePath(shape, QPen(s.sheetOutline, s.sheetOutlineWidth));
    // The tab strip: "Notes" and the arrow that turns while the sheet is open.
    const QBTextStyle tab =
        t.textStyles.caption.withSize(look.tabTextSize).withWeight(look.tabTextWeight).withColor(t.ink);
    const qreal textW = QBText::width(tab, QStringLiteral("Notes"), this);
    const qreal arrow = look.tabArrow;
    const qreal x = (width() - textW - look.tabGap - arrow) / 2;
    QBText::draw(p, QRectF(x, 0, textW + 1, kNotesTabHeight), tab, QStringLiteral("Notes"));
    p.save();
    p.translate(x + textW + look.tabGap + arrow / 2, kNotesTabHeight / 2);
    p.rotate(180 * _sheet->_slide.value());
    qbPaintIcon(p, QRectF(-arrow / 2, -arrow / 2, arrow, arrow), QString::fromLatin1(qbicon::arrowUp), arrow, t.inkSoft);
    p.restore();
  }
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    e->accept();
    if (e->button() == Qt::LeftButton && e->position().y() < kNotesTabHeight && _sheet->onToggle) _sheet->onToggle();
  }

 private:
  NotesSheet* _sheet;
};

// ---- NotesSheet

NotesSheet::NotesSheet(QWidget* screen, QString file) : QWidget(screen), _screen(screen), _file(std::move(file)) {
  setObjectName(QStringLiteral("notesSheet"));
  // The dim layer lets the screen show through (the timer keeps ticking under it).
  setAttribute(Qt::WA_NoSystemBackground);
  _writeTimer.setSingleShot(true);
  _writeTimer.setInterval(600);
  connect(&_writeTimer, &QTimer::timeout, this, [this] { writeNow(); });
  _slide.setOwner(this, [this] { _place(); });
  _dim.setOwner(this, [this] { update(); });

  _panel = new Panel(this);
  auto* body = overlayColumnLayout(_panel, 0, QMargins(20, int(kNotesTabHeight) + 12, 20, 16));
  body->addWidget(overlayHeading(QStringLiteral("NOTES"), QStringLiteral("Quick scratchpad")));
  body->addSpacing(6);
  body->addWidget(new QBTextView(
      QStringLiteral("Type freely. \"[] \" or \"- \" starts a checkbox; Shift+Enter exits checkbox mode."),
      overlay_role::caption, QBTextOptions::paragraph()));
  body->addSpacing(14);
  _editor = new NotesEditorView(_notes, [this](const NoteLines& lines) { _updateNotes(lines); });
  body->addWidget(_editor, 1);
  body->addSpacing(12);
  body->addWidget(overlayRule());
  body->addSpacing(12);
  auto* doneButton = qbButton(qbbuttons::primary, QStringLiteral("Done"), [this] {
    if (onClose) onClose();
  });
  _count = new QBTextView({}, overlay_role::caption);
  _clearAll = qbButton(qbbuttons::ghost, QStringLiteral("Clear all"), [this] {
    _editor->clear();
    _updateNotes({});
  });
  body->addWidget(overlayRow({doneButton, nullptr, _count, _clearAll}, 12));
  _refreshFooter();

  screen->installEventFilter(this);
  QWidget::setVisible(false);
}

NotesSheet::~NotesSheet() {
  if (_dirty) writeNow();
  if (!_cover.isEmpty()) qbSetWindowCover(window(), {}, nullptr);
}

QWidget* NotesSheet::panel() const { return _panel; }

void NotesSheet::load() {
  const auto lines = notes_file::read(_file);
  if (!lines) return;
  _notes = *lines;
  _editor->takeLoadedLines(_notes);
  _refreshFooter();
}

void NotesSheet::_updateNotes(const NoteLines& lines) {
  _notes = lines;
  _dirty = true;
  _refreshFooter();
  _writeTimer.start();
}

void NotesSheet::writeNow() {
  _writeTimer.stop();
  // A failed write is logged, told and held to save again by the saver.
  if (notes_file::write(_file, _notes)) _dirty = false;
}

void NotesSheet::closedForGood() {
  if (_writeTimer.isActive() || _dirty) writeNow();
}

QString NotesSheet::footerText() const { return notesFooterText(_notes); }

void NotesSheet::_refreshFooter() {
  _count->setText(notesFooterText(_notes));
  _clearAll->setVisible(notesCanClear(_notes));
}

void NotesSheet::setVisible(bool visible) {
  if (visible) {
    if (_open && isVisible()) return;
    _open = true;
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    _capture();
    _place();
    QWidget::setVisible(true);
    _syncCover();
    raise();
    const NotesSheetLook& look = lookOf(QBTheme::of(this));
    _slide.animateTo(1, look.slideMs);
    _dim.animateTo(1, look.dimMs);
    _editor->focusEditor();
    return;
  }
  if (!_open) {
    if (!_slide.isRunning()) QWidget::setVisible(false);
    _syncCover();
    return;
  }
  _open = false;
  _releaseFocus();
  // Sliding out it takes no presses: what lies beneath works at once.
  setAttribute(Qt::WA_TransparentForMouseEvents, true);
  const NotesSheetLook& look = lookOf(QBTheme::of(this));
  _dim.animateTo(0, look.dimMs);
  _slide.animateTo(0, look.slideMs, qbKitCurve(), [this] {
    if (!_open) QWidget::setVisible(false);
    _syncCover();
  });
}

void NotesSheet::_releaseFocus() {
  QWidget* focus = QApplication::focusWidget();
  if (focus && isAncestorOf(focus) && _screen) _screen->setFocus(Qt::OtherFocusReason);
}

void NotesSheet::_capture() {
  // The home screen without its overlays (and without the sheet): one may still show, or fade
  // out, as the sheet opens.
  auto* home = qobject_cast<HomeScreen*>(_screen.data());
  if (!home) return;
  const QImage image = home->grabUnderOverlays().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // Blurred at a quarter of the size: the same look for a sixteenth of the work.
  const OverlayStyle s = OverlayStyle::forTheme(QBTheme::of(_screen));
  if (s.sheetBlur > 0) {
    QImage small = image.scaled(image.size() / 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    small.setDevicePixelRatio(1);
    qbBlurImage(small, s.sheetBlur * image.devicePixelRatio() / 4);
    _behindBlurred = QPixmap::fromImage(small.scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    _behindBlurred.setDevicePixelRatio(image.devicePixelRatio());
  } else {
    _behindBlurred = QPixmap();
  }
}

void NotesSheet::_place() {
  if (!_screen) return;
  setGeometry(_screen->rect());
  _panel->setGeometry(notesSheetRect(size(), _slide.value()).toRect());
  _panel->update();
  _syncCover();
}

// What the open panel hides below its rounded corners neither repaints nor animates.
void NotesSheet::_syncCover() {
  // The panel paints over the picture taken at opening, or with an opaque fill.
  const OverlayStyle s = OverlayStyle::forTheme(QBTheme::of(this));
  const bool opaque = s.sheetBlur > 0 ? !_behindBlurred.isNull() : s.sheetFill.alpha() == 255;
  // Less its rounded corners and its top edge, through which what lies beneath shows a little.
  const QRect panel = _panel->geometry().adjusted(0, 2, 0, 0) & rect();
  const int r = int(std::ceil(lookOf(QBTheme::of(this)).sheetRadius));
  QRegion below(panel);
  below -= QRect(panel.left(), panel.top(), r, r);
  below -= QRect(panel.right() - r + 1, panel.top(), r, r);
  const QRegion cover = isVisible() && opaque ? below.translated(mapTo(window(), QPoint())) : QRegion();
  if (cover == _cover) return;
  _cover = cover;
  qbSetWindowCover(window(), cover, this);
}

bool NotesSheet::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _screen && event->type() == QEvent::Resize) {
    _place();
    if (_open) _capture();
    update();
  }
  // The screen hears of a new look after everything on it: what lies behind is taken again
  // (or dropped, in a look without blur), and the cover follows the panel's new fill.
  if (watched == _screen && event->type() == QBTheme::changeEventType()) {
    if (isVisible()) _capture();
    else _behindBlurred = QPixmap();
    _syncCover();
    _panel->update();
  }
  return QWidget::eventFilter(watched, event);
}

void NotesSheet::paintEvent(QPaintEvent* e) {
  const OverlayStyle s = OverlayStyle::forTheme(QBTheme::of(this));
  const qreal dim = s.notesDimOpacity * _dim.value();
  if (dim <= 0) return;
  QPainter(this).fillRect(e->rect(), qbScaleAlpha(s.notesDim, dim));
}

void NotesSheet::mousePressEvent(QMouseEvent* e) { e->accept(); }

void NotesSheet::mouseReleaseEvent(QMouseEvent* e) {
  e->accept();
  if (e->button() == Qt::LeftButton && _open && onToggle) onToggle();
}
