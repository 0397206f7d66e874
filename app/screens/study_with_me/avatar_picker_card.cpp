/*
 * A profile card with three parts: an avatar button that opens a picker dialog, a name that
 * switches between display and editor in a stacked layout, and a presence pill that toggles
 * between online and invisible. The three private controls only draw and report clicks. The card
 * holds the state in _profile, _editing and _presenceBusy, and showMode pushes it into them after
 * every change. A name goes through the inherited submit. Presence and avatar go straight to the
 * service, and their results are reported through the messages.
 */
#include "screens/study_with_me/avatar_picker_card.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStackedLayout>
#include <cmath>

#include "core/study_with_me/friends_model.h"
#include "core/study_with_me/screen_service.h"
#include "kit/form_controls.h"
#include "kit/qb_paint.h"
#include "kit/qb_text.h"
#include "screens/study_with_me/avatar_picker_dialog.h"
#include "screens/study_with_me/avatar_view.h"
#include "screens/study_with_me/card_frame.h"
#include "screens/study_with_me/swm_controls.h"

using namespace swmcards;

namespace {

// The 48 px avatar that opens the picker: a soft glow while hovered.
class AvatarButton : public QBControl {
 public:
  AvatarButton(std::function<void()> onTap, QWidget* parent) : QBControl(parent) {
    setFixedSize(48, 48);
    setOnClick(std::move(onTap));
    setTooltip(QStringLiteral("Change avatar"), 500);
    setAccessibleName(QStringLiteral("Change avatar"));
    setTracksPress(false);
    _glow.setOwner(this, [this] { refresh(); });
  }
  void setProfile(const MyProfile& profile) {
    _params = {profile.avatarId, profile.displayName, 48, std::nullopt};
    refresh();
  }

 protected:
  qreal outsideReach() const override { return 12; }
  void onStateChanged() override {
    // The glow fades in or out over 120 ms, and each step refreshes the control.
    _glow.setTarget(hovered() ? 1.0 : 0.0, 120);
    refresh();
  }
  void paintControl(QPainter& p, const QRectF& box) override {
    const QBTheme& t = drawTheme();
    // The shadow is drawn only while the glow is above zero, scaled by its strength.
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
    // The text is capped so the icon always fits. In a 200 px box, a 250 px name gets 178 px and
    // the icon starts at 182.
    const qreal textWidth = std::min(QBText::width(style, _name, this), box.width() - iconBox - 4);
    // max guards boxes narrower than the icon, where the width would be negative.
    QBText::draw(p, QRectF(box.left(), box.top(), std::max(0.0, textWidth), box.height()), style, _name);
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
  void set(PresenceMode mode, bool busy) {
    _mode = mode;
    setAccessibleName(word());
    // The spinner starts only when busy turns on, so repeated calls while busy don't restart it.
    if (busy != _busy) {
      _busy = busy;
      if (busy) {
        unsetCursor();  // no hand while the change runs
        _turn();
      } else {
        _spin.jumpTo(0);
      }
    }
    // The width is refitted each time, because "Online" and "Invisible" differ in width.
    setFixedWidth(int(std::ceil(sizeHint().width())));
    refresh();
  }
  QString word() const { return _mode == PresenceMode::online ? QStringLiteral("Online") : QStringLiteral("Invisible"); }
  QSize sizeHint() const override {
    const QBTheme& t = QBTheme::of(this);
    // 10 padding, 9 dot, 6 gap, the word, 6 gap, 14 icon, 10 padding. That is 55 px plus the text,
    // and it matches the positions paintControl uses.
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
    p.fillPath(qbRoundedRect(pill, pill.height() / 2), t.surfaceAlt);
    qbStrokeRoundedBox(p, pill, pill.height() / 2, 1, t.border);
    const qreal cy = box.center().y();
    p.setPen(Qt::NoPen);
    p.setBrush(_mode == PresenceMode::online ? t.controls.presenceOnline : t.inkFaint);
    p.drawEllipse(QRectF(box.left() + 10, cy - 4.5, 9, 9));
    const QBTextStyle style = _style(t);
    const qreal textLeft = box.left() + 25;
    QBText::draw(p, QRectF(textLeft, box.top(), QBText::width(style, word(), this) + 1, box.height()), style, word());
    const QRectF tail(box.right() - 10 - 14, cy - 7, 14, 14);
    if (_busy) {
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(t.inkSoft, 1.6, Qt::SolidLine, Qt::RoundCap));
      const QRectF ring = QRectF(0, 0, 10, 10).translated(tail.center() - QPointF(5, 5));
      // Qt angles are in sixteenths of a degree. The negative start turns the 270° arc clockwise
      // as the spin goes from 0 to 1.
      p.drawArc(ring, int(-_spin.value() * 360 * 16), 270 * 16);
    } else {
      qbPaintIcon(p, tail, QStringLiteral("unfold_more"), 14, t.inkSoft);
    }
  }

 private:
  static QBTextStyle _style(const QBTheme& t) { return t.textStyles.bodyStrong.withSize(12).withWeight(700).withColor(t.ink); }
  // One turn a second while busy.
  void _turn() {
    _spin.jumpTo(0);
    // On completion it starts another turn only while still busy. Once busy clears, set jumps to 0
    // and the loop ends.
    _spin.animateTo(1, 1000, QEasingCurve(QEasingCurve::Linear), [this] {
      if (_busy) _turn();
    });
  }
  PresenceMode _mode = PresenceMode::online;
  bool _busy = false;
  QBAnimated<qreal> _spin{0};
};

}  // namespace

AvatarPickerCard::AvatarPickerCard(SwmScreenService& service, const MyProfile& profile, SwmMessages messages,
                                   QWidget* parent)
    : InlineEditCard(service, profile, std::move(messages), swmui::kMaxNameGraphemes, parent) {
  QWidget* frame = nullptr;
  QHBoxLayout* row = cardRow(this, {12, 12, 12, 12}, 12, &frame);

  auto* avatar = new AvatarButton([this] { openPicker(); }, frame);
  _avatar = avatar;
  row->addWidget(avatar);

  auto* nameArea = new QWidget(frame);
  nameArea->setFixedHeight(28);
  auto* stack = new QStackedLayout(nameArea);
  auto* display = new NameDisplay([this] { startEditing(); }, nameArea);
  _nameDisplay = display;
  stack->addWidget(display);
  _editor = new QWidget(nameArea);
  auto* editRow = new QHBoxLayout(_editor);
  editRow->setContentsMargins(0, 0, 0, 0);
  editRow->setSpacing(4);
  // _input, _cancel and _save are laid out in the edit row after this call.
  makeEditor(QStringLiteral("Display name"), {}, _editor);
  editRow->addWidget(_input, 1);
  editRow->addWidget(_cancel);
  editRow->addWidget(_save);
  stack->addWidget(_editor);
  row->addWidget(nameArea, 1, Qt::AlignVCenter);

  auto* pill = new PresencePill([this] { togglePresence(); }, frame);
  _pill = pill;
  row->addWidget(pill, 0, Qt::AlignVCenter);
  // Puts the initial profile into the controls and picks the display or the editor.
  showMode();
}

AvatarPickerCard::~AvatarPickerCard() {
  // A picker this card opened goes with it; its answer would have nowhere to go.
  if (_picker) delete _picker.data();
}

void AvatarPickerCard::setProfile(const MyProfile& profile) { takeProfile(profile); }

bool AvatarPickerCard::event(QEvent* e) {
  if (e->type() == QBTheme::changeEventType() && _picker) {
    // The picker has the window as its parent, not this card. It is handed this card's theme mode
    // on each theme change.
    QBTheme::buildThemeData(QBTheme::of(this).mode).applyTo(_picker);
    QBTheme::announceChange(_picker);
  }
  return InlineEditCard::event(e);
}

void AvatarPickerCard::showMode() {
  // These casts hold because the constructor stored exactly these types in the members.
  static_cast<AvatarButton*>(_avatar)->setProfile(_profile);
  static_cast<NameDisplay*>(_nameDisplay)->setName(_profile.displayName);
  static_cast<PresencePill*>(_pill)->set(_profile.presence, _presenceBusy);
  // The stack is the layout of the name area that holds the editor.
  auto* stack = static_cast<QStackedLayout*>(_editor->parentWidget()->layout());
  stack->setCurrentWidget(_editing ? _editor : static_cast<QWidget*>(_nameDisplay));
  showEditor();
}

void AvatarPickerCard::save() {
  if (_saving) return;
  const QString name = _ctrl->text().trimmed();
  // An empty name is refused. An unchanged one leaves editing without a request.
  if (name.isEmpty()) return _messages.error(QStringLiteral("Display name can't be empty."));
  if (name == _profile.displayName) return leaveEditing();
  // At most 24 UTF-16 units, cut where a whole character ends.
  const QString sent = swmui::cutUtf16(name, swmui::kMaxNameGraphemes);
  submit([this, sent](SwmVoidResult done) { _service.updateDisplayName(sent, std::move(done)); },
         QStringLiteral("Display name updated."), QStringLiteral("Couldn't save name: "));
}

// _profile is not changed here. The pill keeps the old mode until a new profile is taken in
// through setProfile.
void AvatarPickerCard::togglePresence() {
  if (_presenceBusy) return;
  const PresenceMode next = _profile.presence == PresenceMode::online ? PresenceMode::invisible : PresenceMode::online;
  // Set before the call so showMode shows the spinner and a second tap is ignored.
  _presenceBusy = true;
  showMode();
  _service.setPresence(next, swmGuarded(this, [this, next](std::expected<void, QString> result) {
                         _presenceBusy = false;
                         showMode();
                         if (!result) return _messages.error(QStringLiteral("Couldn't update status: ") + result.error());
                         _messages.info(next == PresenceMode::online ? QStringLiteral("You're visible to friends now.")
                                                                     : QStringLiteral("You're invisible. Friends won't see you."));
                       }));
}

// One picker at a time. It captures the service and the messages but not this card.
void AvatarPickerCard::openPicker() {
  if (_picker) return;
  // The messages are the overlay's own guarded callbacks, so the outcome is reported even when
  // this card has been rebuilt meanwhile.
  auto answer = [&service = _service, messages = _messages](std::optional<int> chosen) {
    if (!chosen) return;
    // −1 means clear, sent as no avatar. A chosen nothing, meaning the picker was dismissed, sends
    // no request.
    const bool clear = *chosen == -1;
    service.updateAvatarId(clear ? std::nullopt : chosen, [messages, clear](std::expected<void, QString> result) {
      if (!result) return messages.error(QStringLiteral("Couldn't save avatar: ") + result.error());
      messages.info(clear ? QStringLiteral("Avatar cleared.") : QStringLiteral("Avatar updated."));
    });
  };
  _picker = new AvatarPickerDialog(_profile.avatarId, QBTheme::of(this).mode, std::move(answer), window());
  _picker->show();
}
