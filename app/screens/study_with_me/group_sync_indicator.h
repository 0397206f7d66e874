#pragma once
// The "Studying together" pill of a synchronised timer: up to five overlapping avatars, a "+n"
// chip for the rest, a green dot with a ring that grows out of it every 2.4 s, and the words.
// The ring repaints only the dot's box, a few times a second while it is visible, and not at
// all while the indicator is hidden, its window minimised, it has nobody to show, or the
// desktop asks for reduced motion (then there is no ring).

#include <QPointer>
#include <QWidget>

#include "core/study_with_me/friends_model.h"

class QBAnimationClock;

class GroupSyncIndicator : public QWidget {
 public:
  static constexpr qint64 kPulseMs = 2400;
  // The ring is visible for the first 70 % of a pulse and draws on the kit clock's beat, with
  // the other slow animations; it moves by less than a pixel a beat.
  static constexpr int kHeight = 26;

  explicit GroupSyncIndicator(QList<swmui::GroupSyncEntry> entries = {}, int maxVisible = swmui::kGroupSyncMaxVisible,
                              QWidget* parent = nullptr);
  ~GroupSyncIndicator() override;

  void setEntries(QList<swmui::GroupSyncEntry> entries);
  const QList<swmui::GroupSyncEntry>& entries() const { return _entries; }

  // The pulse's value now, 0..1, running since the indicator was made.
  qreal pulse() const;
  // Whether the ring is animating (shown, window not minimised, somebody to show, motion allowed).
  bool pulsing() const { return _tick != 0; }
  // The box of the pulsing dot and its ring.
  QRect dotRect() const;
  // The ring's scale and opacity at pulse value t.
  static qreal ringScale(qreal t) { return 0.6 + 1.2 * t; }
  static qreal ringOpacity(qreal t) { return t < 0.7 ? (1 - t / 0.7) * 0.5 : 0; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  bool event(QEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int _stackWidth() const;
  void _watchWindow();
  void _sync();
  void _stop();
  void _onTick();

  QList<swmui::GroupSyncEntry> _entries;
  int _maxVisible;
  qint64 _startMs;
  quint64 _tick = 0;
  QBAnimationClock* _clock = nullptr;
  QPointer<QWidget> _watched;
};
