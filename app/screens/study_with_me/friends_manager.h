#pragma once
// The signed-in face of the friends overlay: the user's own profile cards, the add-friend field,
// the overlay's message line and the friendships grouped into pending requests, friends and sent
// requests; "Sign out" and "Done" below.

#include <QList>
#include <QWidget>
#include <functional>
#include <memory>

#include "core/study_with_me/study_with_me_records.h"
#include "screens/study_with_me/profile_cards.h"

class QBTextController;
class QScrollArea;
class QVBoxLayout;
class SwmScreenService;

// One group of the friends list under its heading, in the service's order.
struct FriendSection {
  QString heading;
  QList<FriendEdge> members;
  bool operator==(const FriendSection&) const = default;
};
// "Pending requests", "Friends", "Sent (waiting)"; groups without members are left out.
QList<FriendSection> friendSections(const QList<FriendEdge>& friends);

// The friendships, redrawn whenever the service publishes a new list.
class FriendsList : public QWidget {
 public:
  FriendsList(SwmScreenService& service, std::function<void(const FriendEdge&)> onViewStats, QWidget* parent = nullptr);
  ~FriendsList() override;
  // The headings and rows shown, top to bottom (a heading reads "# heading").
  QStringList shownLines() const;

 private:
  void _rebuild();

  SwmScreenService& _service;
  std::function<void(const FriendEdge&)> _onViewStats;
  int _listener = 0;
  QVBoxLayout* _column;
  QList<FriendSection> _shown;
  bool _built = false;
};

class FriendsManager : public QWidget {
 public:
  struct Actions {
    std::function<void()> signOut;
    std::function<void()> done;
    std::function<void(const FriendEdge&)> viewStats;
  };
  FriendsManager(SwmScreenService& service, QBTextController* addFriendText, SwmMessages messages, Actions actions,
                 QWidget* parent = nullptr);
  // The profile to draw; none shows "Loading profile…".
  void setProfile(std::shared_ptr<const MyProfile> profile);
  // The message line: the error in the error colour, else the info in the caption colour.
  void setMessage(const std::optional<QString>& error, const std::optional<QString>& info);
  QString messageLine() const;

  AvatarPickerCard* avatarCard() const { return _avatar; }
  StatusTextCard* statusCard() const { return _status; }
  StatsPrivacyToggle* privacyCard() const { return _privacy; }
  ShareCodeCard* shareCard() const { return _share; }
  AddFriendField* addFriendField() const { return _add; }
  FriendsList* friendsList() const { return _list; }

 private:
  void _build(const MyProfile& profile);

  SwmScreenService& _service;
  QPointer<QBTextController> _addFriendText;
  SwmMessages _messages;
  Actions _actions;
  QWidget* _loading;
  QScrollArea* _scroll;
  QWidget* _body;
  QVBoxLayout* _column = nullptr;
  AvatarPickerCard* _avatar = nullptr;
  StatusTextCard* _status = nullptr;
  StatsPrivacyToggle* _privacy = nullptr;
  ShareCodeCard* _share = nullptr;
  AddFriendField* _add = nullptr;
  QBTextView* _message = nullptr;
  FriendsList* _list = nullptr;
};
