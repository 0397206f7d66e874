#pragma once
// A second X11 client for the tests: makes windows with chosen properties, activates them
// through the window manager and reads what the server holds.

#include <xcb/xcb.h>

#include <QRect>
#include <QString>
#include <string>
#include <vector>

class X11Probe {
 public:
  X11Probe();
  ~X11Probe();
  bool ok() const { return _c && !xcb_connection_has_error(_c); }
  xcb_window_t root() const { return _root; }
  xcb_connection_t* connection() const { return _c; }
  QRect rootGeometry() const;

  xcb_atom_t atom(const char* name);
  xcb_window_t createWindow(const std::string& netWmName, const std::string& wmName, const std::string& instance,
                            const std::string& className, int netWmPid = 0);
  void destroyWindow(xcb_window_t window);
  // Replaces (or with an empty value of a text type, deletes) a property; the server has it on return.
  void setText(xcb_window_t window, const char* property, const char* type, const std::string& value);
  void setActiveProperty(xcb_window_t window);  // writes the root property directly
  xcb_window_t activeWindow();
  // Asks the window manager to activate the window and waits until it has.
  bool activate(xcb_window_t window, int timeoutMs = 5000);

  std::vector<xcb_atom_t> atomList(xcb_window_t window, const char* property);
  std::vector<xcb_window_t> clientList();
  bool isViewable(xcb_window_t window);
  // Where the server has the window, in root coordinates.
  QRect rootRect(xcb_window_t window);
  int depth(xcb_window_t window);
  // Takes or releases a selection, as a compositing manager does with _NET_WM_CM_S0.
  void ownSelection(const char* selection, bool own);

 private:
  xcb_connection_t* _c = nullptr;
  xcb_window_t _root = 0;
  xcb_window_t _selectionWindow = 0;
};
