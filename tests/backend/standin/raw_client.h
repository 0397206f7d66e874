#pragma once
// A client of the stand-in over plain sockets, for what no well-behaved client library sends:
// connections from other loopback addresses, websocket frames made by hand.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <nlohmann/json.hpp>
#include <string>

// A plain socket from `source`, a loopback address other than the ordinary client's.
inline int connectFrom(const char* source, quint16 port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &local.sin_addr);
  ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

inline void sendAll(int fd, const QByteArray& bytes) {
  for (qsizetype at = 0; at < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
    if (n <= 0) return;
    at += n;
  }
}

// A masked client frame.
inline QByteArray frame(int opcode, const QByteArray& payload, bool masked = true) {
  QByteArray out;
  out.append(char(0x80 | opcode));
  const char maskBit = masked ? char(0x80) : char(0);
  if (payload.size() < 126) {
    out.append(char(maskBit | payload.size()));
  } else if (payload.size() <= 0xffff) {
    out.append(char(maskBit | 126));
    out.append(char(payload.size() >> 8)).append(char(payload.size() & 0xff));
  } else {
    out.append(char(maskBit | 127));
    for (int shift = 56; shift >= 0; shift -= 8) out.append(char((quint64(payload.size()) >> shift) & 0xff));
  }
  const char mask[4] = {0x11, 0x22, 0x33, 0x44};
  if (masked) out.append(mask, 4);
  for (qsizetype i = 0; i < payload.size(); ++i) out.append(masked ? char(payload[i] ^ mask[i % 4]) : payload[i]);
  return out;
}

// A websocket from `source` after its upgrade; -1 when refused.
inline int websocketFrom(const char* source, quint16 port, const QByteArray& key) {
  const int fd = connectFrom(source, port);
  if (fd < 0) return -1;
  sendAll(fd, "GET /realtime/v1/websocket?apikey=" + key + "&vsn=1.0.0 HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\n"
              "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
  QByteArray head;
  QElapsedTimer clock;
  clock.start();
  while (!head.contains("\r\n\r\n") && clock.elapsed() < 3000) {
    char c;
    if (::recv(fd, &c, 1, 0) != 1) break;
    head.append(c);
  }
  if (!head.startsWith("HTTP/1.1 101")) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A Phoenix message as a masked text frame.
template <class Json = nlohmann::ordered_json>
QByteArray message(const std::string& topic, const std::string& event, const Json& payload, const std::string& ref) {
  return frame(1, QByteArray::fromStdString(
                      Json({{"topic", topic}, {"event", event}, {"payload", payload}, {"ref", ref}, {"join_ref", ref}}).dump()));
}
