#pragma once
// The study-with-me parts of the main window's home screen: the friends panel beside the main
// panel, which follows the idle dimming, and the friend statistics overlay above the other
// overlays, opened from the panel or the friends manager and closed by its own button.

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

#include "core/study_with_me/study_with_me_records.h"

class FriendStatsOverlay;
class FriendsSidePanel;
class HomeScreen;
class SwmScreenService;

class HomeFriends : public QObject {
 public:
  struct Hooks {
    // Opens the sign-in and friends overlay.
    std::function<void()> openFriendsManager;
    // Asks the host of a friend's running session to let this user join.
    std::function<void(const FriendEdge&, const PeerSession&)> askToJoin;
  };
  HomeFriends(HomeScreen* screen, SwmScreenService& service, Hooks hooks, QObject* parent = nullptr);
  ~HomeFriends() override;

  FriendsSidePanel* panel() const;
  FriendStatsOverlay* statsOverlay() const;

  // Shows the statistics of `edge` (a new loading for each friend shown).
  void viewStats(const FriendEdge& edge);
  void closeStats();
  // The host this window follows as a guest, if any.
  void setSyncedHostId(std::optional<QString> hostId);

 private:
  void _syncGroup();

  QPointer<HomeScreen> _screen;
  SwmScreenService& _service;
  Hooks _hooks;
  std::optional<QString> _syncedHostId;
  QPointer<FriendsSidePanel> _panel;
  QPointer<FriendStatsOverlay> _stats;
  int _guestsListener = 0;
};
