/*
 * Builds the profile screen's cards (avatar with name and presence, status caption, stats privacy,
 * share code), the add-friend field and the avatar picker overlay. Each card keeps its own copy of
 * MyProfile: setProfile replaces it and redraws, while edits go to SwmScreenService and their
 * outcome is reported through SwmMessages. The name and status cards share InlineEditCard's
 * states: startEditing shows the editor, save checks the text and calls submit, and the result
 * clears _saving and calls showMode again. The picker is a child of the top-level window that
 * follows its size, calls its answer once and then deletes itself.
 */
#include "screens/study_with_me/profile_cards.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <cmath>

#include "core/study_with_me/friends_model.h"
#include "core/study_with_me/screen_service.h"
#include "kit/form_controls.h"
#include "kit/panels.h"
#include "kit/qb_paint.h"
#include "kit/qb_text.h"
#include "screens/study_with_me/avatar_view.h"
#include "screens/study_with_me/swm_controls.h"

namespace {

// Corner radius for both the fill and the outline of every CardFrame, so the two always line up.
constexpr qreal kCardRadius = 12;
// Fill of the presence dot when the mode is online; invisible uses the theme's inkFaint instead.
const QColor kOnlineGreen(0xFF4FB36C);

// The caption style, bold, inkSoft, 11.5 px: the small titles of the cards.
QBTextStyle cardLabel(const QBTheme& t) { return t.textStyles.caption.withWeight(700).withColor(t.inkSoft).withSize(11.5); }

// An icon in one colour, centred in its box.
class IconView : public QWidget {
 public:
  // The widget is the icon size rounded up plus 4 px, e.g. 18 gives a 22 × 22 box, so the glyph
  // has a little room on every side.
  IconView(QString icon, qreal size, QColor color, QWidget* parent) : QWidget(parent), _icon(std::move(icon)), _size(size), _color(color) {
    setFixedSize(int(std::ceil(size)) + 4, int(std::ceil(size)) + 4);
  }
  // Repaints only when the icon really changes; StatsPrivacyToggle calls this on every profile
  // update.
  void setIcon(const QString& icon) {
    if (icon == _icon) return;
    _icon = icon;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    qbPaintIcon(p, rect(), _icon, _size, _color);
  }

 private:
  QString _icon;
  qreal _size;
  QColor _color;
};

// A framed card: the rounded box the four profile cards share.
class CardFrame : public QWidget {
 public:
  explicit CardFrame(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    const QBTheme& t = QBTheme::of(this);
    // The half-pixel inset puts the 1 px outline on whole pixels and keeps it inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(qbRoundedRect(box, kCardRadius), t.surface);
    qbStrokeRoundedBox(p, box, kCardRadius, 1, t.border);
  }
};

// Fills `card` with a frame and returns the row inside it.
QHBoxLayout* cardRow(QWidget* card, QMargins margins, int spacing, QWidget** frame) {
  *frame = new CardFrame(card);
  // The outer layout has no margins, so the frame fills the whole card; the margins given by the
  // caller go on the inner row. The caller must pass a valid pointer for `frame` and gets the
  // CardFrame back through it.
  auto* outer = new QVBoxLayout(card);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(*frame);
  auto* row = new QHBoxLayout(*frame);
  row->setContentsMargins(margins);
  row->setSpacing(spacing);
  return row;
}

// The 48 px avatar that opens the picker: a soft glow while hovered.
class AvatarButton : public QBControl {
 public:
  AvatarButton(std::function<void()> onTap, QWidget* parent) : QBControl(parent) {
    setFixedSize(48, 48);
    setOnClick(std::move(onTap));
    setTooltip(QStringLiteral("Change avatar"), 500);
    setAccessibleName(QStringLiteral("Change avatar"));
    // Press tracking is off; the only feedback is the hover glow.
    setTracksPress(false);
    // Each animation tick of the glow calls refresh, which repaints the button.
    _glow.setOwner(this, [this] { refresh(); });
  }
  void setProfile(const MyProfile& profile) {
    // The avatar is always drawn at 48 px, the button's fixed size.
    _params = {profile.avatarId, profile.displayName, 48, std::nullopt};
    refresh();
  }

 protected:
  qreal outsideReach() const override { return 12; }
  void onStateChanged() override {
    // Hover fades the glow in over 120 ms and leaving fades it back out.
    _glow.setTarget(hovered() ? 1.0 : 0.0, 120);
    refresh();
  }
  void paintControl(QPainter& p, const QRectF& box) override {
    const QBTheme& t = drawTheme();
    // The shadow is skipped entirely at zero glow and otherwise scaled by the glow value g.
    if (const qreal g = _glow.value(); g > 0)
      qbPaintShadow(p, box, 24, {qbWithOpacity(t.accent, 0.45), {0, 0}, 10, 1}, g);
    QBAvatar::paint(p, box.topLeft(), _params, t);
  }

 private:
  QBAvatarParams _params;
  QBAnimated<qreal> _glow{0};
};

// The display name and a small edit icon; a click enters editing.
class NameDisplay : public QBControl {
 public:
  NameDisplay(std::function<void()> onTap, QWidget* parent) : QBControl(parent) {
    setOnClick(std::move(onTap));
    setFixedHeight(28);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Edit display name"));
  }
  void setName(const QString& name) {
    _name = name;
    refresh();
  }
  QString name() const { return _name; }

 protected:
  void paintControl(QPainter& p, const QRectF& box) override {
    const QBTheme& t = drawTheme();
    const QBTextStyle style = t.textStyles.bodyStrong.withSize(15).withWeight(700).withColor(t.ink);
    const qreal iconBox = 18;
    // The text may use at most the width left after the 18 px icon box and a 4 px gap. E.g. in a
    // 200 px box a 250 px name gets 178 px, while a 90 px name keeps its own width and the icon
    // sits right after it.
    const qreal textWidth = std::min(QBText::width(style, _name, this), box.width() - iconBox - 4);
    // The text rect's width is clamped at zero when the box is narrower than the icon plus its
    // gap.
    QBText::draw(p, QRectF(box.left(), box.top(), std::max(0.0, textWidth), box.height()), style, _name);
    // The icon starts 4 px after the text, so it follows short names instead of sticking to the
    // right edge.
    qbPaintIcon(p, QRectF(box.left() + textWidth + 4, box.top(), iconBox, box.height()),
                QString::fromLatin1(qbicon::edit), 14, t.inkFaint);
  }

 private:
  QString _name;
};

// Online / Invisible, with a spinner while the change runs.
class PresencePill : public QBControl {
 public:
  PresencePill(std::function<void()> onTap, QWidget* parent) : QBControl(parent) {
    setOnClick(std::move(onTap));
    setFixedHeight(28);
    _spin.setOwner(this, [this] { refresh(); });
  }
  // Called from AvatarPickerCard::showMode on each profile or busy change.
  void set(PresenceMode mode, bool busy) {
    _mode = mode;
    setAccessibleName(word());
    // Only a change of busy state starts or stops the spinner, so repeated calls with busy set
    // don't restart the turn.
    if (busy != _busy) {
      _busy = busy;
      if (busy) {
        unsetCursor();  // no hand while the change runs
        _turn();
      } else {
        _spin.jumpTo(0);
      }
    }
    // The width is recomputed on every call because the word changes between "Online" and
    // "Invisible".
    setFixedWidth(int(std::ceil(sizeHint().width())));
    refresh();
  }
  QString word() const { return _mode == PresenceMode::online ? QStringLiteral("Online") : QStringLiteral("Invisible"); }
  QSize sizeHint() const override {
    const QBTheme& t = QBTheme::of(this);
    // The width sums the same parts paintControl draws: 10 px padding, 9 px dot, 6 px gap, the
    // word, 6 px gap, 14 px tail icon, 10 px padding.
    return {int(std::ceil(10 + 9 + 6 + QBText::width(_style(t), word(), this) + 6 + 14 + 10)), 28};
  }

 protected:
  // Busy: no hover, no hand, no click.
  bool interactive() const override { return !_busy; }
  bool claimsPointer() const override { return true; }
  void paintControl(QPainter& p, const QRectF& box) override {
    const QBTheme& t = drawTheme();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF pill = box.adjusted(0.5, 0.5, -0.5, -0.5);
    // A radius of half the height makes both ends fully round.
    p.fillPath(qbRoundedRect(pill, pill.height() / 2), t.surfaceAlt);
    qbStrokeRoundedBox(p, pill, pill.height() / 2, 1, t.border);
    const qreal cy = box.center().y();
    p.setPen(Qt::NoPen);
    p.setBrush(_mode == PresenceMode::online ? kOnlineGreen : t.inkFaint);
    // The 9 px dot sits 10 px in and is centred on the vertical middle.
    p.drawEllipse(QRectF(box.left() + 10, cy - 4.5, 9, 9));
    const QBTextStyle style = _style(t);
    // 25 = 10 px padding + 9 px dot + 6 px gap, matching sizeHint.
    const qreal textLeft = box.left() + 25;
    QBText::draw(p, QRectF(textLeft, box.top(), QBText::width(style, word(), this) + 1, box.height()), style, word());
    // The tail slot is 14 × 14, ending 10 px before the right edge; it holds either the spinner or
    // the unfold icon.
    const QRectF tail(box.right() - 10 - 14, cy - 7, 14, 14);
    if (_busy) {
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(t.inkSoft, 1.6, Qt::SolidLine, Qt::RoundCap));
      // A 10 px ring centred in the tail slot.
      const QRectF ring = QRectF(0, 0, 10, 10).translated(tail.center() - QPointF(5, 5));
      // Qt arc angles are in sixteenths of a degree and run counter-clockwise, so a negative start
      // turns the arc clockwise as _spin goes from 0 to 1; e.g. at 0.25 the start is -1440 (−90°).
      // The 270° sweep leaves a quarter gap that shows the motion.
      p.drawArc(ring, int(-_spin.value() * 360 * 16), 270 * 16);
    } else {
      qbPaintIcon(p, tail, QStringLiteral("unfold_more"), 14, t.inkSoft);
    }
  }

 private:
  static QBTextStyle _style(const QBTheme& t) { return t.textStyles.bodyStrong.withSize(12).withWeight(700).withColor(t.ink); }
  // One turn a second while busy.
  void _turn() {
    // Each turn restarts from 0 and runs linearly to 1 over 1000 ms.
    _spin.jumpTo(0);
    // When a turn ends the callback starts the next one only while _busy is still set, so the loop
    // stops after set(..., false).
    _spin.animateTo(1, 1000, QEasingCurve(QEasingCurve::Linear), [this] {
      if (_busy) _turn();
    });
  }
  PresenceMode _mode = PresenceMode::online;
  bool _busy = false;
  QBAnimated<qreal> _spin{0};
};

// Keeps a controller's text within `max` user-perceived characters.
void limitText(QBTextController* controller, int max) {
  // The connection's context is the controller itself, so it goes away together with the
  // controller.
  QObject::connect(controller, &QBTextController::changed, controller, [controller, max] {
    // Only text over the limit is replaced, with the cut version set back on the same controller.
    if (swmui::graphemeCount(controller->text()) > max) controller->setText(swmui::limitGraphemes(controller->text(), max));
  });
}

}  // namespace

// ---- SwmText

SwmText::SwmText(QString text, QBTextStyle style, bool wrap, QWidget* parent, Qt::Alignment align)
    : QWidget(parent), _text(std::move(text)), _style(std::move(style)), _wrap(wrap), _align(align) {
  // Lets the card surface behind the label show through.
  setAttribute(Qt::WA_TranslucentBackground);
  setAccessibleName(_text);
  // Wrapped text takes the height its width needs; a fixed policy would cap it at one line.
  QSizePolicy policy(QSizePolicy::Preferred, wrap ? QSizePolicy::Minimum : QSizePolicy::Fixed);
  // Only wrapped text asks its layout for height-for-width; single-line text keeps a fixed line
  // height.
  policy.setHeightForWidth(wrap);
  setSizePolicy(policy);
}

void SwmText::setText(const QString& text) {
  // Equal text returns early, so callers can set it on every refresh without relayout or repaint.
  if (text == _text) return;
  _text = text;
  setAccessibleName(text);
  // The size hint depends on the text, so the layout must ask again.
  updateGeometry();
  update();
}

void SwmText::setStyle(const QBTextStyle& style) {
  // Style changes also change the measured size, hence updateGeometry as well as update.
  if (style == _style) return;
  _style = style;
  updateGeometry();
  update();
}

int SwmText::heightForWidth(int width) const {
  // Unwrapped text is always one line high, whatever the width.
  if (!_wrap) return sizeHint().height();
  // Wrapped text is measured at the offered width and rounded up so the last line is never cut.
  return int(std::ceil(QBText::measure(_style, _text, width, {_align, 0, false, true}, this).height()));
}

QSize SwmText::sizeHint() const {
  // The natural size is the whole text on one line, rounded up to whole pixels.
  return {int(std::ceil(QBText::width(_style, _text, this))), int(std::ceil(QBText::lineHeight(_style)))};
}

// A minimum width of zero lets layouts squeeze the label; the height keeps one line.
QSize SwmText::minimumSizeHint() const { return {0, int(std::ceil(QBText::lineHeight(_style)))}; }

void SwmText::setItalic(bool italic) {
  // Only a repaint is needed: italics don't change the measured size here.
  if (italic == _italic) return;
  _italic = italic;
  update();
}

void SwmText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  // Italic text is drawn with QPainter directly, using the style's font and colour but not
  // QBText::draw's options; StatusTextCard uses it for its placeholder.
  if (_italic) {
    QFont f = QBText::font(_style, this);
    f.setItalic(true);
    p.setFont(f);
    p.setPen(_style.color);
    return p.drawText(rect(), int(_align) | (_wrap ? Qt::TextWordWrap : 0), _text);
  }
  // Wrapped and single-line text get different QBText options; the single-line ones are what
  // sizeHint and minimumSizeHint assume.
  QBText::draw(p, rect(), _style, _text, _wrap ? QBTextOptions{_align, 0, false, true} : QBTextOptions{_align, 1, true, false});
}

// ---- SwmTextButton

SwmTextButton::SwmTextButton(QString icon, QString label, std::function<void()> onTap, QWidget* parent)
    : QBControl(parent), _icon(std::move(icon)), _label(std::move(label)) {
  setOnClick(std::move(onTap));
  setAccessibleName(_label);
  setFixedHeight(32);
  // Width = label width + 20 px when there is an icon + 20 px of padding (10 px each side); e.g. a
  // 40 px label with an icon gives an 80 px button.
  setFixedWidth(int(std::ceil(QBText::width(_style(QBTheme::of(parent)), _label, this) + (_icon.isEmpty() ? 0 : 20) + 20)));
}

QBTextStyle SwmTextButton::_style(const QBTheme& t) { return t.textStyles.caption.withWeight(700).withColor(t.inkSoft); }

void SwmTextButton::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  p.setRenderHint(QPainter::Antialiasing);
  // A rounded hover fill, drawn beneath the content and at full opacity even when disabled.
  if (hovered()) p.fillPath(qbRoundedRect(box, 8), qbScaleAlpha(t.surfaceSunken, 0.8));
  // Disabled buttons draw icon and label at half opacity.
  p.setOpacity(isEnabled() ? 1 : 0.5);
  qreal x = box.left() + 10;
  if (!_icon.isEmpty()) {
    // The icon gets a 16 px slot and the label starts 20 px after it, the same 20 px the
    // constructor adds to the width.
    qbPaintIcon(p, QRectF(x, box.top(), 16, box.height()), _icon, 14, t.inkSoft);
    x += 20;
  }
  QBText::draw(p, QRectF(x, box.top(), box.right() - x, box.height()), _style(t), _label);
}

// ---- CardIconButton

CardIconButton::CardIconButton(QString icon, QString tooltip, QColor color, std::function<void()> action, QWidget* parent)
    : QBControl(parent), _icon(std::move(icon)), _color(color) {
  setFixedSize(28, 28);
  setTracksPress(false);
  setToolTip(tooltip);
  setAccessibleName(tooltip);
  // setAction also decides whether the button is enabled.
  setAction(std::move(action));
  // Both animations repaint the button on each tick.
  _hover.setOwner(this, [this] { refresh(); });
  _swap.setOwner(this, [this] { refresh(); });
}

void CardIconButton::setIcon(const QString& icon, const QString& tooltip) {
  // The tooltip and accessible name change even when the icon stays, e.g. Edit becomes Add status
  // with the same icon.
  setToolTip(tooltip);
  setAccessibleName(tooltip);
  if (icon == _icon) return;
  _icon = icon;
  // A new icon restarts the swap from 0, so it fades and grows in over 180 ms; the same icon again
  // doesn't animate.
  _swap.jumpTo(0);
  _swap.animateTo(1, 180);
}

void CardIconButton::setAction(std::function<void()> action) {
  // An empty action disables the button; the cards pass one while a save runs to lock their
  // buttons.
  setEnabled(bool(action));
  setOnClick(std::move(action));
  refresh();
}

void CardIconButton::onStateChanged() {
  _hover.setTarget(hovered() ? 1.0 : 0.0, 120);
  refresh();
}

void CardIconButton::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  p.setRenderHint(QPainter::Antialiasing);
  // The hover circle's alpha follows the hover animation, so it fades rather than blinking.
  if (const qreal h = _hover.value(); h > 0) p.fillPath(qbRoundedRect(box, box.height() / 2), qbScaleAlpha(t.surfaceSunken, h));
  const qreal s = _swap.value();
  p.save();
  // Opacity follows the swap value, scaled down to 45 % of it when disabled.
  p.setOpacity(isEnabled() ? s : 0.45 * s);
  p.translate(box.center());
  // Scaling about the centre grows the icon from 60 % at s = 0 to 80 % at s = 0.5 and 100 % at s =
  // 1.
  p.scale(0.6 + 0.4 * s, 0.6 + 0.4 * s);
  p.translate(-box.center());
  qbPaintIcon(p, box, _icon, 16, _color);
  p.restore();
}

// ---- InlineEditCard

InlineEditCard::InlineEditCard(SwmScreenService& service, const MyProfile& profile, SwmMessages messages,
                               int maxGraphemes, QWidget* parent)
    : QWidget(parent), _service(service), _profile(profile), _messages(std::move(messages)) {
  // The card owns the controller; the editor built later only shows it, and the grapheme limit
  // holds for any text typed or pasted.
  _ctrl = new QBTextController({}, this);
  limitText(_ctrl, maxGraphemes);
}

// Subclass constructors must call this before their first showMode, because showEditor uses
// _input, _cancel and _save.
void InlineEditCard::makeEditor(const QString& accessibleName, const QString& hint, QWidget* parent) {
  const QBTheme& t = QBTheme::of(parent);
  // The editor starts out holding the stored text, not an empty field.
  _ctrl->setText(stored(_profile));
  _input = new SwmInput(_ctrl, true, hint, t, [this] {
    // Pressing Enter saves, but not while a save is running.
    if (!_saving) save();
  }, {}, parent);
  _input->setFixedHeight(28);
  _input->setAccessibleName(accessibleName);
  // Cancel and Save start out with no action and so disabled; showEditor gives them their actions.
  _cancel = new CardIconButton(QString::fromLatin1(qbicon::close), QStringLiteral("Cancel"), t.inkSoft, {}, parent);
  _save = new CardIconButton(QString::fromLatin1(qbicon::check), QStringLiteral("Save"), t.accentStrong, {}, parent);
}

void InlineEditCard::showEditor() {
  // While saving, the input and both buttons are locked and Save shows an hourglass instead of a
  // check.
  _input->setEnabled(!_saving);
  _cancel->setAction(_saving ? std::function<void()>() : [this] { cancelEditing(); });
  _save->setAction(_saving ? std::function<void()>() : [this] { save(); });
  _save->setIcon(QString::fromLatin1(_saving ? qbicon::hourglass : qbicon::check), QStringLiteral("Save"));
}

void InlineEditCard::takeProfile(const MyProfile& profile) {
  // The text is replaced only when not editing and the stored value changed, so typing in progress
  // survives a profile refresh.
  if (!_editing && stored(profile) != stored(_profile)) _ctrl->setText(stored(profile));
  _profile = profile;
  // Each subclass's showMode redraws from the new profile.
  showMode();
}

void InlineEditCard::startEditing() {
  // A second start is ignored, so the text being typed stays.
  if (_editing) return;
  _editing = true;
  showMode();
  // Focus comes after showMode, which is what makes the input visible.
  _input->lineEdit()->setFocus(Qt::OtherFocusReason);
}

void InlineEditCard::cancelEditing() {
  // Cancel is refused while saving; otherwise the typed text goes back to the stored one.
  if (_saving) return;
  _ctrl->setText(stored(_profile));
  leaveEditing();
}

void InlineEditCard::leaveEditing() {
  // Leaves the controller's text alone; callers reset it if they need to.
  _editing = false;
  showMode();
}

void InlineEditCard::submit(const std::function<void(SwmVoidResult)>& send, const QString& done,
                            const QString& failPrefix) {
  // showMode runs before the request, so the editor is locked before `send` can answer.
  _saving = true;
  showMode();
  send(swmGuarded(this, [this, done, failPrefix](std::expected<void, QString> result) {
    // Success and failure both clear _saving; only success leaves editing.
    _saving = false;
    if (result) {
      _editing = false;
      // The editor reopens with the text as saved (trimmed, cut), not as typed.
      _ctrl->setText(stored(_profile));
    }
    showMode();
    // On failure the editor stays open with the typed text, and the error message starts with
    // failPrefix.
    if (result) _messages.info(done);
    else _messages.error(failPrefix + result.error());
  }));
}

// ---- AvatarPickerCard

AvatarPickerCard::AvatarPickerCard(SwmScreenService& service, const MyProfile& profile, SwmMessages messages,
                                   QWidget* parent)
    : InlineEditCard(service, profile, std::move(messages), swmui::kMaxNameGraphemes, parent) {
  QWidget* frame = nullptr;
  // 12 px margins all round and 12 px between avatar, name and pill.
  QHBoxLayout* row = cardRow(this, {12, 12, 12, 12}, 12, &frame);

  auto* avatar = new AvatarButton([this] { openPicker(); }, frame);
  _avatar = avatar;
  row->addWidget(avatar);

  auto* nameArea = new QWidget(frame);
  nameArea->setFixedHeight(28);
  // The name display and the editor share one 28 px slot; showMode switches between them.
  auto* stack = new QStackedLayout(nameArea);
  auto* display = new NameDisplay([this] { startEditing(); }, nameArea);
  _nameDisplay = display;
  stack->addWidget(display);
  _editor = new QWidget(nameArea);
  auto* editRow = new QHBoxLayout(_editor);
  editRow->setContentsMargins(0, 0, 0, 0);
  editRow->setSpacing(4);
  // The editor widgets are created inside _editor so they belong to the second page of the stack.
  makeEditor(QStringLiteral("Display name"), {}, _editor);
  editRow->addWidget(_input, 1);
  editRow->addWidget(_cancel);
  editRow->addWidget(_save);
  stack->addWidget(_editor);
  row->addWidget(nameArea, 1, Qt::AlignVCenter);

  auto* pill = new PresencePill([this] { togglePresence(); }, frame);
  _pill = pill;
  row->addWidget(pill, 0, Qt::AlignVCenter);
  // The first showMode runs only after every child exists.
  showMode();
}

AvatarPickerCard::~AvatarPickerCard() {
  // A picker this card opened goes with it; its answer would have nowhere to go.
  if (_picker) delete _picker.data();
}

void AvatarPickerCard::setProfile(const MyProfile& profile) { takeProfile(profile); }

void AvatarPickerCard::showMode() {
  // The three controls are redrawn from _profile on each call; the picker's result shows up only
  // when a new profile arrives.
  static_cast<AvatarButton*>(_avatar)->setProfile(_profile);
  static_cast<NameDisplay*>(_nameDisplay)->setName(_profile.displayName);
  static_cast<PresencePill*>(_pill)->set(_profile.presence, _presenceBusy);
  // The stack is the layout of nameArea, the editor's parent.
  auto* stack = static_cast<QStackedLayout*>(_editor->parentWidget()->layout());
  stack->setCurrentWidget(_editing ? _editor : static_cast<QWidget*>(_nameDisplay));
  showEditor();
}

void AvatarPickerCard::save() {
  if (_saving) return;
  const QString name = _ctrl->text().trimmed();
  // An empty name gets an error and the editor stays open with what was typed.
  if (name.isEmpty()) return _messages.error(QStringLiteral("Display name can't be empty."));
  // An unchanged name sends nothing and just closes the editor.
  if (name == _profile.displayName) return leaveEditing();
  // At most 24 UTF-16 units, cut where a whole character ends.
  const QString sent = swmui::cutUtf16(name, swmui::kMaxNameGraphemes);
  submit([this, sent](SwmVoidResult done) { _service.updateDisplayName(sent, std::move(done)); },
         QStringLiteral("Display name updated."), QStringLiteral("Couldn't save name: "));
}

void AvatarPickerCard::togglePresence() {
  if (_presenceBusy) return;
  // The next mode is the opposite of the stored one; the pill keeps the stored mode until a new
  // profile arrives.
  const PresenceMode next = _profile.presence == PresenceMode::online ? PresenceMode::invisible : PresenceMode::online;
  // The busy flag makes further taps return early, and showMode turns it into the spinner.
  _presenceBusy = true;
  showMode();
  _service.setPresence(next, swmGuarded(this, [this, next](std::expected<void, QString> result) {
                         // Success and failure both end the spinner, and the confirmation message
                         // follows the requested mode.
                         _presenceBusy = false;
                         showMode();
                         if (!result) return _messages.error(QStringLiteral("Couldn't update status: ") + result.error());
                         _messages.info(next == PresenceMode::online ? QStringLiteral("You're visible to friends now.")
                                                                     : QStringLiteral("You're invisible. Friends won't see you."));
                       }));
}

void AvatarPickerCard::openPicker() {
  // Only one picker at a time; taps while one is open do nothing.
  if (_picker) return;
  // The messages are the overlay's own guarded callbacks, so the outcome is reported even when
  // this card has been rebuilt meanwhile.
  auto answer = [&service = _service, messages = _messages](std::optional<int> chosen) {
    // No value means the picker was closed or cancelled: nothing is sent.
    if (!chosen) return;
    // -1 is the picker's Clear, sent to the service as no avatar.
    const bool clear = *chosen == -1;
    service.updateAvatarId(clear ? std::nullopt : chosen, [messages, clear](std::expected<void, QString> result) {
      if (!result) return messages.error(QStringLiteral("Couldn't save avatar: ") + result.error());
      messages.info(clear ? QStringLiteral("Avatar cleared.") : QStringLiteral("Avatar updated."));
    });
  };
  // The picker is a child of the top-level window so it can cover the whole window.
  _picker = new AvatarPickerDialog(_profile.avatarId, QBTheme::of(this).mode, std::move(answer), window());
  _picker->show();
}

// ---- StatusTextCard

StatusTextCard::StatusTextCard(SwmScreenService& service, const MyProfile& profile, SwmMessages messages, QWidget* parent)
    : InlineEditCard(service, profile, std::move(messages), swmui::kMaxStatusGraphemes, parent) {
  const QBTheme& t = QBTheme::of(parent);
  QWidget* frame = nullptr;
  // Right margin 8 instead of 12, leaving room for the icon buttons on the right.
  QHBoxLayout* row = cardRow(this, {12, 10, 8, 10}, 10, &frame);
  // The icon is top-aligned so it stays level with the label when the status wraps.
  row->addWidget(new IconView(QStringLiteral("menu_book"), 18, t.accentStrong, frame), 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  column->addWidget(new SwmText(QStringLiteral("What are you studying?"), cardLabel(t), false, frame));
  _text = new SwmText({}, t.textStyles.body.withSize(14).withColor(t.ink), true, frame);
  column->addWidget(_text);
  // The input goes in the same column as the text; showMode shows exactly one of them.
  makeEditor(QStringLiteral("Status text"), QStringLiteral("e.g. Anki cards, Bio 101\u2026"), frame);
  column->addWidget(_input);
  row->addLayout(column, 1);
  _clear = new CardIconButton(QString::fromLatin1(qbicon::close), QStringLiteral("Clear"), t.inkSoft, {}, frame);
  _edit = new CardIconButton(QString::fromLatin1(qbicon::edit), QStringLiteral("Edit"), t.inkSoft, [this] { startEditing(); }, frame);
  // All four buttons sit in the row; showMode shows Clear and Edit outside editing and Cancel and
  // Save while editing.
  for (QWidget* w : {static_cast<QWidget*>(_clear), static_cast<QWidget*>(_edit), static_cast<QWidget*>(_cancel),
                     static_cast<QWidget*>(_save)})
    row->addWidget(w, 0, Qt::AlignVCenter);
  showMode();
}

void StatusTextCard::setProfile(const MyProfile& profile) { takeProfile(profile); }

void StatusTextCard::showMode() {
  const QBTheme& t = QBTheme::of(this);
  // Without a status the label shows an italic placeholder in inkSoft.
  const bool has = _profile.hasStatusText();
  _text->setItalic(!has);
  _text->setText(has ? _profile.statusText : QStringLiteral("Add a short caption (optional)."));
  _text->setStyle(t.textStyles.body.withSize(14).withColor(has ? t.ink : t.inkSoft));
  _text->setVisible(!_editing);
  _input->setVisible(_editing);
  // Clear appears only outside editing and only when there is a status to clear.
  _clear->setVisible(!_editing && has);
  // Clear is disabled while a save runs.
  _clear->setAction(_saving ? std::function<void()>() : [this] { clear(); });
  _edit->setVisible(!_editing);
  // Same icon either way; only the tooltip changes, so setIcon doesn't animate.
  _edit->setIcon(QString::fromLatin1(qbicon::edit), has ? QStringLiteral("Edit") : QStringLiteral("Add status"));
  _cancel->setVisible(_editing);
  _save->setVisible(_editing);
  showEditor();
}

void StatusTextCard::clear() {
  if (_saving) return;
  // Clearing empties the field and saves; after success submit closes the editor.
  _ctrl->setText({});
  save();
}

void StatusTextCard::save() {
  if (_saving) return;
  const QString text = _ctrl->text().trimmed();
  // Both sides are trimmed, so edits that only add spaces send nothing.
  if (text == _profile.statusText.trimmed()) return leaveEditing();
  // The service cuts the text to 80 UTF-16 units and stores an empty one as none.
  submit([this, text](SwmVoidResult done) { _service.updateStatusText(text, std::move(done)); },
         text.isEmpty() ? QStringLiteral("Status cleared.") : QStringLiteral("Status updated."),
         QStringLiteral("Couldn't save status: "));
}

// ---- StatsPrivacyToggle

StatsPrivacyToggle::StatsPrivacyToggle(SwmScreenService& service, const MyProfile& profile, SwmMessages messages,
                                       QWidget* parent)
    : QWidget(parent), _service(service), _profile(profile), _messages(std::move(messages)) {
  const QBTheme& t = QBTheme::of(parent);
  QWidget* frame = nullptr;
  QHBoxLayout* row = cardRow(this, {12, 12, 12, 12}, 10, &frame);
  auto* icon = new IconView(QStringLiteral("lock"), 18, t.accentStrong, frame);
  row->addWidget(icon);
  _text = new SwmText({}, t.textStyles.bodyStrong.withSize(14).withWeight(600).withColor(t.ink), false, frame);
  row->addWidget(_text, 1);
  // The toggle starts from the profile, and in a dark theme it gets its own colour.
  _toggle = new QBToggle(profile.statsPrivate, [this](bool value) { setPrivate(value); },
                         t.isDark() ? std::optional<QColor>(QColor(0xFFE8854A)) : std::nullopt, frame);
  _toggle->setAccessibleName(QStringLiteral("Keep stats private"));
  row->addWidget(_toggle);
  _icon = icon;
  _show();
}

void StatsPrivacyToggle::setProfile(const MyProfile& profile) {
  _profile = profile;
  _show();
}

void StatsPrivacyToggle::_show() {
  // Icon, text and toggle are all derived from _profile, so setProfile is all that is needed to
  // resync them.
  static_cast<IconView*>(_icon)->setIcon(_profile.statsPrivate ? QStringLiteral("lock") : QStringLiteral("lock_open"));
  _text->setText(_profile.statsPrivate ? QStringLiteral("Stats are private") : QStringLiteral("Stats visible to friends"));
  _toggle->setValue(_profile.statsPrivate);
}

void StatsPrivacyToggle::setPrivate(bool value) {
  // A second change is dropped while one is pending.
  if (_busy) return;
  _busy = true;
  // _profile isn't changed here; icon, label and toggle are re-derived only when setProfile brings
  // the next profile.
  _service.setStatsPrivate(value, swmGuarded(this, [this, value](std::expected<void, QString> result) {
                             _busy = false;
                             if (!result) return _messages.error(QStringLiteral("Couldn't update stats privacy: ") + result.error());
                             _messages.info(value ? QStringLiteral("Your stats are now private.")
                                                  : QStringLiteral("Your stats are visible to friends."));
                           }));
}

// ---- ShareCodeCard

ShareCodeCard::ShareCodeCard(const MyProfile& profile, QWidget* parent) : QWidget(parent), _profile(profile) {
  const QBTheme& t = QBTheme::of(parent);
  QWidget* frame = nullptr;
  QHBoxLayout* row = cardRow(this, {12, 10, 8, 10}, 10, &frame);
  row->addWidget(new IconView(QStringLiteral("qr_code"), 18, t.accentStrong, frame));
  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  column->addWidget(new SwmText(QStringLiteral("Your share code"), cardLabel(t), false, frame));
  QBTextStyle codeStyle = t.textStyles.bodyStrong.withSize(16).withWeight(700).withSpacing(0.5).withColor(t.ink);
  // The share code uses its own font family instead of the theme's.
  codeStyle.family = QStringLiteral("Nunito");
  _code = new SwmText(profile.shareCode, codeStyle, false, frame);
  column->addWidget(_code);
  row->addLayout(column, 1);
  _button = new CardIconButton(QStringLiteral("content_copy"), QStringLiteral("Copy"), t.inkSoft, [this] { copy(); }, frame);
  row->addWidget(_button, 0, Qt::AlignVCenter);
}

ShareCodeCard::~ShareCodeCard() {
  // A pending reset is cancelled so its callback can't reach a destroyed card.
  if (_reset) QBAnimationClock::current().cancel(_reset);
}

void ShareCodeCard::setProfile(const MyProfile& profile) {
  _profile = profile;
  _code->setText(profile.shareCode);
}

void ShareCodeCard::copy() {
  // The code copied is the one in _profile, updated by setProfile.
  QGuiApplication::clipboard()->setText(_profile.shareCode);
  _copied = true;
  _button->setIcon(QString::fromLatin1(qbicon::check), QStringLiteral("Copied!"));
  QBAnimationClock& clock = QBAnimationClock::current();
  // A new copy cancels the earlier reset, so Copied! lasts kCopiedMs from the latest click.
  if (_reset) clock.cancel(_reset);
  _reset = clock.schedule(kCopiedMs, this, [this] {
    // Zero marks that no reset is pending; the destructor and the next copy rely on it.
    _reset = 0;
    _copied = false;
    _button->setIcon(QStringLiteral("content_copy"), QStringLiteral("Copy"));
  });
}

// ---- AddFriendField

AddFriendField::AddFriendField(SwmScreenService& service, QBTextController* controller, SwmMessages messages,
                               QWidget* parent)
    : QWidget(parent), _service(service), _controller(controller), _messages(std::move(messages)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  _input = new SwmInput(controller, true, QStringLiteral("Add by share code (quorbi-\u2026)"), QBTheme::of(parent),
                        [this] { add(); }, {}, this);
  _input->setFixedHeight(36);
  _input->setAccessibleName(QStringLiteral("Share code"));
  row->addWidget(_input, 1);
  _button = new SwmButton(QStringLiteral("Add"), [this] { add(); }, true, this);
  _button->setFixedSize(80, 36);
  row->addWidget(_button);
  connect(controller, &QBTextController::changed, this, [this] {
    // Only non-empty text clears _sent, so the clearing after a send keeps it set.
    if (_controller && !_controller->text().isEmpty()) _sent = false;
  });
}

void AddFriendField::_setBusy(bool busy) {
  _busy = busy;
  // While busy the field is locked, the button shows an ellipsis and has no action.
  _input->setEnabled(!busy);
  _button->setLabel(busy ? QStringLiteral("\u2026") : QStringLiteral("Add"));
  _button->setAction(busy ? std::function<void()>() : [this] { add(); });
}

void AddFriendField::_failed(const QString& error) {
  // An error that mentions a duplicate key is shown as an existing or pending connection; any
  // other error is shown after a prefix.
  _messages.error(error.contains(QStringLiteral("duplicate key")) ? QStringLiteral("You're already connected (or pending).")
                                                                  : QStringLiteral("Couldn't send request: ") + error);
  // Any failure unlocks the field so the user can retry.
  _setBusy(false);
}

void AddFriendField::add() {
  if (_busy || !_controller) return;
  // The code is trimmed, so surrounding spaces from a paste don't matter.
  const QString code = _controller->text().trimmed();
  // The second click of a double click, after the request went out, is no new attempt.
  if (code.isEmpty() && _sent) return;
  if (code.isEmpty()) return _messages.error(QStringLiteral("Paste a friend's share code."));
  // Busy from the lookup until the friend request ends, whatever the result.
  _setBusy(true);
  _service.lookupShareCode(code, swmGuarded(this, [this](std::expected<std::optional<ShareCodeMatch>, QString> found) {
                             if (!found) return _failed(found.error());
                             // A lookup that worked but found no one is a plain message, not a
                             // service error.
                             if (!*found) {
                               _messages.error(QStringLiteral("No friend with that code."));
                               return _setBusy(false);
                             }
                             const ShareCodeMatch match = **found;
                             // The request goes out only after the lookup found a match, and the
                             // match is copied into the callback for its name.
                             _service.sendFriendRequest(match.id, swmGuarded(this, [this, match](std::expected<void, QString> sent) {
                                                          if (!sent) return _failed(sent.error());
                                                          // After success the field is emptied and _sent is
                                                          // set.
                                                          if (_controller) _controller->setText({});
                                                          _sent = true;
                                                          _messages.info(QStringLiteral("Request sent to ") + match.displayName +
                                                                         QLatin1Char('.'));
                                                          _setBusy(false);
                                                        }));
                           }));
}

// ---- AvatarPickerDialog

namespace {

// Seven columns with 8 px gaps; AvatarGrid uses both for size and placement.
constexpr int kPickerColumns = 7;
constexpr qreal kPickerGap = 8;

class AvatarCell : public QBControl {
 public:
  // n is the 1-based avatar number; the selection is fixed when the picker is built.
  AvatarCell(int n, bool selected, std::function<void()> onTap, QWidget* parent) : QBControl(parent), _n(n), _selected(selected) {
    setOnClick(std::move(onTap));
    setAccessibleName(QStringLiteral("Avatar %1").arg(n));
    setTracksPress(false);
  }
  bool selected() const { return _selected; }

 protected:
  void paintControl(QPainter& p, const QRectF& box) override {
    const QBTheme& t = drawTheme();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal outline = _selected ? 2 : 1;
    // The circle is inset by half the outline so a 2 px selected stroke stays within the cell.
    const QRectF circle = box.adjusted(outline / 2, outline / 2, -outline / 2, -outline / 2);
    p.setPen(QPen(_selected ? t.accentStrong : t.border, outline));
    p.setBrush(_selected ? qbWithOpacity(t.accent, 0.18) : t.surfaceAlt);
    // Hover changes the fill only on unselected cells.
    if (hovered() && !_selected) p.setBrush(t.surfaceSunken);
    p.drawEllipse(circle);
    // The picture sits 4 px inside the outline, clipped to a circle.
    const QRectF inner = box.adjusted(4, 4, -4, -4);
    const QImage picture = QBAvatar::picture(_n, inner.width(), devicePixelRatioF());
    // When there's no picture, the cell shows only the outlined circle.
    if (!picture.isNull()) {
      QPainterPath clip;
      clip.addEllipse(inner);
      p.setClipPath(clip);
      p.drawImage(inner, picture);
    }
  }

 private:
  int _n;
  bool _selected;
};

// The grid of cells; lays them out square for its width.
class AvatarGrid : public QWidget {
 public:
  AvatarGrid(std::optional<int> current, std::function<void(int)> onPick, QWidget* parent) : QWidget(parent) {
    // Cells run from 1 to kAvatarCount; current == n is false for every cell when there is no
    // current avatar.
    for (int n = 1; n <= swmui::kAvatarCount; ++n)
      _cells.append(new AvatarCell(n, current == n, [onPick, n] { onPick(n); }, this));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  // The width less six gaps, split seven ways, never under 8 px; e.g. 400 px gives (400 − 48) / 7
  // ≈ 50.3 px cells.
  static qreal cellSize(int width) { return std::max(8.0, (width - kPickerGap * (kPickerColumns - 1)) / kPickerColumns); }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    const int rows = (swmui::kAvatarCount + kPickerColumns - 1) / kPickerColumns;
    // Rows are the count divided by seven and rounded up, e.g. three rows at 400 px give 3 × 50.3
    // + 2 × 8 ≈ 166.9, rounded up to 167.
    return int(std::ceil(rows * cellSize(width) + (rows - 1) * kPickerGap));
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    const qreal s = cellSize(width());
    for (int i = 0; i < _cells.size(); ++i) {
      // Cells fill row by row, e.g. index 9 is row 1, column 2, at x = 2 × (s + 8).
      const int r = i / kPickerColumns, c = i % kPickerColumns;
      _cells[i]->setGeometry(QRectF(c * (s + kPickerGap), r * (s + kPickerGap), s, s).toRect());
    }
  }

 private:
  QList<AvatarCell*> _cells;
};

// The card is at most 520 × 560, keeps 24 px from the window edges and has 20 px of inner padding.
constexpr qreal kPickerMaxWidth = 520, kPickerMaxHeight = 560, kPickerMargin = 24, kPickerPad = 20;

}  // namespace

AvatarPickerDialog::AvatarPickerDialog(std::optional<int> current, QBThemeMode mode,
                                       std::function<void(std::optional<int>)> answer, QWidget* window)
    : QWidget(window), _answer(std::move(answer)) {
  // Dialogs sit outside the screen's themed tree: carry the whole theme of the active look.
  QBTheme::buildThemeData(mode).applyTo(this);
  // The object name and accessible name label the overlay as a whole.
  setObjectName(QStringLiteral("avatarPicker"));
  setAccessibleName(QStringLiteral("Pick one"));
  const QBTheme& t = QBTheme::of(this);
  _card = new QWidget(this);
  auto* column = new QVBoxLayout(_card);
  column->setContentsMargins(kPickerPad, kPickerPad, kPickerPad, 14);
  column->setSpacing(12);
  auto* header = new QHBoxLayout;
  auto* titles = new QVBoxLayout;
  titles->setSpacing(6);
  titles->addWidget(new SwmText(QStringLiteral("AVATAR"), t.textStyles.eyebrow, false, _card));
  titles->addWidget(new SwmText(QStringLiteral("Pick one"), t.textStyles.title, false, _card));
  header->addLayout(titles, 1);
  // Closing answers with no value, the same as Cancel.
  auto* close = new QBModalCloseButton(QStringLiteral("Close"), [this] { choose(std::nullopt); }, _card);
  close->setAccessibleName(QStringLiteral("Close"));
  header->addWidget(close, 0, Qt::AlignTop);
  column->addLayout(header);

  _scroll = new QScrollArea(_card);
  _scroll->setFrameShape(QFrame::NoFrame);
  // A resizable scroll widget makes the grid follow the viewport's width, and its height-for-width
  // then gives the scroll range.
  _scroll->setWidgetResizable(true);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _scroll->viewport()->setAutoFillBackground(false);
  qbStyleScrollBar(_scroll->verticalScrollBar(), t);
  auto* grid = new AvatarGrid(current, [this](int n) { choose(n); }, _scroll);
  _scroll->setWidget(grid);
  grid->setAutoFillBackground(false);  // setWidget turns it on
  column->addWidget(_scroll, 1);

  auto* footer = new QHBoxLayout;
  // Clear is offered only when there is a current avatar, and answers -1.
  if (current) footer->addWidget(new SwmTextButton(QString::fromLatin1(qbicon::close), QStringLiteral("Clear"), [this] { choose(-1); }, _card));
  footer->addStretch(1);
  footer->addWidget(new SwmTextButton({}, QStringLiteral("Cancel"), [this] { choose(std::nullopt); }, _card));
  column->addLayout(footer);

  // The overlay covers the whole window, stays on top of its siblings, and the filter keeps its
  // size in step with the window.
  window->installEventFilter(this);
  setGeometry(window->rect());
  raise();
}

QRectF AvatarPickerDialog::cardRect() const {
  // E.g. a 600 × 500 window gives w = 520 and h = min(560, 452) = 452, so the card sits at (40,
  // 24).
  const qreal w = std::min(kPickerMaxWidth, width() - 2 * kPickerMargin);
  const qreal h = std::min(kPickerMaxHeight, height() - 2 * kPickerMargin);
  // Width and height are clamped at zero for windows smaller than the margins.
  return QRectF((width() - w) / 2, (height() - h) / 2, std::max(0.0, w), std::max(0.0, h));
}

void AvatarPickerDialog::choose(std::optional<int> answer) {
  // Taking the callback out of _answer means only the first choice answers; later clicks find it
  // empty.
  auto done = std::exchange(_answer, {});
  hide();
  // Deletion is deferred, so the dialog still exists while the answer runs right after.
  deleteLater();
  if (done) done(answer);
}

bool AvatarPickerDialog::eventFilter(QObject* watched, QEvent* event) {
  // Follows the window's size for as long as the dialog lives.
  if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  return QWidget::eventFilter(watched, event);
}

// The card's children use the same rect that paintEvent draws, so content and frame agree.
void AvatarPickerDialog::resizeEvent(QResizeEvent*) { _card->setGeometry(cardRect().toRect()); }

// Presses on the barrier are accepted so they don't reach widgets below; they don't close the
// picker.
void AvatarPickerDialog::mousePressEvent(QMouseEvent* e) { e->accept(); }

void AvatarPickerDialog::paintEvent(QPaintEvent*) {
  const QBTheme& t = QBTheme::of(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The barrier covers the whole window, then the shadow, the card fill and the border are painted
  // over it.
  p.fillRect(rect(), t.home.barrier);
  const QRectF card = cardRect();
  qbPaintShadows(p, card, 20, t.shadowLarge);
  p.fillPath(qbRoundedRect(card, 20), t.surface);
  // The border is 2 px when the theme reports isQuorbi, and 1 px otherwise.
  qbStrokeRoundedBox(p, card, 20, t.isQuorbi() ? 2 : 1, t.border);
}
