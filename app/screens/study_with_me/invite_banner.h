#pragma once
// The card that offers the newest incoming invite or join request: the other party's avatar,
// "FOCUS INVITE" or "JOIN REQUEST", one line of who and how long, and Decline / Accept.

#include <functional>

#include "core/study_with_me/group_sync.h"
#include "kit/qb_control.h"

class QBAvatar;
class QuorbiButton;

class IncomingInviteBanner : public QBControl {
 public:
  static constexpr int kTop = 18, kSide = 16, kMaxSlotWidth = 460, kHeight = 64;

  IncomingInviteBanner(groupsync::BannerContent content, std::function<void()> onAccept,
                       std::function<void()> onDecline, QWidget* parent = nullptr);

  const groupsync::BannerContent& content() const { return _content; }
  // The card's place on a screen of `screen` size: centred, 18 from the top, in a slot at most
  // 460 wide with 16 on each side.
  static QRect placement(QSize screen);
  QSize sizeHint() const override { return {kMaxSlotWidth - 2 * kSide, kHeight}; }
  // The offer's line as drawn: a name too long for the card is cut before what follows it.
  QString shownLine(const QBTheme& t) const;

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  qreal outsideReach() const override { return 24; }
  bool interactive() const override { return false; }
  bool claimsPointer() const override { return true; }
  void resizeEvent(QResizeEvent*) override;

 private:
  QRectF _textRect() const;

  groupsync::BannerContent _content;
  QBAvatar* _avatar = nullptr;
  QuorbiButton *_decline = nullptr, *_accept = nullptr;
};
