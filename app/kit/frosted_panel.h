#pragma once

#include "kit/qb_control.h"

struct FrostedPanelStyle {
  QColor fill, outline;
  qreal outlineWidth, radius, blurSigma;
  QBShadowList shadows;
};

// A translucent blurred panel; its shadows show only inside it, through the fill.
class FrostedPanel : public QBControl {
 public:
  struct Params {
    std::optional<qreal> width, height;
    qreal opacity = 1;
    std::optional<qreal> fillOpacity;
    qreal blurSigma = 24;
    bool mediumShadow = false;
    std::optional<qreal> radius;
  };
  FrostedPanel(QWidget* child, Params params, QWidget* parent = nullptr);
  static FrostedPanelStyle resolve(const QBTheme& t, const Params& params);
  // Paints the whole panel (backdrop, shadows, fill, outline) into `box`.
  static void paintPanel(QPainter& p, const QRectF& box, const FrostedPanelStyle& s, QBBackdropBlur* blur);
  quint64 blurCount() const { return _blur.blurCount(); }

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  bool interactive() const override { return false; }
  bool claimsPointer() const override { return true; }

 private:
  Params _params;
  QBBackdropBlur _blur{this};
};
