// The owner of loopback sockets and of processes under wine. Wine lists sockets without their
// owning process, so there a socket's owner is unknown, never another user.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include "platform/win/socket_owner_win.h"
#include "win_test_support.h"

namespace {

// Starts Winsock 2.2 for the life of the object, so the socket calls in a test work and WSACleanup
// balances the start-up when the test returns.
struct Winsock {
  Winsock() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~Winsock() { WSACleanup(); }
};

// Builds an IPv4 loopback address in network byte order; port 0 lets bind pick a free port.
sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Reads back the port that bind or connect assigned; if getsockname fails, the zeroed address
// gives port 0.
std::uint16_t portOf(SOCKET s) {
  sockaddr_in a{};
  int size = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
  return ntohs(a.sin_port);
}

TEST(SocketOwner, ProcessesOfThisUserAreThisUsers) {
  EXPECT_EQ(processOwner(GetCurrentProcessId()), SocketOwner::thisUser);
  wintest::ChildProcess child(wintest::exePath(), {L"--qb-helper", L"no-window"});
  ASSERT_TRUE(child.started());
  EXPECT_EQ(processOwner(child.pid()), SocketOwner::thisUser);
  // Process id 0 is no user's process, so its owner is reported as unknown rather than as another
  // user's.
  EXPECT_EQ(processOwner(0), SocketOwner::unknown);
  TerminateProcess(child.process(), 0);
}

TEST(SocketOwner, ThisProcessesSocketsAreNeverAnotherUsers) {
  Winsock winsock;
  const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in any = loopback(0);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  const std::uint16_t port = portOf(listener);
  // Under wine the listener's owner can come back unknown, so the check only rules out another
  // user.
  EXPECT_NE(listenerOwner(port), SocketOwner::otherUser);

  const SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in to = loopback(port);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  const SOCKET accepted = accept(listener, nullptr, nullptr);
  ASSERT_NE(accepted, INVALID_SOCKET);
  // The connection is named by the listener's port and the client's own assigned port.
  EXPECT_NE(peerOwner(port, portOf(client)), SocketOwner::otherUser);

  closesocket(accepted);
  closesocket(client);
  closesocket(listener);
  EXPECT_EQ(listenerOwner(port), SocketOwner::unknown) << "nobody listens any more";
}

}  // namespace
