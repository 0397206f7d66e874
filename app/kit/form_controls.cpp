/*
 * Implements the input controls of the settings screens, which keep no values of their own. Text
 * lives in a caller's QBTextController: bindEdit copies it into a QLineEdit and writes user edits
 * back, and each control reports taps and clicks through callbacks without changing its own state.
 * Focus reaches a QBFocusNode through event filters on the edit, and the node's focusChanged
 * drives a QBAnimated focus value that qbPaintFieldBox uses to blend the ring and outline. Each
 * animated value calls refresh through setOwner, so each frame repaints its control.
 */
#include "kit/form_controls.h"

#include <QApplication>
#include <QEvent>
#include <QProxyStyle>
#include <QTimer>
#include <QIntValidator>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>

#include "kit/qb_text.h"

namespace {

QFont fieldFont(const QBTheme& t, qreal size, int weight, QWidget* w) {
  return QBText::font(QBTextStyle::plain(t.textStyles.body.family, size, weight, 1.0, t.ink), w);
}

}  // namespace

// The base is made transparent so the field box painted by the owning control shows through the
// edit. This is applied when an edit is made, on every show of a field, and on each theme-change
// event.
void qbStyleLineEdit(QLineEdit* e, const QBTheme& t) {
  QPalette pal = e->palette();
  pal.setColor(QPalette::Base, Qt::transparent);
  pal.setColor(QPalette::Text, t.ink);
  pal.setColor(QPalette::PlaceholderText, t.inkFaint);
  pal.setColor(QPalette::Highlight, t.accentSoft);
  pal.setColor(QPalette::HighlightedText, t.ink);
  e->setPalette(pal);
}

namespace {

// Qt draws no caret of its own here; KitLineEdit draws the look's caret.
class CaretlessStyle : public QProxyStyle {
 public:
  // Reporting a zero cursor width hides Qt's own caret, so only the bar drawn in
  // KitLineEdit::paintEvent shows.
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    if (metric == PM_TextCursorWidth) return 0;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
};

// A line edit with an 18 px caret in the look's `accentStrong`, blinking at the system rate.
// A change of look gives it the new look's colours (its owner may tint it after that).
class KitLineEdit : public QLineEdit {
 public:
  explicit KitLineEdit(QWidget* parent, qreal caretWidth = 1.5) : QLineEdit(parent), _caretWidth(caretWidth) {
    // Created on the first construction and never deleted, so every KitLineEdit can point at the
    // same style.
    static CaretlessStyle* style = new CaretlessStyle;  // shared by every kit field, lives for the process
    setStyle(style);
    // Each timeout flips the caret, so a full on/off cycle takes the system flash time. For
    // example, 1000 ms gives 500 ms toggles. The interval never drops below 100 ms.
    _blink.setInterval(std::max(100, QApplication::cursorFlashTime() / 2));
    connect(&_blink, &QTimer::timeout, this, [this] {
      _caretOn = !_caretOn;
      update();
    });
    // A caret move or a text change shows the caret again and restarts the blink, so the caret
    // never sits hidden while the user types.
    connect(this, &QLineEdit::cursorPositionChanged, this, [this] { _wake(); });
    connect(this, &QLineEdit::textChanged, this, [this] { _wake(); });
  }

 protected:
  // Recolours on a theme change, then lets QLineEdit handle the event as usual.
  bool event(QEvent* e) override {
    if (e->type() == QBTheme::changeEventType()) qbStyleLineEdit(this, QBTheme::of(this));
    return QLineEdit::event(e);
  }
  void focusInEvent(QFocusEvent* e) override {
    QLineEdit::focusInEvent(e);
    _wake();
  }
  // The paint step already skips the caret without focus; update() repaints so a visible bar is
  // erased.
  void focusOutEvent(QFocusEvent* e) override {
    QLineEdit::focusOutEvent(e);
    _blink.stop();
    update();
  }
  void paintEvent(QPaintEvent* e) override {
    QLineEdit::paintEvent(e);
    // No caret is drawn while the edit is unfocused, in the off phase, while text is selected, or
    // while it is read-only.
    if (!hasFocus() || !_caretOn || hasSelectedText() || isReadOnly()) return;
    QPainter p(this);
    // Qt's cursor rectangle begins 5 px before the caret's place.
    const QRect r = cursorRect();
    // The bar is at most 18 px tall and centred vertically. In a 40 px edit it spans y 11 to 29.
    const qreal h = std::min<qreal>(18, height());
    p.fillRect(QRectF(r.left() + 5, (height() - h) / 2, _caretWidth, h), QBTheme::of(this).accentStrong);
  }

 private:
  // Shows the caret and (re)starts the timer, but only while focused and when the system blinks at
  // all (a flash time of 0 means a steady caret).
  void _wake() {
    _caretOn = true;
    if (hasFocus() && QApplication::cursorFlashTime() > 0) _blink.start();
    update();
  }
  QTimer _blink;
  bool _caretOn = true;
  qreal _caretWidth;
};

// A frameless, transparent line edit in the look's colours.
QLineEdit* makeEdit(QWidget* parent, const QBTheme& t, qreal size, int weight) {
  auto* e = new KitLineEdit(parent);
  e->setFrame(false);
  e->setAttribute(Qt::WA_MacShowFocusRect, false);
  qbStyleLineEdit(e, t);
  // With autofill off, the transparent base is not filled, so the painted field box stays visible.
  e->setAutoFillBackground(false);
  e->setFont(fieldFont(t, size, weight, parent));
  e->setTextMargins(0, 0, 0, 0);
  e->setContextMenuPolicy(Qt::DefaultContextMenu);
  return e;
}

}  // namespace

// Unlike makeEdit, this sets no frame, palette or font; the theme colours arrive only with the
// next theme-change event, so callers style it themselves.
QLineEdit* qbCaretLineEdit(QWidget* parent, qreal caretWidth) { return new KitLineEdit(parent, caretWidth); }

namespace {

// Keeps a line edit and a controller in step without echoing.
void bindEdit(QLineEdit* edit, QBTextController* controller, QObject* context) {
  // Without a controller, the edit keeps its own text and nothing is bound.
  if (!controller) return;
  edit->setText(controller->text());
  edit->setCursorPosition(controller->cursorPosition());
  // Both connections use `context`, so they end when that object is destroyed. setText runs only
  // on a real difference, which keeps the user's undo history and selection when the controller
  // merely echoes an edit. The cursor is always re-placed from the controller.
  QObject::connect(controller, &QBTextController::changed, context, [edit, controller] {
    if (edit->text() != controller->text()) edit->setText(controller->text());
    edit->setCursorPosition(controller->cursorPosition());
  });
  // textEdited fires only for user edits, not for setText, so pushing controller text into the
  // edit does not loop back into setValue.
  QObject::connect(edit, &QLineEdit::textEdited, context, [edit, controller](const QString& text) {
    controller->setValue(text, edit->cursorPosition());
  });
}

}  // namespace

// The cursor is clamped to 0..text length; setValue("abc", 9) stores cursor 3. An identical value
// emits nothing, which stops echo loops between bound fields.
void QBTextController::setValue(const QString& text, int cursor) {
  const int c = std::clamp(cursor, 0, static_cast<int>(text.size()));
  if (text == _text && c == _cursor) return;
  _text = text;
  _cursor = c;
  Q_EMIT changed();
}

// Only moves Qt focus to the attached widget. The node's own flag changes when the resulting focus
// event reaches a filter that calls setHasFocus. Nothing happens without a live target.
void QBFocusNode::requestFocus() {
  if (_target) _target->setFocus(Qt::OtherFocusReason);
}

void QBFocusNode::unfocus() {
  if (_target) _target->clearFocus();
}

// Emits only on a real change, so repeated focus events from a filter do not re-trigger
// animations.
void QBFocusNode::setHasFocus(bool on) {
  if (_focus == on) return;
  _focus = on;
  Q_EMIT focusChanged(on);
}

// A focus of 0..1 blends the outline from border to accentStrong. Non-Quorbi looks add a soft
// accent ring scaled by focus; the Quorbi look instead draws an inner shadow band over the surface
// fill.
void qbPaintFieldBox(QPainter& p, const QRectF& box, const QBTheme& t, qreal focus) {
  const qreal radius = 14;
  const QPainterPath shape = qbRoundedRect(box, radius);
  if (!t.isQuorbi() && focus > 0)
    qbPaintShadow(p, box, radius, {t.accentSoft, {0, 0}, 0, 3}, focus);
  p.fillPath(shape, t.surface);
  if (t.isQuorbi()) {
    // Inner shadow offset (1, 1): the band the shifted shape leaves uncovered at top and left.
    QPainterPath band = shape.subtracted(qbRoundedRect(box.translated(1, 1), radius));
    p.fillPath(band, t.controls.fieldInset);
  }
  qbStrokeRoundedBox(p, box, radius, t.outline(), qbLerpColor(t.border, t.accentStrong, focus));
}

// ---- QuorbiTextField

QuorbiTextField::QuorbiTextField(QBTextController* controller, Params params, QWidget* parent)
    : QBControl(parent), _controller(controller), _params(std::move(params)) {
  setFixedHeight(40);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  const QBTheme& t = QBTheme::of(parent);
  // Font 14 px at weight 500.
  _edit = makeEdit(this, t, 14, 500);
  _edit->setPlaceholderText(_params.hint);
  _edit->setAlignment(_params.textAlign | Qt::AlignVCenter);
  if (_params.numeric) _edit->setInputMethodHints(Qt::ImhDigitsOnly);
  // The field filters its edit's events so FocusIn and FocusOut reach the current focus node.
  _edit->installEventFilter(this);
  bindEdit(_edit, controller, this);
  connect(_edit, &QLineEdit::returnPressed, this, [this] {
    if (_params.onSubmitted) _params.onSubmitted(_edit->text());
  });
  _focus.setOwner(this, [this] { refresh(); });
  // Must follow the creation of _edit, because _listen attaches the edit to the node. A null
  // params.focusNode makes the field create and own a node.
  setFocusNode(_params.focusNode);
}

// Cuts the link from a possibly shared node to this field before the field's members go.
QuorbiTextField::~QuorbiTextField() { _unlisten(); }

// Attaching the edit makes requestFocus on a shared node focus this field. The connection is
// stored so _unlisten can cut exactly this one.
void QuorbiTextField::_listen(QBFocusNode* node) {
  _node = node;
  _node->attach(_edit);
  _nodeConnection = connect(node, &QBFocusNode::focusChanged, this, [this](bool on) {
    // Repeated reports of the same state are ignored. A change animates the ring over 120 ms.
    if (_focused == on) return;
    _focused = on;
    _focus.animateTo(on ? 1 : 0, 120);
    refresh();
  });
}

void QuorbiTextField::_unlisten() {
  if (_nodeConnection) disconnect(_nodeConnection);
  _nodeConnection = {};
  _node = nullptr;
}

// Passing the same external node again is a no-op. Passing null gives the field a fresh node of
// its own; passing an external node releases any node the field made.
void QuorbiTextField::setFocusNode(QBFocusNode* node) {
  if (_node && node == _node && !_owned) return;
  _unlisten();
  _owned.reset();  // released only when the field made it
  if (!node) {
    _owned = std::make_unique<QBFocusNode>();
    node = _owned.get();
  }
  _listen(node);
  _focused = node->hasFocus();
  // jumpTo skips the animation, so a swapped node shows its current state at once.
  _focus.jumpTo(_focused ? 1 : 0);
}

// Returns false so the edit still handles its own focus events.
bool QuorbiTextField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _edit && _node) {
    if (event->type() == QEvent::FocusIn) _node->setHasFocus(true);
    else if (event->type() == QEvent::FocusOut) _node->setHasFocus(false);
  }
  return false;
}

void QuorbiTextField::resizeEvent(QResizeEvent*) {
  // Left or right text gets 14 px padding each side, while centred text uses the full width. For
  // example, a 200 px field gives the edit x 14, width 172.
  const int pad = (_params.textAlign & Qt::AlignHCenter) ? 0 : 14;
  _edit->setGeometry(pad, 0, width() - 2 * pad, height());
}

// Restyles with the theme in effect where the field is drawn, which can differ from the parent
// theme read in the constructor.
void QuorbiTextField::showEvent(QShowEvent*) { qbStyleLineEdit(_edit, drawTheme()); }

void QuorbiTextField::paintControl(QPainter& p, const QRectF& box) {
  qbPaintFieldBox(p, box, drawTheme(), _focus.value());
}

// ---- StepperHoverArrow

StepperHoverArrow::StepperHoverArrow(QString icon, std::function<void()> onTap, QWidget* parent)
    : QBControl(parent), _icon(std::move(icon)) {
  setOnClick(std::move(onTap));
  _hover.setOwner(this, [this] { refresh(); });
}

void StepperHoverArrow::onStateChanged() {
  // The hover value fades over 120 ms; paintControl uses it to scale the sunken fill and to blend
  // the icon from inkFaint to ink.
  _hover.setTarget(hovered() ? 1 : 0, 120);
  refresh();
}

void StepperHoverArrow::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  const qreal h = _hover.value();
  if (h > 0) p.fillRect(box, qbScaleAlpha(t.surfaceSunken, h));
  qbPaintIcon(p, box, _icon, 14, qbLerpColor(t.inkFaint, t.ink, h));
}

// ---- NumberRow

NumberRow::NumberRow(QString label, std::optional<QString> sublabel, QBTextController* controller, QString unit,
                     qint64 minimum, QWidget* parent)
    : QBControl(parent), _label(std::move(label)), _sublabel(std::move(sublabel)), _controller(controller),
      _unit(std::move(unit)), _minimum(minimum) {
  setFixedHeight(40);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  const QBTheme& t = QBTheme::of(parent);
  // The number sits centred in a 14 px, weight 600 edit.
  _edit = makeEdit(this, t, 14, 600);
  _edit->setAlignment(Qt::AlignCenter);
  _edit->setInputMethodHints(Qt::ImhDigitsOnly);
  bindEdit(_edit, controller, this);
  _up = new StepperHoverArrow(QString::fromLatin1(qbicon::arrowUp), [this] { step(1); }, this);
  _down = new StepperHoverArrow(QString::fromLatin1(qbicon::arrowDown), [this] { step(-1); }, this);
  // A child of the row, so its lifetime ends with the row; the row has no way to share it.
  _node = new QBFocusNode(this);
  _node->attach(_edit);
  connect(_node, &QBFocusNode::focusChanged, this, [this](bool on) {
    _focused = on;
    _focus.animateTo(on ? 1 : 0, 120);
    refresh();
  });
  // The node learns focus from the field's own focus events.
  struct Relay : QObject {
    QBFocusNode* node;
    explicit Relay(QBFocusNode* n) : QObject(n), node(n) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::FocusIn) node->setHasFocus(true);
      else if (e->type() == QEvent::FocusOut) node->setHasFocus(false);
      return false;
    }
  };
  // The relay is parented to the node and is deleted with it.
  _edit->installEventFilter(new Relay(_node));
  _focus.setOwner(this, [this] { refresh(); });
}

// Cuts the node's signals to this row before the base destructors delete the children, so focus
// changes raised during that teardown do not reach the row's lambda.
NumberRow::~NumberRow() { _node->disconnect(this); }

// Accepts a signed decimal or signed 0x hex integer after trimming; anything else, including a
// value too large for qint64, counts as `minimum`. Examples: ("42", 1) gives "43"; (" -0x10 ", 1,
// min -100) gives "-15"; ("abc", 1, min 1) gives "2". The result is always decimal and never below
// `minimum`.
QString NumberRow::stepped(const QString& text, int d, qint64 minimum) {
  static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
  static const QRegularExpression hex(QStringLiteral("^([+-]?)0[xX]([0-9a-fA-F]+)$"));
  const QString s = text.trimmed();
  bool ok = false;
  qint64 n = 0;
  if (decimal.match(s).hasMatch()) {
    n = s.toLongLong(&ok);
  } else if (const auto m = hex.match(s); m.hasMatch()) {
    n = m.captured(2).toLongLong(&ok, 16);
    if (m.captured(1) == QStringLiteral("-")) n = -n;
  }
  if (!ok) n = minimum;
  qint64 next = 0;
  // On overflow, an upward step saturates at the qint64 maximum and a downward step falls to
  // `minimum`.
  if (__builtin_add_overflow(n, static_cast<qint64>(d), &next)) next = d > 0 ? std::numeric_limits<qint64>::max() : minimum;
  return QString::number(std::max(minimum, next));
}

void NumberRow::step(int d) {
  // A null or already destroyed controller makes the arrows do nothing.
  if (!_controller) return;
  const QString next = stepped(_controller->text(), d, _minimum);
  // The caret goes to the end of the new number.
  _controller->setValue(next, static_cast<int>(next.size()));
}

QSize NumberRow::sizeHint() const { return {420, 40}; }

// The box holds the 56 px edit, a 22 px arrow column and one outline, and ends 74 px (unit column)
// plus a 12 px gap from the right. For example, width 420 with outline 1 gives a box from x 255 to
// 334.
QRectF NumberRow::_stepperBox() const {
  const qreal boxW = 56 + 22 + drawTheme().outline();
  const qreal right = width() - 74 - 12;
  return QRectF(right - boxW, 0, boxW, 40);
}

void NumberRow::showEvent(QShowEvent*) { qbStyleLineEdit(_edit, drawTheme()); }

// The arrows split the column beside the edit into two halves inset by the outline. With outline
// 1: half 19.5, so up at y 1 and down at y 20.5, each 18.5 tall and 21 wide.
void NumberRow::resizeEvent(QResizeEvent*) {
  const QRectF b = _stepperBox();
  const qreal ow = drawTheme().outline();
  _edit->setGeometry(QRectF(b.left(), b.top(), 56, 40).toRect());
  const qreal colX = b.left() + 56 + ow;
  const qreal colW = b.right() - colX;
  const qreal half = (40 - ow) / 2;
  _up->setGeometry(QRectF(colX, ow, colW - ow, half - ow).toAlignedRect());
  _down->setGeometry(QRectF(colX, half + ow, colW - ow, half - ow).toAlignedRect());
}

void NumberRow::paintControl(QPainter& p, const QRectF& area) {
  const QBTheme& t = drawTheme();
  const QRectF sb = _stepperBox().translated(area.topLeft());
  const qreal ow = t.outline();
  // Label column.
  const QBTextStyle label = QBTextStyle::plain(t.textStyles.body.family, 13.5, 500, 1.2, t.inkSoft);
  // The label column ends 14 px before the stepper box. The label and the optional caption, 2 px
  // below it, are centred as one block.
  const qreal colW = std::max<qreal>(0, sb.left() - 14 - area.left());
  const qreal labelH = QBText::lineHeight(label);
  const qreal subH = _sublabel ? 2 + QBText::lineHeight(t.textStyles.caption) : 0;
  const qreal top = area.top() + (area.height() - labelH - subH) / 2;
  QBText::draw(p, QRectF(area.left(), top, colW, labelH), label, _label);
  if (_sublabel)
    QBText::draw(p, QRectF(area.left(), top + labelH + 2, colW, QBText::lineHeight(t.textStyles.caption)),
                 t.textStyles.caption, *_sublabel);
  // Stepper box.
  const qreal f = _focus.value();
  qbPaintFieldBox(p, sb, t, f);
  const QColor line = t.border;
  // Divider lines: a vertical line between the edit and the arrows, and a horizontal midline
  // across the arrow column only.
  p.fillRect(QRectF(sb.left() + 56, sb.top(), ow, sb.height()), line);
  p.fillRect(QRectF(sb.left() + 56, sb.center().y() - ow / 2, sb.right() - sb.left() - 56, ow), line);
  // Unit.
  const QBTextStyle unit = QBTextStyle::plain(t.textStyles.body.family, 13, 500, 1.0, t.inkFaint);
  // The unit occupies the 74 px column that _stepperBox keeps free at the right.
  QBText::draw(p, QRectF(sb.right() + 12, area.top(), 74, area.height()), unit, _unit);
}

// ---- QBToggle

QBToggle::QBToggle(bool value, std::function<void(bool)> onChanged, ColorOf color, QWidget* parent, Look look)
    : QBControl(parent), _value(value), _onChanged(std::move(onChanged)), _color(std::move(color)), _lookOf(look),
      _position(value ? 1 : 0) {
  // Sized from the switch look in effect at construction.
  setFixedSize(sizeHint());
  setOnClick([this] {
    // Reports the flipped value only. The switch moves when the caller calls setValue.
    if (_onChanged) _onChanged(!_value);
  });
  _position.setOwner(this, [this] { refresh(); });
}

void QBToggle::setValue(bool value) {
  if (value == _value) return;
  _value = value;
  const QBSwitchLook& look = _look();
  // The look decides the slide time and whether it eases out or uses the kit curve.
  _position.animateTo(value ? 1 : 0, look.slideMs, look.easeOut ? qbEaseOutCurve() : qbKitCurve());
  refresh();
}

QColor QBToggle::trackColor(const QBSwitchLook& look, bool value, std::optional<QColor> color) {
  return value ? color.value_or(look.trackOn) : look.trackOff;
}

// The knob travels the width minus its size and both insets. For example, width 40, knob 20 and
// inset 2 give travel 16, so position 0.5 puts the knob at x 10.
QRectF QBToggle::knobRect(const QBSwitchLook& look, qreal position) {
  const qreal travel = look.size.width() - look.knobSize - 2 * look.knobInset;
  return QRectF(look.knobInset + travel * position, look.knobInset, look.knobSize, look.knobSize);
}

void QBToggle::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  const QBSwitchLook& look = _look();
  const qreal pos = _position.value();
  const std::optional<QColor> on = _color ? _color(t) : std::nullopt;
  // The track colour is blended by knob position, so it changes along with the slide.
  const QColor track = qbLerpColor(trackColor(look, false, on), trackColor(look, true, on), pos);
  const qreal radius = box.height() / 2;
  // The rim is a larger pill drawn behind the track.
  if (look.rim > 0)
    p.fillPath(qbRoundedRect(box.adjusted(-look.rim, -look.rim, look.rim, look.rim), radius + look.rim), look.rimColor);
  p.fillPath(qbRoundedRect(box, radius), track);
  const QRectF knob = knobRect(look, pos).translated(box.topLeft());
  qbPaintShadow(p, knob, look.knobSize / 2, look.knobShadow);
  p.fillPath(qbRoundedRect(knob, look.knobSize / 2), look.knob);
}

// ---- SlidingTab

SlidingTab::SlidingTab(QString label, QString icon, bool selected, std::function<void()> onTap, QWidget* parent)
    : QBControl(parent), _label(std::move(label)), _icon(std::move(icon)), _selected(selected), _sel(selected ? 1 : 0) {
  setOnClick(std::move(onTap));
  _sel.setOwner(this, [this] { refresh(); });
  _hov.setOwner(this, [this] { refresh(); });
}

QColor SlidingTab::contentColor(const QBTheme& t, bool selected, bool hovered) {
  if (selected) return t.isQuorbi() ? t.onAccent : t.ink;
  return hovered ? t.ink : t.inkSoft;
}

void SlidingTab::setSelected(bool selected) {
  if (_selected == selected) return;
  _selected = selected;
  onStateChanged();
}

void SlidingTab::onStateChanged() {
  _sel.setTarget(_selected ? 1 : 0, 120);
  _hov.setTarget(hovered() ? 1 : 0, 120);
  refresh();
}

void SlidingTab::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  QBTextStyle label = QBTextStyle::plain(t.textStyles.body.family, 13, 600, 1.0, {});
  // The colour blends idle toward hovered by the hover value, then toward the selected colour by
  // the selection value.
  const QColor idle = qbLerpColor(contentColor(t, false, false), contentColor(t, false, true), _hov.value());
  label.color = qbLerpColor(idle, contentColor(t, true, false), _sel.value());
  if (_icon.isEmpty()) {  // the label alone, centred
    QBTextOptions centred;
    centred.align = Qt::AlignCenter;
    QBText::draw(p, box.adjusted(6, 0, -6, 0), label, _label, centred);
    return;
  }
  // The text is capped at the box width minus the icon and gap (22) and 8 px. The icon+text row is
  // centred: in a 100 px box, 50 px of text gives a row of 72 and x 14.
  const qreal textW = std::min(QBText::width(label, _label, p.device()), std::max<qreal>(0, box.width() - 22 - 8));
  const qreal rowW = 14 + 8 + textW;
  const qreal x = box.left() + (box.width() - rowW) / 2;
  qbPaintIcon(p, QRectF(x, box.top(), 14, box.height()), _icon, 14, label.color);
  QBText::draw(p, QRectF(x + 22, box.top(), textW + 0.5, box.height()), label, _label);
}

// ---- SegmentedTabBar

SegmentedTabBar::SegmentedTabBar(CustomizeTab selected, std::function<void(CustomizeTab)> onChanged, QWidget* parent)
    : QBControl(parent), _selected(static_cast<int>(selected)), _thumb(static_cast<int>(selected)) {
  // Wraps the enum callback as an index callback, so both constructors share _onChanged and
  // _makeTabs.
  _onChanged = [onChanged = std::move(onChanged)](int i) {
    if (onChanged) onChanged(static_cast<CustomizeTab>(i));
  };
  _makeTabs({{{QStringLiteral("Timer"), QString::fromLatin1(qbicon::hourglass)},
              {QStringLiteral("Guard"), QString::fromLatin1(qbicon::shield)},
              {QStringLiteral("Media"), QString::fromLatin1(qbicon::palette)}}});
}

SegmentedTabBar::SegmentedTabBar(const std::array<QString, 3>& labels, int selected, std::function<void(int)> onChanged,
                                 QWidget* parent)
    : QBControl(parent), _selected(selected), _onChanged(std::move(onChanged)), _thumb(selected) {
  _makeTabs({{{labels[0], {}}, {labels[1], {}}, {labels[2], {}}}});
}

void SegmentedTabBar::_makeTabs(const std::array<std::pair<QString, QString>, 3>& tabs) {
  setFixedHeight(44);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  for (int i = 0; i < 3; ++i) {
    // A tap only reports its index; the selection moves when the caller calls setSelectedIndex.
    _tabs[i] = new SlidingTab(tabs[i].first, tabs[i].second, i == _selected, [this, i] {
      if (_onChanged) _onChanged(i);
    }, this);
    _tabs[i]->setAccessibleName(tabs[i].first);
  }
  _thumb.setOwner(this, [this] { refresh(); });
}

void SegmentedTabBar::setSelectedIndex(int index) {
  if (index == _selected) return;
  _selected = index;
  for (int i = 0; i < 3; ++i) _tabs[i]->setSelected(i == index);
  // Tabs fade their colours over 120 ms while the thumb slides over 320 ms.
  _thumb.animateTo(index, 320);
  refresh();
}

// A 4 px inset each side plus two 2 px gaps leave three equal slots. For example, width 312 gives
// w 100: index 1 sits at x 106, and a fractional index 0.5 during a slide sits at x 55.
QRectF SegmentedTabBar::thumbRect(qreal width, qreal index) {
  const qreal w = (width - 12) / 3;
  return QRectF(4 + (2 + w) * index, 4, w, 36);
}

void SegmentedTabBar::resizeEvent(QResizeEvent*) {
  // Each tab takes the slot the thumb occupies at its index, so the thumb settles exactly under
  // it.
  for (int i = 0; i < 3; ++i) _tabs[i]->setGeometry(thumbRect(width(), i).toRect());
}

void SegmentedTabBar::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  p.fillPath(qbRoundedRect(box, 14), t.surfaceSunken);
  const QRectF thumb = thumbRect(box.width(), _thumb.value()).translated(box.topLeft());
  if (t.isQuorbi()) {
    p.fillPath(qbRoundedRect(thumb, 10), t.accent);
  } else {
    if (!t.shadowSmall.isEmpty()) qbPaintShadow(p, thumb, 10, t.shadowSmall.front());
    p.fillPath(qbRoundedRect(thumb, 10), t.surface);
  }
  qbStrokeRoundedBox(p, box, 14, t.outline(), t.border);
}

// ---- LightDarkSegmented

LightDarkSegmented::LightDarkSegmented(QString value, std::function<void(QString)> onChanged, QWidget* parent)
    : QBControl(parent), _value(std::move(value)), _onChanged(std::move(onChanged)),
      _thumb(_value == QStringLiteral("dark") ? 1 : 0) {
  setFixedSize(134, 34);
  // The half under the release point is chosen.
  setOnClick([this] {
    // The release point is compared with the midpoint: in the fixed 134 px width, x < 67 reports
    // "light". The value shown changes only through setValue.
    if (_onChanged) _onChanged(_releaseAt.x() < width() / 2.0 ? QStringLiteral("light") : QStringLiteral("dark"));
  });
  _thumb.setOwner(this, [this] { refresh(); });
}

void LightDarkSegmented::setValue(const QString& value) {
  if (value == _value) return;
  _value = value;
  _thumb.animateTo(value == QStringLiteral("dark") ? 1 : 0, 200);
  refresh();
}

void LightDarkSegmented::mouseReleaseEvent(QMouseEvent* e) {
  // The point is stored before the base handler runs, so it is current if that handler fires the
  // click.
  _releaseAt = e->position();
  QBControl::mouseReleaseEvent(e);
}

void LightDarkSegmented::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  p.fillPath(qbRoundedRect(box, box.height() / 2), t.surfaceSunken);
  qbStrokeRoundedBox(p, box, box.height() / 2, 1, t.border);
  // k runs from 0 (light) to 1 (dark). The 64 px thumb slides across the 128 px inner area while
  // its fill and outline blend to the night colours and the two labels swap colours.
  const qreal k = _thumb.value();
  const QRectF area = box.adjusted(3, 3, -3, -3);
  const QRectF thumb(area.left() + 64 * k, area.top(), 64, 28);
  const QColor fill = qbLerpColor(t.accent, t.controls.nightFill, k);
  const QColor outline = qbLerpColor(t.accentStrong, t.controls.nightOutline, k);
  qbPaintShadow(p, thumb, 14, {qbWithOpacity(fill, 0.45), {0, 2}, 10, -2});
  p.fillPath(qbRoundedRect(thumb, 14), fill);
  qbStrokeRoundedBox(p, thumb, 14, 1, outline);
  const QBTextStyle caption = t.textStyles.caption.withWeight(700);
  QBTextOptions o;
  o.align = Qt::AlignCenter;
  const QColor sel = selectedTextColor(t);
  QBText::draw(p, QRectF(area.left(), area.top(), 64, 28), caption.withColor(qbLerpColor(sel, t.inkSoft, k)),
               QStringLiteral("Light"), o);
  QBText::draw(p, QRectF(area.left() + 64, area.top(), 64, 28), caption.withColor(qbLerpColor(t.inkSoft, sel, k)),
               QStringLiteral("Dark"), o);
}
