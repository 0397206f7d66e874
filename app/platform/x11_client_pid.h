#pragma once
// The pid of the client behind an X11 window: the X server's own record of the client
// (X-Resource 1.2), else the window's _NET_WM_PID. Asked and taken apart, so that a caller can
// send it with other requests before it reads the first reply.

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <optional>

class X11ClientPid {
 public:
  X11ClientPid() = default;
  // Queries the extension's version once; `netWmPid` is the interned _NET_WM_PID atom.
  X11ClientPid(xcb_connection_t* connection, xcb_atom_t netWmPid);

  struct Query {
    std::optional<xcb_res_query_client_ids_cookie_t> res;
    xcb_get_property_cookie_t netPid{};
  };
  Query ask(xcb_window_t window) const;
  // The pid, or 0; `failed` when the window's property could not be read (a window gone).
  int take(const Query& query, bool& failed) const;
  // Both at once; 0 when unknown or failed.
  int of(xcb_window_t window) const;

 private:
  xcb_connection_t* _c = nullptr;
  xcb_atom_t _netWmPid = XCB_NONE;
  bool _hasRes = false;
};
