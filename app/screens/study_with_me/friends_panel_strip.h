#pragma once
// The friends panel narrowed while the home screen dims: the user's avatar and the friends'
// avatars grouped by status, a few of each with "+n" for the rest, and the way back to the
// expanded list.

#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>

#include "core/study_with_me/friends_model.h"

class FriendsPanelFooter;
class QVBoxLayout;

class FriendsPanelStrip : public QWidget {
 public:
  // The foot widens the panel, or where it may not widen, opens the friends manager.
  FriendsPanelStrip(std::function<void()> onExpand, std::function<void()> onManage, QWidget* parent);
  void setExpandable(bool expandable);
  bool expandable() const { return _expandable; }
  // A click and a secondary press on a friend's avatar, while the strip may not widen.
  std::function<void(const FriendEdge&)> onViewStats;
  std::function<void(const FriendEdge&, QPoint)> onContextMenu;
  void setProfile(const std::shared_ptr<const MyProfile>& me);
  // Rebuilt only when what the strip shows changed.
  void setGroups(const swmui::FriendGroups& groups);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QWidget* _groups;
  QVBoxLayout* _column;
  FriendsPanelFooter* _footer;
  std::function<void()> _onExpand, _onManage;
  bool _expandable = true;
  std::tuple<std::optional<int>, QString, int, bool> _me{std::nullopt, QString(), -1, false};
  QStringList _shown{QStringLiteral("-")};
};
