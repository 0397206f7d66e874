/*
 * Drives a second XCB connection for the tests. The constructor connects to the default display
 * and finds the root window of its screen, and every other method sends requests on that
 * connection against that root or a given window. Writes that other clients must see before the
 * test goes on end in a blocking round trip, so the server has applied them on return; creating,
 * destroying and activating windows only flush. Replies are malloc'd by xcb and freed after their
 * fields are copied out, and a missing reply gives an empty rect, XCB_NONE, false, zero or an
 * empty list.
 */
#include "x11_probe.h"

#include <QRect>
#include <QTest>
#include <cstdlib>
#include <cstring>

X11Probe::X11Probe() {
  int screen = 0;
  _c = xcb_connect(nullptr, &screen);
  // xcb_connect returns a connection object even when it fails, so _c is non-null here, ok()
  // reports the error, _root stays 0 and the destructor still disconnects.
  if (xcb_connection_has_error(_c)) return;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(_c));
  // screen is the preferred screen number set by xcb_connect; the roots iterator is stepped that
  // many times, e.g. display :0.1 gives screen 1 and one step.
  for (int i = 0; i < screen; ++i) xcb_screen_next(&it);
  _root = it.data->root;
}

X11Probe::~X11Probe() {
  if (_c) xcb_disconnect(_c);
}

QRect X11Probe::rootGeometry() const {
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(_c, xcb_get_geometry(_c, _root), nullptr);
  if (!g) return {};
  const QRect r(g->x, g->y, g->width, g->height);
  std::free(g);
  return r;
}

xcb_atom_t X11Probe::atom(const char* name) {
  // only_if_exists is 0, so the server creates the atom if it lacks it; every call is a blocking
  // round trip, with nothing cached.
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(_c, xcb_intern_atom(_c, 0, uint16_t(std::strlen(name)), name), nullptr);
  const xcb_atom_t a = r ? r->atom : XCB_NONE;
  std::free(r);
  return a;
}

xcb_window_t X11Probe::createWindow(const std::string& netWmName, const std::string& wmName, const std::string& instance,
                                    const std::string& className, int netWmPid) {
  const xcb_window_t w = xcb_generate_id(_c);
  // Placed at 50,50 with size 200x120, no border and no attribute values; rootRect reports where
  // the window actually ends up.
  xcb_create_window(_c, XCB_COPY_FROM_PARENT, w, _root, 50, 50, 200, 120, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  // An empty name leaves the property unset rather than writing a zero-length one; the length is
  // in bytes for format 8.
  if (!netWmName.empty())
    xcb_change_property(_c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                        uint32_t(netWmName.size()), netWmName.data());
  if (!wmName.empty())
    xcb_change_property(_c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, uint32_t(wmName.size()),
                        wmName.data());
  // WM_CLASS holds two nul-terminated strings, instance then class, e.g. "term" and "Term" give
  // the 10 bytes "term\0Term\0"; it is written even when both are empty, as two nul bytes.
  std::string classes = instance;
  classes.push_back('\0');
  classes += className;
  classes.push_back('\0');
  xcb_change_property(_c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, uint32_t(classes.size()),
                      classes.data());
  // One 32-bit CARDINAL; zero or a negative pid writes no property.
  if (netWmPid > 0) {
    const uint32_t pid = uint32_t(netWmPid);
    xcb_change_property(_c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
  }
  // Mapped only after the properties are written, so they are already there when the window
  // manager manages it. This only flushes, so the window may not yet be viewable on return.
  xcb_map_window(_c, w);
  xcb_flush(_c);
  return w;
}

void X11Probe::destroyWindow(xcb_window_t window) {
  xcb_destroy_window(_c, window);
  xcb_flush(_c);
}

void X11Probe::setText(xcb_window_t window, const char* property, const char* type, const std::string& value) {
  // The type is interned only when writing.
  if (value.empty())
    xcb_delete_property(_c, window, atom(property));
  else
    xcb_change_property(_c, XCB_PROP_MODE_REPLACE, window, atom(property), atom(type), 8, uint32_t(value.size()),
                        value.data());
  // get-input-focus is used only because its reply arrives after the server has processed every
  // earlier request on this connection; the reply itself is discarded.
  free(xcb_get_input_focus_reply(_c, xcb_get_input_focus(_c), nullptr));  // round trip: applied
}

void X11Probe::setActiveProperty(xcb_window_t window) {
  // The window manager is not asked here: only the root property's value changes, as one 32-bit
  // WINDOW.
  xcb_change_property(_c, XCB_PROP_MODE_REPLACE, _root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &window);
  free(xcb_get_input_focus_reply(_c, xcb_get_input_focus(_c), nullptr));  // round trip: applied
}

xcb_window_t X11Probe::activeWindow() {
  xcb_get_property_reply_t* r = xcb_get_property_reply(
      _c, xcb_get_property(_c, 0, _root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1), nullptr);
  xcb_window_t w = XCB_NONE;
  // Copied only when at least one 4-byte value came back; an absent property, or one of another
  // type, yields no data and so XCB_NONE.
  if (r && xcb_get_property_value_length(r) >= 4) std::memcpy(&w, xcb_get_property_value(r), 4);
  std::free(r);
  return w;
}

bool X11Probe::activate(xcb_window_t window, int timeoutMs) {
  // The outer wait resends the request each time the inner 500 ms wait fails, until timeoutMs runs
  // out; e.g. 5000 allows about ten attempts.
  return QTest::qWaitFor(
      [&] {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("_NET_ACTIVE_WINDOW");
        event.data.data32[0] = 2;  // from a pager: no focus-stealing rules
        event.data.data32[1] = XCB_CURRENT_TIME;
        // Sent to the root with the substructure redirect and notify masks so the window manager
        // receives the client message.
        xcb_send_event(_c, 0, _root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(_c);
        // Success is judged by the root's _NET_ACTIVE_WINDOW naming this window.
        return QTest::qWaitFor([&] { return activeWindow() == window; }, 500);
      },
      timeoutMs);
}

std::vector<xcb_atom_t> X11Probe::atomList(xcb_window_t window, const char* property) {
  std::vector<xcb_atom_t> atoms;
  xcb_get_property_reply_t* r =
      xcb_get_property_reply(_c, xcb_get_property(_c, 0, window, atom(property), XCB_ATOM_ATOM, 0, 64), nullptr);
  if (r) {
    const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
    // The value length is in bytes, so dividing by 4 gives the atom count; a property of another
    // type yields no data and an empty list.
    atoms.assign(values, values + xcb_get_property_value_length(r) / 4);
  }
  std::free(r);
  return atoms;
}

std::vector<xcb_window_t> X11Probe::clientList() {
  std::vector<xcb_window_t> windows;
  xcb_get_property_reply_t* r = xcb_get_property_reply(
      _c, xcb_get_property(_c, 0, _root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 1024), nullptr);
  if (r) {
    const auto* values = static_cast<const xcb_window_t*>(xcb_get_property_value(r));
    windows.assign(values, values + xcb_get_property_value_length(r) / 4);
  }
  std::free(r);
  return windows;
}

bool X11Probe::isViewable(xcb_window_t window) {
  xcb_get_window_attributes_reply_t* r =
      xcb_get_window_attributes_reply(_c, xcb_get_window_attributes(_c, window), nullptr);
  // A window that is gone gives no reply and so false.
  const bool viewable = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
  std::free(r);
  return viewable;
}

void X11Probe::ownSelection(const char* selection, bool own) {
  // The owner window is created once, on first use, as a 1x1 input-only child of the root; it is
  // reused afterwards and goes away with the connection.
  if (!_selectionWindow) {
    _selectionWindow = xcb_generate_id(_c);
    xcb_create_window(_c, XCB_COPY_FROM_PARENT, _selectionWindow, _root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
  }
  xcb_set_selection_owner(_c, own ? _selectionWindow : XCB_NONE, atom(selection), XCB_CURRENT_TIME);
  // Round trip so other clients see the new owner on return.
  free(xcb_get_input_focus_reply(_c, xcb_get_input_focus(_c), nullptr));
}

QRect X11Probe::rootRect(xcb_window_t window) {
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(_c, xcb_get_geometry(_c, window), nullptr);
  // Geometry gives the size, while the position comes from translating the window's origin to root
  // coordinates, which also covers a window reparented into a frame.
  xcb_translate_coordinates_reply_t* t =
      xcb_translate_coordinates_reply(_c, xcb_translate_coordinates(_c, window, _root, 0, 0), nullptr);
  QRect r;
  // If either reply is missing, e.g. the window was destroyed, the result is a null QRect.
  if (g && t) r = QRect(t->dst_x, t->dst_y, g->width, g->height);
  std::free(g);
  std::free(t);
  return r;
}

int X11Probe::depth(xcb_window_t window) {
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(_c, xcb_get_geometry(_c, window), nullptr);
  const int d = g ? g->depth : 0;
  std::free(g);
  return d;
}
