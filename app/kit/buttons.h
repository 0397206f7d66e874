#pragma once
// The push buttons: QuorbiButton, QuorbiIconButton, SmallPanelButton, WindowControlButton.

#include "kit/qb_control.h"

enum class QuorbiButtonKind { primary, danger, secondary };

// The kind a colour selects: exactly 0xFFF4D26B primary, exactly 0xFFC25A4A danger.
QuorbiButtonKind quorbiButtonKind(QColor color);
// The colour that selects `kind`.
QColor quorbiButtonColor(QuorbiButtonKind kind);

struct QuorbiButtonSize {
  qreal height, padding, labelSize, iconSize;
  bool operator==(const QuorbiButtonSize&) const = default;
};
QuorbiButtonSize quorbiButtonSize(bool large, bool small);

// Everything a QuorbiButton (or QuorbiIconButton) draws for one state; `v` is the press value.
struct QuorbiButtonStyle {
  QColor content;
  bool gradient = false;
  QColor gradientTop, gradientBottom;
  QColor fill;
  qreal borderWidth = 1;
  QColor borderColor;
  qreal radius = 14;
  QBShadowList shadows;    // at full strength
  qreal shadowOpacity = 1; // applied to every shadow
  qreal highlightOpacity = 0;
  bool overlay = false;
  QColor overlayColor;
  qreal sink = 0;
};

struct QuorbiButtonState {
  bool hovered = false, pressed = false;
  qreal v = 0;
};
QuorbiButtonStyle resolveQuorbiButtonStyle(const QBTheme& theme, QColor color, bool ghost, QuorbiButtonState state,
                                           bool iconButton = false);

class QuorbiButton : public QBControl {
 public:
  struct Params {
    QColor color = QColor::fromRgba(0xDFFFFFFF);
    QString icon;
    QString label;
    std::function<void()> onPressed;
    bool small = false, expand = false, large = false, ghost = false;
  };
  explicit QuorbiButton(Params params, QWidget* parent = nullptr);

  const Params& params() const { return _params; }
  // New label, colour or action for a live button.
  void setParams(Params params);
  QuorbiButtonKind kind() const { return quorbiButtonKind(_params.color); }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  qreal pressValue() const { return _press.value(); }

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  qreal outsideReach() const override { return 40; }
  void onTap() override;
  void onStateChanged() override;

 private:
  Params _params;
  QBAnimated<qreal> _press{0};
  QBAnimated<QColor> _overlay{QColor(255, 255, 255, 15)};
};

class QuorbiIconButton : public QBControl {
 public:
  QuorbiIconButton(QColor color, QString icon, QString tooltip, std::function<void()> onPressed, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {40, 40}; }

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  qreal outsideReach() const override { return 30; }
  void onTap() override {
    if (_onPressed) _onPressed();
  }
  void onStateChanged() override;

 private:
  QColor _color;
  QString _icon;
  std::function<void()> _onPressed;
  QBAnimated<qreal> _press{0};
  QBAnimated<QColor> _overlay{QColor(255, 255, 255, 15)};
};

class SmallPanelButton : public QBControl {
 public:
  SmallPanelButton(QString label, std::function<void()> onTap, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {64, 30}; }
  qreal scale() const { return _scale.value(); }

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  qreal outsideReach() const override { return 2; }
  void onTap() override {
    if (_onTap) _onTap();
  }
  void onStateChanged() override;

 private:
  QString _label;
  std::function<void()> _onTap;
  QBAnimated<qreal> _scale{1};
};

class WindowControlButton : public QBControl {
 public:
  WindowControlButton(QString icon, QString tooltip, std::function<void()> onTap, bool isClose, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {44, 28}; }
  // Hover background and icon colour.
  static QColor background(bool isClose, bool hovered);
  static QColor iconColor(bool isClose, bool hovered);

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  void onTap() override {
    if (_onTap) _onTap();
  }
  void onStateChanged() override;

 private:
  QString _icon;
  std::function<void()> _onTap;
  bool _isClose;
  QBAnimated<QColor> _bg{QColor(0, 0, 0, 0)};
};
