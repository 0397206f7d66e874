/*
 * Finds the process id behind an X11 window in two steps: ask sends both requests, and take reads
 * their replies, so a caller can send other requests in between. A positive pid from the
 * X-Resource client-id reply wins; otherwise the window's _NET_WM_PID property supplies it. The
 * constructor must run first, because it records whether the server's extension is at least 1.2,
 * and ask sends the resource request only when it is.
 */
#include "platform/x11_client_pid.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {
// xcb hands each reply over as malloc'd memory, so the owning pointer frees it with std::free
// rather than delete.
struct ReplyDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using XcbReply = std::unique_ptr<T, ReplyDeleter>;
}  // namespace

X11ClientPid::X11ClientPid(xcb_connection_t* connection, xcb_atom_t netWmPid) : _c(connection), _netWmPid(netWmPid) {
  const xcb_query_extension_reply_t* res = xcb_get_extension_data(_c, &xcb_res_id);
  if (res && res->present) {
    XcbReply<xcb_res_query_version_reply_t> version(
        xcb_res_query_version_reply(_c, xcb_res_query_version(_c, 1, 2), nullptr));
    // Client-id queries need 1.2 or later; for example 1.1 leaves _hasRes false, while 1.2 and 2.0
    // set it.
    _hasRes = version && (version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2));
  }
}

X11ClientPid::Query X11ClientPid::ask(xcb_window_t window) const {
  Query query;
  if (_hasRes) {
    xcb_res_client_id_spec_t clientId{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    query.res = xcb_res_query_client_ids(_c, 1, &clientId);
  }
  query.netPid = xcb_get_property(_c, 0, window, _netWmPid, XCB_ATOM_CARDINAL, 0, 1);
  return query;
}

int X11ClientPid::take(const Query& query, bool& failed) const {
  int pid = 0;
  if (query.res) {
    xcb_generic_error_t* error = nullptr;
    XcbReply<xcb_res_query_client_ids_reply_t> reply(xcb_res_query_client_ids_reply(_c, *query.res, &error));
    std::free(error);
    if (reply) {
      // If several returned ids carry the local-pid mask, the last one read sets pid.
      for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem; xcb_res_client_id_value_next(&it)) {
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
            xcb_res_client_id_value_value_length(it.data) >= 1)
          pid = int(*xcb_res_client_id_value_value(it.data));
      }
    }
  }
  xcb_generic_error_t* error = nullptr;
  XcbReply<xcb_get_property_reply_t> netPid(xcb_get_property_reply(_c, query.netPid, &error));
  // A missing reply counts as failure even without an error; an existing but empty property does
  // not, so take can return 0 with failed still false.
  if (error || !netPid) failed = true;
  std::free(error);
  // The property is used only when it is a CARDINAL of at least 4 bytes, and its first 32 bits are
  // copied bytewise rather than cast.
  if (pid <= 0 && netPid && netPid->type == XCB_ATOM_CARDINAL && xcb_get_property_value_length(netPid.get()) >= 4) {
    uint32_t value = 0;
    std::memcpy(&value, xcb_get_property_value(netPid.get()), 4);
    pid = int(value);
  }
  // A cardinal above INT_MAX turns negative in the int conversion and is reported as 0, like any
  // non-positive value.
  return pid > 0 ? pid : 0;
}

int X11ClientPid::of(xcb_window_t window) const {
  // A null or broken connection, or XCB_NONE, gives 0 without sending any request.
  if (!_c || window == XCB_NONE || xcb_connection_has_error(_c)) return 0;
  bool failed = false;
  // When the property reply failed, even a pid found through X-Resource is dropped, so a vanished
  // window reads as 0.
  const int pid = take(ask(window), failed);
  return failed ? 0 : pid;
}
