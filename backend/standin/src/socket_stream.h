#pragma once
// A non-blocking client socket served by the event loop of the thread that made it, and the
// budget of open connections per peer and in all that every socket holds a share of.

#include <QByteArray>
#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class QSocketNotifier;

// Open connections (HTTP and websockets) per peer address and in all.
class ConnectionBudget {
 public:
  ConnectionBudget(int total, int perPeer) : _total(total), _perPeer(perPeer) {}
  enum class Verdict { Granted, PeerFull, AllFull };
  Verdict take(const QByteArray& peer);
  void give(const QByteArray& peer);

 private:
  std::mutex _mutex;
  int _total;
  int _perPeer;
  int _open = 0;
  std::map<QByteArray, int> _byPeer;
};

// One connection's share of the budget, given back when the last holder drops it; it moves
// with the socket from HTTP to the websocket that takes it over.
class ConnectionTicket {
 public:
  ConnectionTicket() = default;
  ConnectionTicket(std::shared_ptr<ConnectionBudget> budget, QByteArray peer)
      : _budget(std::move(budget)), _peer(std::move(peer)) {}
  ConnectionTicket(ConnectionTicket&& other) noexcept = default;
  ConnectionTicket& operator=(ConnectionTicket&& other) noexcept;
  ConnectionTicket(const ConnectionTicket&) = delete;
  ConnectionTicket& operator=(const ConnectionTicket&) = delete;
  ~ConnectionTicket();
  const QByteArray& peer() const { return _peer; }

 private:
  std::shared_ptr<ConnectionBudget> _budget;
  QByteArray _peer;
};

class SocketStream : public QObject {
 public:
  // Takes `fd` over (made non-blocking here).
  SocketStream(int fd, QObject* parent = nullptr);
  ~SocketStream() override;

  enum class Read { Data, Nothing, End };
  // Appends at most `max` bytes the kernel holds to `into`. End: the peer finished sending,
  // or the connection failed.
  Read readInto(QByteArray& into, qsizetype max);
  // Sends `bytes`; what the kernel does not take now waits in order and goes as it drains.
  void write(QByteArrayView bytes);
  // Bytes written but not yet taken by the kernel.
  qsizetype pending() const { return _out.size() - _outStart; }
  // Whether onReadable fires; off, the kernel's buffers fill and TCP slows the peer down.
  void setReading(bool on);
  void shutdownWrite();
  bool failed() const { return _failed; }
  // Stops serving the socket and hands its descriptor over.
  int release();

  std::function<void()> onReadable;
  std::function<void()> onWritten;  // after some pending bytes went out

 private:
  void flush();
  int _fd;
  QSocketNotifier* _reader;
  QSocketNotifier* _writer;
  QByteArray _out;
  qsizetype _outStart = 0;
  bool _failed = false;
  bool _shutAfterFlush = false;
};
