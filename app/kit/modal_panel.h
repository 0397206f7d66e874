/*
 * Declares the modal card control and its close button, both QBControl subclasses that override
 * its paint, reach and state hooks. The panel's outline width comes from an optional override,
 * falling back to the theme's modal look, and the button's plain and hovered fills come from the
 * theme's surfaces.
 */
#pragma once
// The modal panel an overlay sits in, and its close button.

#include "kit/qb_control.h"

class QBModalPanel : public QBControl {
 public:
  QBModalPanel(QWidget* child, std::optional<qreal> width = {}, std::optional<qreal> height = {},
               std::optional<qreal> borderWidth = {}, QWidget* parent = nullptr);
  void setBorderWidth(std::optional<qreal> borderWidth);
  // An explicit borderWidth, even 0, takes precedence over the theme's modal outline width.
  static qreal outlineWidth(const QBTheme& t, std::optional<qreal> borderWidth) {
    return borderWidth ? *borderWidth : t.modal.outlineWidth;
  }

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  qreal outsideReach() const override;
  bool interactive() const override { return false; }
  bool claimsPointer() const override { return true; }
  void resizeEvent(QResizeEvent*) override;

 private:
  std::optional<qreal> _borderWidth;
};

class QBModalCloseButton : public QBControl {
 public:
  QBModalCloseButton(QString tooltip, std::function<void()> onTap, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  static QColor fill(const QBTheme& t, bool hovered) { return hovered ? t.surfaceSunken : t.surface; }

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  qreal outsideReach() const override { return 4; }
  void onStateChanged() override;

 private:
  QBAnimated<qreal> _hover{0};
};
