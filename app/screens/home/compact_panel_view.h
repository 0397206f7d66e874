#pragma once
// The compact timer panel that fills the widget window (and the main window in
// compact-in-place): the mode, the time, the progress bar and two buttons.

#include <QWidget>

#include "screens/home/home_state.h"

class QBSlimProgress;
class QuorbiButton;

class CompactPanelView : public QWidget {
 public:
  // `isWidget` chooses "Back" (widget window) or "Full view" (main window) for the second button.
  CompactPanelView(const HomeActions* actions, bool isWidget, QWidget* parent = nullptr);

  void setState(TimerMode mode, bool running);
  // The clock tick; repaints the time and the bar alone.
  void setTick(const QString& text, double progress);
  // A transparent window: the panel draws its own frosted card; else the window's rounded
  // outline holds it and the panel fills it.
  void setTransparentWindow(bool transparent);

  QList<QWidget*> buttons() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void _placeProgress();
  TimerMode _mode = TimerMode::study;
  bool _running = false;
  bool _transparent = false;
  QString _text = QStringLiteral("25:00");
  QuorbiButton *_toggle = nullptr, *_second = nullptr;
  QBSlimProgress* _progress = nullptr;
};
