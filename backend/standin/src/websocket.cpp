#include "websocket.h"

#include <QCryptographicHash>
#include <QStringDecoder>
#include <QtEndian>

namespace {

enum Opcode { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };

constexpr qsizetype kReadChunk = 64 * 1024;

bool isUtf8(QByteArrayView bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  [[maybe_unused]] const QString text = decoder(bytes);
  return !decoder.hasError();
}

// What a client's close frame breaks: 1002 for a lone byte or a code no endpoint may send
// (below 1000, those never put on the wire, those reserved and not yet defined), 1007 for a
// reason that is not UTF-8; 0 when it is sound.
quint16 closeFault(const QByteArray& payload) {
  if (payload.isEmpty()) return 0;
  if (payload.size() == 1) return 1002;
  const quint16 code = qFromBigEndian<quint16>(payload.constData());
  const bool defined = (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
  if (!defined) return 1002;
  return isUtf8(QByteArrayView(payload).sliced(2)) ? 0 : 1007;
}

}  // namespace

bool MessageBudget::take(const QByteArray& peer, qint64 bytes) {
  qint64& mine = heldByPeer[peer];
  if (held + bytes > total || mine + bytes > perPeer) {
    if (mine == 0) heldByPeer.erase(peer);
    return false;
  }
  mine += bytes;
  held += bytes;
  return true;
}

void MessageBudget::give(const QByteArray& peer, qint64 bytes) {
  const auto it = heldByPeer.find(peer);
  if (it == heldByPeer.end()) return;
  held -= bytes;
  if ((it->second -= bytes) <= 0) heldByPeer.erase(it);
}

WebSocket::~WebSocket() {
  if (_budgeted) _limits.budget->give(_ticket.peer(), _budgeted);
}

WebSocket::WebSocket(int fd, const QByteArray& key, QByteArray early, ConnectionTicket ticket, Limits limits,
                     QObject* parent)
    : QObject(parent), _stream(new SocketStream(fd, this)), _ticket(std::move(ticket)), _limits(limits), _in(std::move(early)) {
  const QByteArray accept =
      QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
  _stream->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Accept: " + accept + "\r\n\r\n");
  _stream->onReadable = [this] { onReadable(); };
  _stream->onWritten = [this] {
    if (_stream->failed()) return end();
    if (!_ended && _stream->pending() <= _limits.readPause / 4) {
      _stream->setReading(true);
      process();
    }
  };
  _idle.setSingleShot(true);
  connect(&_idle, &QTimer::timeout, this, [this] {
    if (_closeSent) return end();
    close(1001, "idle");
  });
  _idle.start(_limits.idleMs);
  QMetaObject::invokeMethod(this, [this] { process(); }, Qt::QueuedConnection);
}

void WebSocket::onReadable() {
  if (_ended) return;
  if (_stream->pending() > _limits.readPause) {
    _stream->setReading(false);  // until what waits has drained
    return;
  }
  const SocketStream::Read got = _stream->readInto(_in, kReadChunk);
  if (got == SocketStream::Read::End) return end();
  if (got == SocketStream::Read::Data) {
    // After a close is sent the client has its time to answer, whatever else it sends.
    if (!_closeSent) _idle.start(_limits.idleMs);
    process();
  }
}

void WebSocket::process() {
  while (!_ended && _stream->pending() <= _limits.readPause && frame()) {
  }
  // Once a close is sent only the client's answering close matters: what cannot be read as
  // frames is dropped, not kept until the socket goes.
  if (_closeSent && _in.size() > kReadChunk) _in.clear();
  if (!_ended && _stream->pending() > _limits.readPause) _stream->setReading(false);
}

bool WebSocket::frame() {
  if (!_inFrame) {
    if (_in.size() < 2) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(_in.constData());
    const bool fin = p[0] & 0x80;
    const int opcode = p[0] & 0x0f;
    const bool masked = p[1] & 0x80;
    quint64 length = p[1] & 0x7f;
    qsizetype headerSize = 2;
    if (length == 126) headerSize += 2;
    if (length == 127) headerSize += 8;
    headerSize += 4;
    if (_in.size() < headerSize) return false;
    if (length == 126) length = qFromBigEndian<quint16>(p + 2);
    if (length == 127) length = qFromBigEndian<quint64>(p + 2);
    // Reserved bits (no extension is agreed), unknown opcodes, unmasked client frames and
    // control frames that are long or fragmented break the protocol.
    const bool control = opcode >= 8;
    if ((p[0] & 0x70) || !masked || (opcode > 2 && opcode < 8) || opcode > 10 || (length >> 63) ||
        (control && (!fin || length > 125))) {
      close(1002, "protocol error");
      return false;
    }
    if (!control && (opcode == Continuation) != (_messageOpcode != 0)) {
      close(1002, "protocol error");
      return false;
    }
    if (!control && quint64(_message.size()) + length > quint64(_limits.message)) {
      close(1009, "message too big");
      return false;
    }
    // A large message takes its share of the budget before its bytes are read.
    const qint64 size = qint64(_message.size()) + qint64(length);
    if (!control && _limits.budget && size > MessageBudget::kUncounted) {
      if (!_limits.budget->take(_ticket.peer(), size - _budgeted)) {
        close(1013, "too many large messages under way");
        return false;
      }
      _budgeted = size;
    }
    std::memcpy(_mask, p + headerSize - 4, 4);
    _in.remove(0, headerSize);
    _inFrame = true;
    _fin = fin;
    _opcode = opcode;
    _remaining = length;
    _maskAt = 0;
    _payload.clear();
    if (!control && opcode != Continuation) _messageOpcode = opcode;
  }
  // The payload, unmasked as it comes.
  const qsizetype take = qsizetype(std::min<quint64>(_remaining, quint64(_in.size())));
  QByteArray& into = _opcode >= 8 ? _payload : _message;
  const qsizetype at = into.size();
  into.append(_in.constData(), take);
  for (qsizetype i = 0; i < take; ++i) into[at + i] = char(into[at + i] ^ _mask[(_maskAt + quint64(i)) % 4]);
  _maskAt += quint64(take);
  _in.remove(0, take);
  _remaining -= quint64(take);
  if (_remaining > 0) return false;
  _inFrame = false;
  if (_opcode >= 8) {
    message(_opcode, std::move(_payload));
  } else if (_fin) {
    const int opcode = _messageOpcode;
    _messageOpcode = 0;
    if (_budgeted) _limits.budget->give(_ticket.peer(), std::exchange(_budgeted, 0));
    message(opcode, std::exchange(_message, {}));
  }
  return true;
}

void WebSocket::message(int opcode, QByteArray payload) {
  if (_closeSent && opcode != Close) return;
  switch (opcode) {
    case Text:
      if (!isUtf8(payload)) return close(1007, "invalid UTF-8");
      if (onText) onText(payload);
      return;
    case Binary:
      return;  // the protocol spoken here has no binary messages
    case Ping:
      return sendFrame(Pong, payload);
    case Pong:
      return;
    case Close: {
      if (!_closeSent) {
        // Echo the client's code, as the protocol asks, unless the frame fails the connection.
        if (const quint16 fault = closeFault(payload)) {
          QByteArray code(2, Qt::Uninitialized);
          qToBigEndian(fault, code.data());
          sendFrame(Close, code);
        } else {
          sendFrame(Close, payload.left(2));
        }
        _closeSent = true;
      }
      _stream->shutdownWrite();
      _ended = true;
      QMetaObject::invokeMethod(this, [this] { end(); }, Qt::QueuedConnection);
      return;
    }
  }
}

void WebSocket::sendFrame(int opcode, QByteArrayView payload) {
  if (_ended || _stream->failed()) return;
  QByteArray frame;
  frame.reserve(payload.size() + 10);
  frame.append(char(0x80 | opcode));
  if (payload.size() < 126) {
    frame.append(char(payload.size()));
  } else if (payload.size() <= 0xffff) {
    frame.append(char(126));
    frame.append(char(payload.size() >> 8));
    frame.append(char(payload.size() & 0xff));
  } else {
    frame.append(char(127));
    for (int shift = 56; shift >= 0; shift -= 8) frame.append(char((quint64(payload.size()) >> shift) & 0xff));
  }
  frame.append(payload);
  _stream->write(frame);
}

void WebSocket::sendText(const QByteArray& utf8) {
  if (_closeSent || _ended) return;
  if (_stream->pending() > _limits.dropAt) {
    // Too far behind to catch up: nothing more goes, and the socket ends once the caller is
    // done with it (its caller may be walking the clients).
    _ended = true;
    _stream->setReading(false);
    QMetaObject::invokeMethod(this, [this] { end(); }, Qt::QueuedConnection);
    return;
  }
  sendFrame(Text, utf8);
}

void WebSocket::close(quint16 code, const QByteArray& reason) {
  if (_closeSent || _ended) return;
  QByteArray payload(2, Qt::Uninitialized);
  qToBigEndian(code, payload.data());
  payload += reason.left(123);
  sendFrame(Close, payload);
  _closeSent = true;
  _in.clear();
  // The client's answering close, or this, ends it.
  _idle.start(2000);
}

void WebSocket::end() {
  if (_stream->pending() > 0 && !_stream->failed() && _closeSent && !_ended) {
    _ended = true;
    _stream->shutdownWrite();
  }
  _ended = true;
  _idle.stop();
  _stream->setReading(false);
  if (onClosed) {
    auto closed = std::move(onClosed);
    onClosed = nullptr;
    closed();
  }
  deleteLater();
}
