// Linux: the owners are the uids of the sockets in /proc/net/tcp and /proc/net/tcp6.
#include "native/socket_owner.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// One socket of /proc/net/tcp or tcp6: "sl local rem st ... uid ..."; addresses as HEXADDR:HEXPORT.
struct ProcSocket {
  std::uint16_t localPort = 0;
  std::uint16_t remotePort = 0;
  unsigned state = 0;
  long uid = -1;
};

bool parsePort(const std::string& address, std::uint16_t& port) {
  const auto colon = address.rfind(':');
  if (colon == std::string::npos) return false;
  try {
    port = std::uint16_t(std::stoul(address.substr(colon + 1), nullptr, 16));
  } catch (...) {
    return false;
  }
  return true;
}

// Calls `match` for every socket in both tables; the owner is ours when any match is ours.
template <typename Match>
SocketOwner ownerOf(Match match) {
  SocketOwner found = SocketOwner::unknown;
  const long me = long(::geteuid());
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits;
      ProcSocket s;
      if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> s.uid)) continue;
      if (!parsePort(local, s.localPort) || !parsePort(remote, s.remotePort)) continue;
      try {
        s.state = unsigned(std::stoul(state, nullptr, 16));
      } catch (...) {
        continue;
      }
      if (!match(s)) continue;
      if (s.uid == me) return SocketOwner::thisUser;
      found = SocketOwner::otherUser;
    }
  }
  return found;
}

constexpr unsigned kListen = 0x0A;
constexpr unsigned kTimeWait = 0x06;  // listed without its owner

}  // namespace

SocketOwner listenerOwner(std::uint16_t port) {
  return ownerOf([port](const ProcSocket& s) { return s.state == kListen && s.localPort == port; });
}

SocketOwner peerOwner(std::uint16_t localPort, std::uint16_t peerPort) {
  return ownerOf([=](const ProcSocket& s) {
    return s.state != kListen && s.state != kTimeWait && s.localPort == peerPort && s.remotePort == localPort;
  });
}
