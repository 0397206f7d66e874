/*
 * Builds the invite-friends dialog: a checkbox row per friend in a scrolling list, a row switching
 * between open and private session, and Cancel / Send invite, with a selection count in the
 * footer. Taps only change _selected and _open, then call _refresh, which pushes that state to
 * every checkbox, the session row and the send label. heightForWidth, resizeEvent and paintEvent
 * follow the same vertical steps. After send, _sending blocks friend taps, the session switch and
 * further sends.
 */
#include "screens/study_with_me/invite_dialog.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>

#include "kit/buttons.h"
#include "kit/form_controls.h"
#include "kit/qb_paint.h"
#include "kit/qb_text.h"
#include "kit/scroll_bars.h"
#include "screens/study_with_me/avatar_view.h"

namespace {
constexpr double kSide = 24, kTop = 22, kBottom = 20, kSessionHeight = 56, kFooterHeight = 44, kListRadius = 12;
}  // namespace

// ---- the check box

InviteCheckbox::InviteCheckbox(bool checked, QWidget* parent)
    : QBControl(parent), _checked(checked), _shown(checked ? 1 : 0) {
  setFixedSize(18, 18);
  // Each animation step of _shown repaints the box.
  _shown.setOwner(this, [this] { refresh(); });
}

void InviteCheckbox::setChecked(bool checked) {
  // The same value does not restart the animation.
  if (checked == _checked) return;
  _checked = checked;
  _shown.animateTo(checked ? 1 : 0, kAnimationMs, QEasingCurve(QEasingCurve::OutCubic));
}

void InviteCheckbox::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  const qreal v = _shown.value();
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = box.adjusted(0.75, 0.75, -0.75, -0.75);
  // Border and fill blend from the neutral to the accent colours by v; at v = 0.5 they are
  // halfway.
  p.setPen(QPen(qbLerp(t.border, t.accentStrong, v), 1.5));
  p.setBrush(qbLerp(t.surface, t.accent, v));
  p.drawRoundedRect(r, 5, 5);
  // The check fades in with v and is skipped while nearly invisible.
  if (v > 0.01) {
    QColor mark = t.onAccent;
    mark.setAlphaF(mark.alphaF() * v);
    qbPaintIcon(p, box, QString::fromLatin1(qbicon::check), 13, mark);
  }
}

// ---- a friend's row

class InviteFriendsDialog::FriendRow : public QBControl {
 public:
  // The avatar starts with the online colour; _syncDot sets the real one on show and on each look
  // change.
  FriendRow(const FriendEdge& edge, bool online, bool first, std::function<void()> onTap, QWidget* parent)
      : QBControl(parent), _name(edge.displayName), _online(online), _first(first) {
    setOnClick(std::move(onTap));
    setAccessibleName(edge.displayName);
    setFixedHeight(kRowHeight);
    // Starts unchecked; the dialog's _refresh sets the real state.
    box = new InviteCheckbox(false, this);
    _avatar = new QBAvatar({edge.avatarId, edge.displayName, 32, QBTheme::of(this).controls.presenceOnline}, this);
  }
  InviteCheckbox* box;

 protected:
  void resizeEvent(QResizeEvent*) override {
    // Columns: checkbox at 14, avatar at 44, text from 88.
    box->move(14, (height() - 18) / 2);
    _avatar->setGeometry(44, (height() - 32) / 2, 32, 32);
  }
  // An offline friend's dot is in the faint ink of the look the row shows in.
  void showEvent(QShowEvent*) override { _syncDot(); }
  void onLookChanged() override {
    _syncDot();
    QBControl::onLookChanged();
  }
  void paintControl(QPainter& p, const QRectF& r) override {
    const QBTheme& t = drawTheme();
    // A hairline at 40 % of the border's alpha, inset 12 px, separates each row from the one
    // above; the first has none.
    if (!_first) {
      QColor line = t.border;
      line.setAlphaF(line.alphaF() * 0.4);
      p.fillRect(QRectF(r.left() + 12, r.top(), r.width() - 24, 1), line);
    }
    const QBTextStyle& name = t.textStyles.bodyStrong;
    const QBTextStyle& state = t.textStyles.caption;
    const qreal left = r.left() + 88, width = r.width() - 88 - 12;
    const qreal nh = QBText::lineHeight(name), sh = QBText::lineHeight(state);
    // Name and state lines are centred together on the row.
    const qreal top = r.center().y() - (nh + sh) / 2;
    QBText::draw(p, QRectF(left, top, width, nh), name, _name);
    QBText::draw(p, QRectF(left, top + nh, width, sh), state,
                 _online ? QStringLiteral("online") : QStringLiteral("offline"));
  }

 private:
  void _syncDot() {
    QBAvatarParams shown = _avatar->params();
    shown.statusColor = _online ? drawTheme().controls.presenceOnline : drawTheme().inkFaint;
    _avatar->setParams(shown);
  }
  QString _name;
  bool _online, _first;
  QBAvatar* _avatar;
};

// ---- the session type row

class InviteFriendsDialog::SessionRow : public QBControl {
 public:
  // A tap anywhere on the row flips the state through onTap; the switch reports its own new value
  // through onToggle.
  SessionRow(bool open, std::function<void()> onTap, std::function<void(bool)> onToggle, QWidget* parent)
      : QBControl(parent), _open(open) {
    setOnClick(std::move(onTap));
    toggle = new QBToggle(open, std::move(onToggle), QBToggle::settingColor, this);
    toggle->setAccessibleName(QStringLiteral("Open session"));
  }
  void setOpen(bool open) {
    _open = open;
    // Keeps the switch in step when the state was changed by a row tap.
    toggle->setValue(open);
    setAccessibleName(open ? QStringLiteral("Open session") : QStringLiteral("Private session"));
    refresh();
  }
  QBToggle* toggle;

 protected:
  // The switch sits 4 px from the right edge and is centred for a 40×22 size.
  void resizeEvent(QResizeEvent*) override { toggle->move(width() - 40 - 4, (height() - 22) / 2); }
  void paintControl(QPainter& p, const QRectF& r) override {
    const QBTheme& t = drawTheme();
    qbPaintIcon(p, QRectF(r.left(), r.center().y() - 12, 24, 24),
                _open ? QStringLiteral("lock_open") : QStringLiteral("lock"), 20, t.inkSoft);
    const QBTextStyle& title = t.textStyles.bodyStrong;
    const QBTextStyle& hint = t.textStyles.caption;
    // Text runs between the 24 px icon (plus gap) and the 52 px kept for the switch.
    const qreal left = r.left() + 36, width = r.width() - 36 - 52;
    const qreal th = QBText::lineHeight(title), hh = QBText::lineHeight(hint);
    const qreal top = r.center().y() - (th + hh) / 2;
    QBText::draw(p, QRectF(left, top, width, th), title,
                 _open ? QStringLiteral("Open session") : QStringLiteral("Private session"));
    QBText::draw(p, QRectF(left, top + th, width, hh), hint,
                 _open ? QStringLiteral("Friends can also ask to join.") : QStringLiteral("Only invited friends can join."));
  }

 private:
  bool _open;
};

// ---- the dialog

InviteFriendsDialog::InviteFriendsDialog(Params params, QWidget* parent)
    : QWidget(parent), _params(std::move(params)), _open(_params.open) {
  setObjectName(QStringLiteral("inviteFriendsDialog"));
  _scroll = new QScrollArea(this);
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _scroll->setWidgetResizable(true);
  _scroll->viewport()->setAutoFillBackground(false);
  qbStyleScrollBar(_scroll->verticalScrollBar(), QBTheme::of(this));
  auto* list = new QWidget;
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  for (int i = 0; i < _params.friends.size(); ++i) {
    const FriendEdge& edge = _params.friends[i];
    // Online is judged as of params.now. The captured index maps a tap back to _params.friends.
    auto* row = new FriendRow(edge, edge.effectiveOnlineAt(_params.now), i == 0, [this, i] { tapFriend(i); }, list);
    column->addWidget(row);
    _rows << row;
  }
  // The stretch keeps rows at the top when there are fewer than fill the list.
  column->addStretch();
  _scroll->setWidget(list);
  list->setAutoFillBackground(false);  // setWidget turns it on: the rows show on the dialog's fill

  _session = new SessionRow(
      _open, [this] { tapSessionRow(); }, [this](bool v) { setOpenFromToggle(v); }, this);

  _cancel =
      qbButton(qbbuttons::small(qbbuttons::ghost), QStringLiteral("Cancel"), [this] { this->cancel(); }, {}, this);
  _send = qbButton(qbbuttons::large(qbbuttons::primary), QStringLiteral("Send invite"), [this] { send(); },
                   QStringLiteral("send"), this);
  // Pushes the initial selection and session state into the new children.
  _refresh();
}

QString InviteFriendsDialog::footerText() const { return groupsync::selectionText(_selected.size()); }

void InviteFriendsDialog::tapFriend(int index) {
  // Ignored while sending or for an index outside the list.
  if (_sending || index < 0 || index >= _params.friends.size()) return;
  const QString id = _params.friends[index].otherId();
  // removeOne fails only if the id was not selected, so the tap selects it; ids stay in the order
  // first picked.
  if (!_selected.removeOne(id)) _selected.append(id);
  _refresh();
}

void InviteFriendsDialog::tapSessionRow() { setOpenFromToggle(!_open); }

void InviteFriendsDialog::setOpenFromToggle(bool open) {
  if (_sending) return;
  _open = open;
  _refresh();
}

void InviteFriendsDialog::send() {
  // Nothing happens with no one selected. _sending is set before the callback, so a second press
  // during it is ignored.
  if (_sending || _selected.isEmpty()) return;
  _sending = true;
  _refresh();
  if (_params.onSend) _params.onSend(_selected, _open);
}

void InviteFriendsDialog::cancel() {
  if (_params.onCancel) _params.onCancel();
}

void InviteFriendsDialog::_refresh() {
  // Row i was built from friends[i], so the two lists share indices.
  for (int i = 0; i < _rows.size(); ++i) _rows[i]->box->setChecked(_selected.contains(_params.friends[i].otherId()));
  _session->setOpen(_open);
  _send->setLabel(_sending ? QStringLiteral("Sending\u2026") : QStringLiteral("Send invite"));
  update();
}

double InviteFriendsDialog::_explanationHeight(double width) const {
  const QBTextStyle& caption = QBTheme::of(this).home.caption;
  return QBText::measure(caption, _params.offer.explanation(), width, QBTextOptions::paragraph(), this).height();
}

int InviteFriendsDialog::_listHeight() const {
  // Rows times kRowHeight, capped at kMaxListHeight, beyond which the list scrolls; no friends
  // give 0.
  return std::min<int>(kMaxListHeight, int(_params.friends.size()) * kRowHeight);
}

namespace {
double titleHeight(const QWidget* w) { return QBText::lineHeight(QBTheme::of(w).home.dialogTitle); }
}  // namespace

int InviteFriendsDialog::heightForWidth(int width) const {
  const double inner = width - 2 * kSide;
  // From the top: 22, eyebrow 14, 8, title, 6, explanation, 14, list, 10, session 56, 10, footer
  // 44, 20.
  return int(std::lround(kTop + 14 + 8 + titleHeight(this) + 6 + _explanationHeight(inner) + 14 + _listHeight() + 10 +
                         kSessionHeight + 10 + kFooterHeight + kBottom));
}

void InviteFriendsDialog::resizeEvent(QResizeEvent*) {
  const double inner = width() - 2 * kSide;
  double y = kTop + 14 + 8 + titleHeight(this) + 6 + _explanationHeight(inner) + 14;
  _scroll->setGeometry(QRectF(kSide, y, inner, _listHeight()).toRect());
  y += _listHeight() + 10;
  // The session row is inset 4 px on each side of the content width.
  _session->setGeometry(QRectF(kSide + 4, y, inner - 8, kSessionHeight).toRect());
  y += kSessionHeight + 10;
  const QSize s = _send->sizeHint(), c = _cancel->sizeHint();
  const double mid = y + kFooterHeight / 2;
  // Send is right-aligned, and Cancel sits 10 px to its left, both centred in the footer row.
  _send->setGeometry(QRectF(kSide + inner - s.width(), mid - s.height() / 2.0, s.width(), s.height()).toRect());
  _cancel->setGeometry(
      QRectF(_send->x() - 10 - c.width(), mid - c.height() / 2.0, c.width(), c.height()).toRect());
}

void InviteFriendsDialog::paintEvent(QPaintEvent*) {
  const QBTheme& t = QBTheme::of(this);
  const QBHomeStyle& style = t.home;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double inner = width() - 2 * kSide;
  QBText::draw(p, QRectF(kSide, kTop, inner, 14), style.eyebrow, QStringLiteral("INVITE TO FOCUS"));
  const double th = titleHeight(this);
  QBText::draw(p, QRectF(kSide, kTop + 22, inner, th), style.dialogTitle, QStringLiteral("Sync your timer with friends"));
  const QBTextOptions wrap = QBTextOptions::paragraph(Qt::AlignLeft | Qt::AlignTop);
  const double eh = _explanationHeight(inner);
  QBText::draw(p, QRectF(kSide, kTop + 22 + th + 6, inner, eh), style.caption, _params.offer.explanation(), wrap);
  p.setPen(Qt::NoPen);
  p.setBrush(t.surfaceAlt);
  // The list's rounded backing is painted here, since the scroll area and list fill no background.
  p.drawPath(qbRoundedRect(QRectF(_scroll->geometry()), kListRadius));
  // QRect::bottom is the last pixel row, so +11 leaves the same 10 px gap the layout uses; the
  // text ends 10 px before Cancel.
  const QRectF footer(kSide, _session->geometry().bottom() + 11, _cancel->x() - 10 - kSide, kFooterHeight);
  QBText::draw(p, footer, t.textStyles.caption, footerText());
}
