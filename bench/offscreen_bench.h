#pragma once
// What the painting benchmarks share: the application with the kit's fonts, widgets shown
// without a window on screen, and scenes kept for a whole run that end before the application.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "kit/kit_fonts.h"

namespace offscreen {

// Runs the event loop for `ms`.
inline void settle(int ms) {
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Shows `widget` at `size`, painted as on screen but with no window there.
inline void show(QWidget& widget, QSize size) {
  widget.resize(size);
  widget.setAttribute(Qt::WA_DontShowOnScreen);
  widget.show();
  QApplication::processEvents();
}

namespace detail {
inline std::vector<std::function<void()>>& endings() {
  static std::vector<std::function<void()>> all;
  return all;
}
}  // namespace detail

// The one Scene of the run, made at its first use; run() ends it before the application.
template <class Scene>
Scene& shared() {
  static std::unique_ptr<Scene> scene;
  if (!scene) {
    scene = std::make_unique<Scene>();
    detail::endings().push_back([] { scene.reset(); });
  }
  return *scene;
}

// The whole main of a benchmark program.
inline int run(int argc, char** argv) {
  QApplication app(argc, argv);
  loadKitFonts();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (auto it = detail::endings().rbegin(); it != detail::endings().rend(); ++it) (*it)();
  detail::endings().clear();
  return 0;
}

}  // namespace offscreen
