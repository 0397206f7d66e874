#pragma once
// The friends column at the right of the main window: the user's own line with the online
// switch, who of the friends studies, rests, idles or is away, and the way to the friends
// manager. While the home screen dims for idle focus it narrows to a strip of avatars grouped
// by status. It keeps no data: it recomputes its items from the service's lists on every
// change and every 30 s, and a row repaints only when what it shows changed.

#include <QDateTime>
#include <QMap>
#include <QPointer>
#include <functional>
#include <optional>

#include "core/study_with_me/friends_model.h"
#include "kit/qb_control.h"

class QBToggle;

class FriendsPanelFooter;
class FriendsPanelStrip;
class QScrollArea;
class QVBoxLayout;
class SwmContextMenu;
class SwmScreenService;

struct FriendsPanelHooks {
  std::function<void()> manageFriends;
  std::function<void(const FriendEdge&)> viewStats;
  std::function<void(const FriendEdge&, const PeerSession&)> askToJoin;
};

// Colours of a status: the pip (none for offline) and the text of its dot and remaining time.
struct PanelStatusColors {
  std::optional<QColor> pip;
  QColor text;
};
PanelStatusColors panelStatusColors(const QBTheme& t, swmui::PanelStatus status);

// The small switch of the user's presence.
QBToggle* onlineTogglePill(bool on, std::function<void(bool)> onChanged, QWidget* parent = nullptr);

// One friend of the expanded panel. setItem repaints only when a shown text or colour changed.
class FriendsPanelRow : public QBControl {
 public:
  FriendsPanelRow(swmui::FriendItem item, QWidget* parent = nullptr);
  void setItem(const swmui::FriendItem& item);
  const swmui::FriendItem& item() const { return _item; }
  QString subtitle() const { return swmui::panelRowSubtitle(_item); }
  quint64 paints() const { return _paints; }
  qreal hoverTint() const { return _hover.value(); }
  QSize sizeHint() const override { return {224, 46}; }
  // A secondary press at a global position.
  std::function<void(QPoint)> onContextMenu;

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  void onStateChanged() override;
  void mousePressEvent(QMouseEvent*) override;

 private:
  void _syncAvatar();
  // Name and the shown lines, for assistive tools.
  void _syncAccessible();
  swmui::FriendItem _item;
  QWidget* _avatar = nullptr;
  quint64 _paints = 0;
  QBAnimated<qreal> _hover{0};
};

class FriendsSidePanel : public QBControl {
 public:
  static constexpr int kExpandedWidth = 256;
  static constexpr int kCollapsedWidth = 64;
  static constexpr qint64 kRefreshMs = 30000;
  static constexpr qint64 kResizeMs = 220;

  FriendsSidePanel(SwmScreenService& service, FriendsPanelHooks hooks, QWidget* parent = nullptr);
  ~FriendsSidePanel() override;

  // The user's own study group (rows of its members read "in a study group").
  void setGroup(const swmui::MyGroup& group);
  // The home screen's idle dimming runs forward or has completed.
  void setDimmed(bool dimmed);
  // The window has room for the strip alone: the panel stays collapsed, and the strip's foot
  // opens the friends manager instead of widening it.
  void setNarrow(bool narrow);
  bool collapsed() const { return _narrow || ((_dimmed || _stripHeld) && !_expandedByUser); }
  // Whether the screen's layout has room for the panel; it shows only then, and only while the
  // service is ready.
  void setInLayout(bool shown);
  // Where the panel stands: its right edge, top and bottom in the parent's coordinates. Its
  // width follows the collapsed state.
  void setAnchor(int right, int top, int bottom);
  qreal shownWidth() const { return _width.value(); }

  // The items as last computed.
  const QList<swmui::FriendItem>& items() const { return _items; }
  // Recomputes the items as of the service's now (the 30 s timer calls this).
  void refresh();
  // Opens the friend menu of `edge` at a global position; the previous one closes first.
  void showContextMenu(const FriendEdge& edge, QPoint globalPos);
  SwmContextMenu* openMenu() const;

  QSize sizeHint() const override { return {kExpandedWidth, 580}; }

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  qreal outsideReach() const override { return 36; }
  bool interactive() const override { return false; }
  bool claimsPointer() const override { return true; }
  void resizeEvent(QResizeEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class MeHeader;
  class Summary;
  class SectionHeader;
  class EmptyState;

  void _onData();
  void _scheduleRefresh();
  void _applyCollapsed(bool animate);
  void _holdStrip(bool hold);
  void _place();
  void _rebuildList(const swmui::FriendGroups& groups);

  SwmScreenService& _service;
  FriendsPanelHooks _hooks;
  swmui::MyGroup _group;
  bool _dimmed = false;
  bool _narrow = false;
  bool _inLayout = true;
  bool _expandedByUser = false;
  // The screen brightened under a pointer on the strip: the strip stays until that pointer
  // leaves it or a press on it ends, so that it presses what it came for.
  bool _stripHeld = false;
  std::optional<QRect> _anchor;
  QList<swmui::FriendItem> _items;
  QList<int> _listeners;
  quint64 _refreshTimer = 0;
  quint64 _readyCheck = 0;
  qint64 _readyDelay = 250;
  QBAnimated<qreal> _width{kExpandedWidth};
  QBBackdropBlur _blur{this};

  QWidget* _expanded = nullptr;
  MeHeader* _me = nullptr;
  Summary* _summary = nullptr;
  QScrollArea* _scroll = nullptr;
  QWidget* _listContent = nullptr;
  QVBoxLayout* _list = nullptr;
  EmptyState* _empty = nullptr;
  FriendsPanelFooter* _footer = nullptr;
  FriendsPanelStrip* _strip = nullptr;
  QMap<QString, QPointer<FriendsPanelRow>> _rows;
  QList<QWidget*> _listOrder;
  QPointer<SwmContextMenu> _menu;
};
