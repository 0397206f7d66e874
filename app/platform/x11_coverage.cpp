/*
 * Keeps the dynamic property "qbCovered" on each handed-over top-level window true while the X
 * server reports it fully obscured. watchWindowCoverage makes a single CoverageWatch on Qt's X11
 * connection and adds windows to it. The watch asks the server for visibility events on each
 * window's native X window once that window exists. It asks again on Show or WinIdChange, because
 * a newly made native window has its own event mask. An application-wide native event filter then
 * turns each VisibilityNotify into the property.
 */
#include "platform/x11_coverage.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <cstdlib>

namespace {

constexpr char kCovered[] = "qbCovered";

// Parented to qApp, so it lives until the application object deletes it.
class CoverageWatch : public QObject, public QAbstractNativeEventFilter {
 public:
  explicit CoverageWatch(xcb_connection_t* c) : QObject(qApp), _c(c) { qApp->installNativeEventFilter(this); }
  ~CoverageWatch() override { qApp->removeNativeEventFilter(this); }

  // Only the windows handed over are filtered, for the moments their native window is made.
  void add(QWidget* w) {
    if (!w || !w->isWindow() || _windows.contains(w)) return;
    _windows.insert(w);
    w->installEventFilter(this);
    // _windows holds raw pointers, so each one is removed on destruction; otherwise a later widget
    // at the same address would fail the contains check and never be watched.
    connect(w, &QObject::destroyed, this, [this, w] { _windows.remove(w); });
    _watch(w);
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit of response_type marks events sent with SendEvent; masking it off lets those
    // through as well.
    if ((event->response_type & 0x7f) != XCB_VISIBILITY_NOTIFY) return false;
    const auto* v = static_cast<const xcb_visibility_notify_event_t*>(message);
    if (QWidget* w = QWidget::find(WId(v->window)); w && w->isWindow()) {
      // Only fully obscured counts as covered, and partially obscured clears the property. It is
      // written only when it flips, so readers see no repeated changes.
      const bool covered = v->state == XCB_VISIBILITY_FULLY_OBSCURED;
      if (w->property(kCovered).toBool() != covered) w->setProperty(kCovered, covered);
    }
    return false;  // Qt does not use these; nothing else is kept from it
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange) _watch(static_cast<QWidget*>(watched));
    return false;
  }

 private:
  void _watch(QWidget* w) {
    // For a window not yet created, winId() would force its native window into being, so such
    // windows wait for their Show or WinIdChange event.
    if (!w || !w->isWindow() || !w->testAttribute(Qt::WA_WState_Created)) return;
    // Popups, tool tips and every other window type are never subscribed.
    if (w->windowType() != Qt::Window && w->windowType() != Qt::Dialog) return;
    _select(xcb_window_t(w->winId()));
  }
  // Adds visibility changes to what Qt's client asks of the window, keeping the rest.
  void _select(xcb_window_t window) {
    // Each X window id is subscribed once, so the blocking attribute round-trip happens only the
    // first time.
    if (window == XCB_NONE || _selected.contains(window)) return;
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(_c, xcb_get_window_attributes(_c, window), nullptr);
    if (!attributes) return;
    // The event mask is held per client, so OR-ing onto this client's current mask keeps every
    // event Qt already selected; writing the visibility bit alone would drop them.
    const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
    std::free(attributes);
    xcb_change_window_attributes(_c, window, XCB_CW_EVENT_MASK, &mask);
    // Flushing sends the change at once instead of leaving it in the output buffer until Qt next
    // flushes.
    xcb_flush(_c);
    _selected.insert(window);
  }

  xcb_connection_t* _c;
  QSet<xcb_window_t> _selected;
  QSet<QObject*> _windows;
};

}  // namespace

void watchWindowCoverage(QWidget* window) {
  // A QPointer becomes null if qApp deletes the watch, so the next call makes a new one instead of
  // using a dangling pointer.
  static QPointer<CoverageWatch> watch;
  if (!window || !qApp) return;
  if (!watch) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    // Without Qt's X11 native interface or its connection, the call does nothing, and the next
    // call tries again.
    if (!x11 || !x11->connection()) return;
    watch = new CoverageWatch(x11->connection());
  }
  watch->add(window);
}
