#pragma once
// The push buttons: QuorbiButton, QuorbiIconButton, SmallPanelButton, WindowControlButton.

#include "kit/qb_control.h"

enum class QuorbiButtonKind { primary, danger, secondary };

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
  bool enabled = true;  // off: drawn in the family's disabled look, if it has one
};
QuorbiButtonStyle resolveQuorbiButtonStyle(const QBButtonLooks& looks, QuorbiButtonKind kind, bool ghost,
                                           QuorbiButtonState state, bool iconButton = false);

// The push button with a label and an optional icon, drawn from a family of looks of the theme.
class QuorbiButton : public QBControl {
 public:
  struct Params {
    QBButtonLooks QBTheme::*looks = &QBTheme::buttons;  // the family it is drawn from
    QuorbiButtonKind kind = QuorbiButtonKind::secondary;
    QString icon;
    QString label;
    std::function<void()> onPressed;
    bool small = false, expand = false, large = false, ghost = false;
  };
  explicit QuorbiButton(Params params, QWidget* parent = nullptr);

  const Params& params() const { return _params; }
  // New label, kind or action for a live button.
  void setParams(Params params);
  void setLabel(const QString& label);
  // In a family with a disabled look, an empty action disables the button.
  void setAction(std::function<void()> action);
  const QString& label() const { return _params.label; }
  QuorbiButtonKind kind() const { return _params.kind; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  qreal pressValue() const { return _press.value(); }

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  qreal outsideReach() const override;
  void onStateChanged() override;
  void leaveEvent(QEvent*) override;
  void changeEvent(QEvent*) override;

 private:
  const QBButtonLooks& _looks() const { return drawTheme().*_params.looks; }
  const QBButtonSize& _size() const;
  void _applySize();
  void _applyAction();
  void _applyCursor();
  Params _params;
  QBAnimated<qreal> _press{0};
  QBAnimated<QColor> _overlay;
};

// The named looks of push buttons; a variant derives from another. The caller adds label,
// icon and action (qbButton).
namespace qbbuttons {
using Params = QuorbiButton::Params;
inline Params small(Params p) { return p.small = true, p; }
inline Params large(Params p) { return p.large = true, p; }
inline Params stretched(Params p) { return p.expand = true, p; }

inline const Params secondary{};
inline const Params primary{.kind = QuorbiButtonKind::primary};
inline const Params danger{.kind = QuorbiButtonKind::danger};
inline const Params ghost{.ghost = true};
inline const Params ghostDanger{.kind = QuorbiButtonKind::danger, .ghost = true};  // drawn as any ghost
inline const Params swmPrimary{.looks = &QBTheme::swmButtons, .kind = QuorbiButtonKind::primary};
inline const Params swmSecondary = [] {
  Params p = swmPrimary;
  p.kind = QuorbiButtonKind::secondary;
  return p;
}();
}  // namespace qbbuttons

// A button of the look `look` with its label as its accessible name.
QuorbiButton* qbButton(QuorbiButton::Params look, const QString& label, std::function<void()> action,
                       const QString& icon = {}, QWidget* parent = nullptr);

class QuorbiIconButton : public QBControl {
 public:
  QuorbiIconButton(QuorbiButtonKind kind, QString icon, QString tooltip, std::function<void()> onPressed,
                   QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  qreal outsideReach() const override { return drawTheme().buttons.iconButtonReach; }
  void onStateChanged() override;

 private:
  QuorbiButtonKind _kind;
  QString _icon;
  QBAnimated<qreal> _press{0};
  QBAnimated<QColor> _overlay;
};

class SmallPanelButton : public QBControl {
 public:
  SmallPanelButton(QString label, std::function<void()> onTap, QWidget* parent = nullptr);
  QSize sizeHint() const override { return drawTheme().smallButton.size.toSize(); }
  void setLabel(const QString& label);
  QString label() const { return _label; }
  qreal scale() const { return _scale.value(); }

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  qreal outsideReach() const override { return 2; }
  void onStateChanged() override;

 private:
  QString _label;
  QBAnimated<qreal> _scale{1};
};

class WindowControlButton : public QBControl {
 public:
  WindowControlButton(QString icon, QString tooltip, std::function<void()> onTap, bool isClose, QWidget* parent = nullptr);
  QSize sizeHint() const override { return drawTheme().windowButton.size.toSize(); }
  // Hover background and icon colour.
  static QColor background(const QBTheme& t, bool isClose, bool hovered);
  static QColor iconColor(const QBTheme& t, bool isClose, bool hovered);

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  void onStateChanged() override;

 private:
  QString _icon;
  bool _isClose;
  QBAnimated<QColor> _bg;
};
