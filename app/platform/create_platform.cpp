// The factory of the native interface on Linux: the X11 layer, when Qt itself runs on X11.

#include <QGuiApplication>

#include "core/config/data_file.h"
#include "native/native_platform.h"
#include "platform/native_x11.h"

NativePlatformResult createNativePlatform() {
  // With a GUI the window operations go through Qt, so Qt itself must be on X11 (XWayland
  // included); a Wayland or offscreen session has no platform layer.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
      QGuiApplication::platformName() != QLatin1String("xcb"))
    return std::unexpected("no X11 display (the window system is " + toStdString(QGuiApplication::platformName()) + ")");
  auto x11 = X11Native::create();
  if (!x11) return std::unexpected(x11.error());
  return std::unique_ptr<NativePlatform>(std::move(*x11));
}
