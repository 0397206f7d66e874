#pragma once
// Whose program holds a loopback TCP socket. The single-instance port is machine-wide, so a
// main window defers only to a holder of its own user and takes commands only from its own
// user's programs. Qt-free; defined per system (platform/socket_owner_linux.cpp on Linux,
// platform/win/socket_owner_win.cpp on Windows).

#include <cstdint>

enum class SocketOwner { thisUser, otherUser, unknown };

// The listener on `port`, IPv4 or IPv6.
SocketOwner listenerOwner(std::uint16_t port);
// The other end of a connection from `peerPort` to our `localPort`, both on this machine.
SocketOwner peerOwner(std::uint16_t localPort, std::uint16_t peerPort);
