#pragma once
// Base of the kit's controls: keeps hover, press, keyboard-focus and disabled state, shows the
// hand cursor, claims drags, runs the click callback, and paints through a halo when it draws
// beyond its box.

#include <QWidget>
#include <functional>
#include <memory>

#include "kit/qb_animation.h"
#include "kit/qb_paint.h"
#include "kit/theme/qb_theme.h"

class QBControl : public QWidget {
 public:
  explicit QBControl(QWidget* parent = nullptr);
  ~QBControl() override;

  // Runs on a left click released over the control, and on Space or Enter while the control
  // has keyboard focus (controls take no focus unless given a focus policy).
  void setOnClick(std::function<void()> onClick) { _onClick = std::move(onClick); }
  bool hasOnClick() const { return bool(_onClick); }
  // Runs the click callback unless the control is disabled.
  void click();

  bool hovered() const { return _hovered; }
  bool focused() const { return _focused; }
  // A disabled control (QWidget::setEnabled(false)) shows no hover or press and runs nothing.
  bool disabled() const { return !isEnabled(); }
  // Puts `child` inside the control, filling it within `margins`.
  void setChild(QWidget* child, QMargins margins = {});
  QWidget* child() const { return _child; }
  bool pressed() const { return _pressed; }
  const QBTheme& theme() const { return QBTheme::of(this); }

  // Redraws what its window's cover leaves in view of the control and its halo.
  void refresh();
  // As refresh(), for a change of the control's own drawing alone (a step of its glow): painted
  // straight into the window over a copy of what lies under it where the control asked for
  // that (setRepaintsInPlace) and it can be done.
  void refreshInPlace();
  // The control's box with what it draws beyond it, in its own coordinates.
  QRect paintedRect() const;
  // The halo follows also a hide of a control never shown (no hide event reaches it then).
  void setVisible(bool visible) override;

  // A tooltip shown after the pointer rests `delayMs` on the control, centred below or above it.
  enum class TipPlace { below, above };
  void setTooltip(const QString& text, int delayMs, TipPlace place = TipPlace::below);

  // The look the control draws with; unset: QBTheme::of(this).
  void setThemeOverride(std::optional<QBTheme> theme);

 protected:
  // Everything the control draws; `box` is its own rectangle in the painter's coordinates.
  virtual void paintControl(QPainter& p, const QRectF& box) = 0;
  // How far the drawing reaches outside the box; above 0 the control paints through a halo.
  virtual qreal outsideReach() const { return 0; }
  // Whether this control reacts to the pointer at all (hover, press, cursor, taps).
  virtual bool interactive() const { return true; }
  // Whether a non-interactive control still keeps presses from reaching what lies under it.
  virtual bool claimsPointer() const { return interactive(); }
  // Pointer position filter: only this part of the control reacts (default: all of it).
  virtual bool hitArea(const QPointF&) const { return true; }
  virtual void onStateChanged() { refresh(); }
  // Another look was attached above it: by default the size it asks for, the place of what it
  // holds (its resizeEvent runs again) and its halo follow.
  virtual void onLookChanged();

  void setTracksPress(bool on) { _tracksPress = on; }
  // Keeps a copy of what lies under the halo for refreshInPlace().
  void setRepaintsInPlace(bool on);
  const QBTheme& drawTheme() const { return _themeOverride ? *_themeOverride : QBTheme::of(this); }
  void updateHalo();

  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void keyReleaseEvent(QKeyEvent*) override;
  void focusInEvent(QFocusEvent*) override;
  void focusOutEvent(QFocusEvent*) override;
  void changeEvent(QEvent*) override;
  bool event(QEvent*) override;

 private:
  void _setHovered(bool on);
  void _showTip();
  void _ensureHalo();
  void _refresh(bool inPlace);
  void _setPressed(bool on);
  bool _hovered = false, _pressed = false, _focused = false, _tracksPress = true, _inPlace = false;
  std::function<void()> _onClick;
  QPointer<QBHalo> _halo;
  QPointer<QWidget> _child;
  QString _tip;
  int _tipDelay = -1;
  TipPlace _tipPlace = TipPlace::below;
  quint64 _tipTimer = 0;
  std::optional<QBTheme> _themeOverride;
};
