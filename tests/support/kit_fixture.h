#pragma once
// A themed, opaque stage of known colour for pixel checks of kit controls.

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

#include "kit/kit_fonts.h"
#include "kit/qb_animation.h"
#include "kit/theme/qb_theme.h"

// Moves the manual clock on and lets what it woke post its repaints.
inline void settle(QBManualClockScope& time, qint64 ms) {
  time.clock.advance(ms);
  QApplication::processEvents();
}
// Moves the manual clock on a frame at a time, as a shown window lives it: what a frame posts
// (layouts, repaints, the next frame's work) runs before the next frame.
inline void settleByFrames(QBManualClockScope& time, qint64 ms) {
  for (qint64 done = 0; done < ms; done += QBAnimationClock::kFrameMs) settle(time, std::min(QBAnimationClock::kFrameMs, ms - done));
}

class KitStage {
 public:
  explicit KitStage(QBThemeMode mode, QSize size = {320, 200}, QColor background = QColor(0x80, 0x80, 0x80)) {
    loadKitFonts();
    root.resize(size);
    root.setAutoFillBackground(true);
    QBTheme::buildThemeData(mode).applyTo(&root);
    QPalette pal = root.palette();
    pal.setColor(QPalette::Window, background);
    root.setPalette(pal);
    root.setAttribute(Qt::WA_DontShowOnScreen);
  }
  // Shows the stage so geometry events are delivered, then renders it.
  QImage render(qreal dpr = 1.0) {
    root.show();
    QApplication::processEvents();
    QImage img(root.size() * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    root.render(&img);
    return img;
  }
  static void hover(QWidget* w, QPointF at) {
    QEnterEvent e(at, w->mapTo(w->window(), at), w->mapToGlobal(at));
    QApplication::sendEvent(w, &e);
  }
  static void leave(QWidget* w) {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
  }
  static void press(QWidget* w, QPointF at, QEvent::Type type = QEvent::MouseButtonPress) {
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }
  static void release(QWidget* w, QPointF at) { press(w, at, QEvent::MouseButtonRelease); }
  static void tap(QWidget* w, QPointF at) {
    press(w, at);
    release(w, at);
  }

  QBManualClockScope time;  // before any control is made
  QWidget root;
};

inline QRgb px(const QImage& img, qreal x, qreal y) {
  const qreal d = img.devicePixelRatio();
  return img.pixel(static_cast<int>(x * d), static_cast<int>(y * d));
}
