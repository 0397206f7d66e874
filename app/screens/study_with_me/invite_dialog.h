#pragma once
// The dialog in which a host picks friends to invite: who is listed and what is offered are
// fixed when it opens; the choice of friends, "Open session" and the sending state change.

#include <QStringList>
#include <functional>

#include "core/study_with_me/group_sync.h"
#include "kit/qb_control.h"

class QBAvatar;
class QBToggle;
class QScrollArea;
class QuorbiButton;

// The 18 × 18 box of a friend's row.
class InviteCheckbox : public QBControl {
 public:
  static constexpr int kAnimationMs = 140;
  explicit InviteCheckbox(bool checked, QWidget* parent = nullptr);
  void setChecked(bool checked);
  bool checked() const { return _checked; }
  // 0 unchecked .. 1 checked, as drawn now.
  qreal shown() const { return _shown.value(); }
  QSize sizeHint() const override { return {18, 18}; }

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  bool interactive() const override { return false; }

 private:
  bool _checked;
  QBAnimated<qreal> _shown;
};

class InviteFriendsDialog : public QWidget {
 public:
  struct Params {
    QList<FriendEdge> friends;  // eligible, in the order shown
    groupsync::InviteOffer offer;
    bool open = true;  // "Open session" at first
    QDateTime now;     // for the online dots
    // Send: the selected ids in the order picked and the open choice; the caller closes.
    std::function<void(const QStringList&, bool)> onSend;
    std::function<void()> onCancel;
  };
  static constexpr int kMaxListHeight = 280, kRowHeight = 52;

  explicit InviteFriendsDialog(Params params, QWidget* parent = nullptr);

  const QStringList& selected() const { return _selected; }
  bool open() const { return _open; }
  bool sending() const { return _sending; }
  // What the footer reads now.
  QString footerText() const;
  // A tap on friend i's row, on the session-type row, on its toggle, on Send and on Cancel.
  void tapFriend(int index);
  void tapSessionRow();
  void setOpenFromToggle(bool open);
  void send();
  void cancel();

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void resizeEvent(QResizeEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  class FriendRow;
  class SessionRow;
  void _refresh();
  double _explanationHeight(double width) const;
  int _listHeight() const;

  Params _params;
  QStringList _selected;
  bool _open;
  bool _sending = false;
  QScrollArea* _scroll = nullptr;
  QList<FriendRow*> _rows;
  SessionRow* _session = nullptr;
  QuorbiButton *_cancel = nullptr, *_send = nullptr;
};
