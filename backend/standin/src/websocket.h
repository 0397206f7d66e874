#pragma once
// The server side of a websocket (RFC 6455) over a socket taken from an HTTP upgrade: client
// frames must be masked; a message is bounded (1009) and arrives whole; text must be UTF-8
// (1007). Reading pauses while what waits to be sent is past a bound, so a client that does
// not read its answers (pongs, replies) holds no more than that; one that falls far behind
// the changes pushed to it is dropped.

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>

#include "socket_stream.h"

// The bytes of large messages under way on all the websockets of one thread, per client
// address and in all. Small ones are not counted: each socket holds one at most, and the
// sockets are bounded.
struct MessageBudget {
  static constexpr qint64 kUncounted = 16 * 1024;
  qint64 total = 64 * 1024 * 1024;
  qint64 perPeer = 16 * 1024 * 1024;
  qint64 held = 0;
  std::map<QByteArray, qint64> heldByPeer;
  // Takes `bytes` for `peer`; false past a bound.
  bool take(const QByteArray& peer, qint64 bytes);
  void give(const QByteArray& peer, qint64 bytes);
};

class WebSocket : public QObject {
 public:
  struct Limits {
    qint64 message = 1024 * 1024;
    std::shared_ptr<MessageBudget> budget;  // none: only `message` bounds a message
    qsizetype readPause = 256 * 1024;   // pending output past which no frame is read
    qsizetype dropAt = 8 * 1024 * 1024; // pending output past which the client is dropped
    int idleMs = 120 * 1000;            // no frame for this long ends the connection
  };

  // Answers the upgrade (101) and starts reading; `early` is what came after the request.
  WebSocket(int fd, const QByteArray& key, QByteArray early, ConnectionTicket ticket, Limits limits,
            QObject* parent = nullptr);
  ~WebSocket() override;

  void sendText(const QByteArray& utf8);
  // Sends a close frame; the socket goes once the client answers it, or after a while.
  void close(quint16 code, const QByteArray& reason = {});
  qsizetype pending() const { return _stream->pending(); }

  std::function<void(const QByteArray&)> onText;
  // Called once when the connection has ended; the object is deleted later.
  std::function<void()> onClosed;

 private:
  void onReadable();
  void process();
  bool frame();  // one frame's header or payload from _in; false when more is needed
  void message(int opcode, QByteArray payload);
  void sendFrame(int opcode, QByteArrayView payload);
  void end();

  SocketStream* _stream;
  ConnectionTicket _ticket;
  Limits _limits;
  QTimer _idle;
  QByteArray _in;
  // The frame being read.
  bool _inFrame = false;
  bool _fin = false;
  int _opcode = 0;
  quint64 _remaining = 0;
  unsigned char _mask[4] = {};
  quint64 _maskAt = 0;
  QByteArray _payload;  // of the frame when it is a control frame
  // The message being assembled from data frames.
  int _messageOpcode = 0;  // 0: none under way
  QByteArray _message;
  qint64 _budgeted = 0;  // of the budget, for the message under way
  bool _closeSent = false;
  bool _ended = false;
};
