// Windows: the owning process of the socket in the system's TCP tables, and that process's user
// (its token's user, or, when the token is out of reach, its session). The TCP tables and the
// token calls are bound at run time like the rest of the bridge; their records are declared
// here so nothing depends on which declarations a toolchain ships.
#include "platform/win/socket_owner_win.h"

#include <vector>

namespace {

// MIB_TCPROW_OWNER_PID and MIB_TCP6ROW_OWNER_PID; ports in network byte order.
struct Tcp4Row {
  DWORD state, localAddr, localPort, remoteAddr, remotePort, owningPid;
};
struct Tcp6Row {
  UCHAR localAddr[16];
  DWORD localScope, localPort;
  UCHAR remoteAddr[16];
  DWORD remoteScope, remotePort, state, owningPid;
};
constexpr ULONG kInet = 2, kInet6 = 23;
constexpr int kOwnerPidAll = 5;  // TCP_TABLE_OWNER_PID_ALL
constexpr DWORD kListen = 2, kTimeWait = 11;
constexpr DWORD kQueryLimitedInformation = 0x1000;
constexpr int kTokenUser = 1;  // TOKEN_INFORMATION_CLASS TokenUser

using GetExtendedTcpTableFn = DWORD(WINAPI*)(void*, DWORD*, BOOL, ULONG, int, ULONG);
using OpenProcessTokenFn = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE*);
using GetTokenInformationFn = BOOL(WINAPI*)(HANDLE, int, void*, DWORD, DWORD*);
using EqualSidFn = BOOL(WINAPI*)(void*, void*);

struct Bound {
  GetExtendedTcpTableFn tcpTable = nullptr;
  OpenProcessTokenFn openToken = nullptr;
  GetTokenInformationFn tokenInformation = nullptr;
  EqualSidFn equalSid = nullptr;
};

const Bound& bound() {
  static const Bound b = [] {
    Bound r;
    if (HMODULE ip = LoadLibraryW(L"iphlpapi.dll"))
      r.tcpTable = reinterpret_cast<GetExtendedTcpTableFn>(reinterpret_cast<void*>(GetProcAddress(ip, "GetExtendedTcpTable")));
    if (HMODULE adv = LoadLibraryW(L"advapi32.dll")) {
      r.openToken = reinterpret_cast<OpenProcessTokenFn>(reinterpret_cast<void*>(GetProcAddress(adv, "OpenProcessToken")));
      r.tokenInformation =
          reinterpret_cast<GetTokenInformationFn>(reinterpret_cast<void*>(GetProcAddress(adv, "GetTokenInformation")));
      r.equalSid = reinterpret_cast<EqualSidFn>(reinterpret_cast<void*>(GetProcAddress(adv, "EqualSid")));
    }
    return r;
  }();
  return b;
}

std::uint16_t hostPort(DWORD networkPort) { return std::uint16_t(((networkPort & 0xff) << 8) | ((networkPort >> 8) & 0xff)); }

template <typename Row>
std::vector<Row> tcpRows(ULONG family) {
  std::vector<Row> rows;
  if (!bound().tcpTable) return rows;
  std::vector<unsigned char> buffer;
  DWORD size = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    buffer.resize(size);
    const DWORD result = bound().tcpTable(buffer.empty() ? nullptr : buffer.data(), &size, FALSE, family, kOwnerPidAll, 0);
    if (result == NO_ERROR) break;
    if (result != ERROR_INSUFFICIENT_BUFFER) return rows;
    size += 16 * sizeof(Row);  // the table may grow between the calls
  }
  if (buffer.size() < sizeof(DWORD)) return rows;
  const DWORD count = *reinterpret_cast<const DWORD*>(buffer.data());
  const unsigned char* first = buffer.data() + sizeof(DWORD);
  if ((buffer.size() - sizeof(DWORD)) / sizeof(Row) < count) return rows;
  for (DWORD i = 0; i < count; ++i) rows.push_back(reinterpret_cast<const Row*>(first)[i]);
  return rows;
}

// The user SID of a process's token, or empty.
std::vector<unsigned char> tokenUser(HANDLE process) {
  std::vector<unsigned char> user;
  const Bound& b = bound();
  HANDLE token = nullptr;
  if (!b.openToken || !b.tokenInformation || !b.openToken(process, TOKEN_QUERY, &token)) return user;
  DWORD size = 0;
  b.tokenInformation(token, kTokenUser, nullptr, 0, &size);
  user.resize(size);
  if (size == 0 || !b.tokenInformation(token, kTokenUser, user.data(), size, &size)) user.clear();
  CloseHandle(token);
  return user;  // TOKEN_USER: its first member points at the SID
}

}  // namespace

SocketOwner processOwner(DWORD pid) {
  if (pid == 0 || pid == 4) return SocketOwner::unknown;  // the system's own
  if (pid == GetCurrentProcessId()) return SocketOwner::thisUser;
  const std::vector<unsigned char> mine = tokenUser(GetCurrentProcess());
  if (HANDLE process = OpenProcess(kQueryLimitedInformation, FALSE, pid)) {
    const std::vector<unsigned char> theirs = tokenUser(process);
    CloseHandle(process);
    if (!mine.empty() && !theirs.empty() && bound().equalSid) {
      void* const mySid = *reinterpret_cast<void* const*>(mine.data());
      void* const theirSid = *reinterpret_cast<void* const*>(theirs.data());
      return bound().equalSid(mySid, theirSid) ? SocketOwner::thisUser : SocketOwner::otherUser;
    }
  }
  // Out of reach: another session is another user's; in this session it cannot be told.
  DWORD mySession = 0, theirSession = 0;
  if (ProcessIdToSessionId(GetCurrentProcessId(), &mySession) && ProcessIdToSessionId(pid, &theirSession) &&
      mySession != theirSession)
    return SocketOwner::otherUser;
  return SocketOwner::unknown;
}

namespace {

template <typename Match>
SocketOwner ownerOf(Match match) {
  SocketOwner found = SocketOwner::unknown;
  auto consider = [&](DWORD state, DWORD local, DWORD remote, DWORD pid) {
    if (found == SocketOwner::thisUser || !match(state, hostPort(local), hostPort(remote))) return;
    const SocketOwner owner = processOwner(pid);
    if (owner != SocketOwner::unknown) found = owner;
  };
  for (const Tcp4Row& r : tcpRows<Tcp4Row>(kInet)) consider(r.state, r.localPort, r.remotePort, r.owningPid);
  for (const Tcp6Row& r : tcpRows<Tcp6Row>(kInet6)) consider(r.state, r.localPort, r.remotePort, r.owningPid);
  return found;
}

}  // namespace

SocketOwner listenerOwner(std::uint16_t port) {
  return ownerOf([port](DWORD state, std::uint16_t local, std::uint16_t) { return state == kListen && local == port; });
}

SocketOwner peerOwner(std::uint16_t localPort, std::uint16_t peerPort) {
  return ownerOf([=](DWORD state, std::uint16_t local, std::uint16_t remote) {
    return state != kListen && state != kTimeWait && local == peerPort && remote == localPort;
  });
}
