#pragma once
// One friend's focus history over the main window: the focus time of a scope with the week's
// sparkline, the counts of blocks, breaks and nudges with the friend's streak, and the activity
// rail of the last three months. A friend who keeps statistics private gets a notice and no
// request. The statistics load once, when the overlay opens; an answer that arrives after it
// closed touches nothing.

#include <QDate>
#include <QPointer>
#include <functional>
#include <optional>

#include "core/home_model/friend_stats_model.h"
#include "core/study_with_me/study_with_me_records.h"
#include "kit/qb_control.h"

class QScrollArea;
class QStackedLayout;
class SwmScreenService;

class FriendStatsOverlay : public QBControl {
 public:
  FriendStatsOverlay(SwmScreenService& service, FriendEdge friendEdge, std::function<void()> onClose,
                     QWidget* parent = nullptr);
  ~FriendStatsOverlay() override;

  const FriendEdge& friendEdge() const { return _friend; }
  bool loading() const { return _loading; }
  const std::optional<FriendStats>& stats() const { return _stats; }
  swmui::FriendStatsScope scope() const { return _scope; }
  void setScope(swmui::FriendStatsScope scope);
  const std::optional<QDate>& hoveredDay() const { return _hoveredDay; }
  void setHoveredDay(std::optional<QDate> day);
  // The texts shown now, top to bottom (for reading the overlay as a list of lines).
  QStringList shownTexts() const;

  // The main panel's size in a window of `window`; the rail is 200 wide and as high.
  static QSize mainPanelSize(QSize window);
  static constexpr int kRailWidth = 200;
  static constexpr int kGap = 10;
  static constexpr int kMargin = 24;

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  bool interactive() const override { return false; }
  bool claimsPointer() const override { return true; }
  void resizeEvent(QResizeEvent*) override;

 private:
  class Main;
  class Rail;

  void _load();
  void _showState();
  void _place();

  SwmScreenService& _service;
  FriendEdge _friend;
  std::function<void()> _onClose;
  std::optional<FriendStats> _stats;
  bool _loading = true;
  swmui::FriendStatsScope _scope = swmui::FriendStatsScope::today;
  std::optional<QDate> _hoveredDay;
  QDate _today;

  QScrollArea* _scroll = nullptr;
  QWidget* _content = nullptr;
  QWidget* _mainPanel = nullptr;
  QWidget* _railPanel = nullptr;
  Main* _main = nullptr;
  Rail* _rail = nullptr;
};
