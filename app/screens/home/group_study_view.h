#pragma once
// The home screen's side of group study: the incoming invite banner, the invite dialog and the
// waiting dialog of a guest, all drawn from the service's lists and the group's state.

#include <QObject>
#include <QPointer>
#include <functional>

class FocusEngine;
class GroupSync;
class GuestWaitingDialog;
class HomeScreen;
class IncomingInviteBanner;
class InviteFriendsDialog;
class SwmScreenService;

class GroupStudyView : public QObject {
 public:
  // Everything given outlives this view; the banner and dialogs live on `screen`; `toast`
  // shows one line.
  GroupStudyView(HomeScreen* screen, GroupSync& group, SwmScreenService& service, FocusEngine& engine,
                 std::function<void(const QString&)> toast, QObject* parent = nullptr);
  ~GroupStudyView() override;

  // "Invite friends to focus": a toast instead when nobody can be invited.
  void openInviteDialog();
  // After a phase ended for a guest; `closed` runs once the dialog has closed by any path.
  void showWaitingDialog(std::function<void()> closed);

  IncomingInviteBanner* banner() const;
  InviteFriendsDialog* inviteDialog() const;
  GuestWaitingDialog* waitingDialog() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _rebuildBanner();
  void _rebuildIndicator();
  void _placeBanner();

  HomeScreen* _screen;
  GroupSync& _group;
  SwmScreenService& _service;
  FocusEngine& _engine;
  std::function<void(const QString&)> _toast;
  QPointer<IncomingInviteBanner> _banner;
  QPointer<InviteFriendsDialog> _invite;
  QPointer<GuestWaitingDialog> _waiting;
  int _invitesListener = 0, _friendsListener = 0, _waitingListener = 0;
  int _indicatorFriends = 0, _indicatorPeers = 0, _indicatorGuests = 0;
  QString _pillLabel;  // the guest's plain pill shown now, empty when none
};
