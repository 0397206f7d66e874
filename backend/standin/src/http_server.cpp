#include "http_server.h"

#include <sys/socket.h>

#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

namespace {

const char* reasonPhrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 409: return "Conflict";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 416: return "Range Not Satisfiable";
    case 422: return "Unprocessable Content";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return status < 300 ? "OK" : status < 500 ? "Bad Request" : "Internal Server Error";
  }
}

bool isToken(const QByteArray& text) {
  if (text.isEmpty()) return false;
  for (char c : text)
    if (c <= ' ' || c >= 127 || QByteArrayView("()<>@,;:\\\"/[]?={}").contains(c)) return false;
  return true;
}

HttpResponse plainError(int status, const QByteArray& message) {
  return HttpResponse::json(status, R"({"message":")" + message + "\"}");
}

// The longest line of a chunk size (with extensions) accepted.
constexpr qsizetype kChunkLineLimit = 1024;
// How long a refused connection is drained before it is dropped.
constexpr int kLingerMs = 3000;

}  // namespace

// One client connection: parses requests one after another, hands each to the handler and
// writes its answer before reading the next.
class HttpConnection : public QObject {
 public:
  HttpConnection(HttpServer* server, QTcpSocket* socket) : QObject(server), _server(server), _socket(socket) {
    socket->setParent(this);
    // Qt stops reading from the kernel past this, so a client that sends faster than it is
    // answered is slowed down by TCP rather than buffered.
    socket->setReadBufferSize(64 * 1024);
    // A request may be a websocket upgrade, which needs its bytes back: each request's bytes
    // are kept until its head shows it is not one.
    socket->startTransaction();
    connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &HttpConnection::onDisconnected);
  }

 private:
  enum class State { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailer, Busy, Draining };

  const HttpLimits& limits() const { return _server->limits(); }

  void onReadyRead() {
    if (_state == State::Busy) return;  // read again once answered
    if (_state == State::Draining) {
      _socket->readAll();
      return;
    }
    _buffer += _socket->readAll();
    process();
  }

  void onDisconnected() {
    _gone = true;
    if (_state != State::Busy) deleteLater();
  }

  // Consumes what the buffer holds, as far as the state allows.
  void process() {
    while (!_gone) {
      switch (_state) {
        case State::Head:
          if (!readHead()) return;
          break;
        case State::Body: {
          const qsizetype take = std::min<qsizetype>(_remaining, _buffer.size());
          _request.body += QByteArrayView(_buffer).first(take);
          _buffer.remove(0, take);
          _remaining -= take;
          if (_remaining > 0) return;
          dispatch();
          break;
        }
        case State::ChunkSize: {
          const qsizetype end = _buffer.indexOf("\r\n");
          if (end < 0) {
            if (_buffer.size() > kChunkLineLimit) return refuse(400, "bad chunk");
            return;
          }
          QByteArray line = _buffer.left(end);
          _buffer.remove(0, end + 2);
          if (const qsizetype semicolon = line.indexOf(';'); semicolon >= 0) line.truncate(semicolon);
          bool ok = false;
          const qint64 size = line.trimmed().size() <= 8 ? line.trimmed().toLongLong(&ok, 16) : -1;
          if (!ok || size < 0) return refuse(400, "bad chunk");
          if (_request.body.size() + size > limits().body) return refuse(413, "Payload too large");
          _remaining = size;
          _state = size == 0 ? State::Trailer : State::ChunkData;
          break;
        }
        case State::ChunkData: {
          const qsizetype take = std::min<qsizetype>(_remaining, _buffer.size());
          _request.body += QByteArrayView(_buffer).first(take);
          _buffer.remove(0, take);
          _remaining -= take;
          if (_remaining > 0) return;
          _state = State::ChunkEnd;
          break;
        }
        case State::ChunkEnd:
          if (_buffer.size() < 2) return;
          if (!_buffer.startsWith("\r\n")) return refuse(400, "bad chunk");
          _buffer.remove(0, 2);
          _state = State::ChunkSize;
          break;
        case State::Trailer: {
          // Trailer fields are read past and dropped; the empty line ends the request.
          const qsizetype end = _buffer.indexOf("\r\n");
          if (end < 0) {
            if (_buffer.size() > limits().headerBytes) return refuse(431, "Request header fields too large");
            return;
          }
          _buffer.remove(0, end + 2);
          if (end == 0) dispatch();
          break;
        }
        case State::Busy:
        case State::Draining:
          return;
      }
    }
  }

  // Parses the request line and the header fields once they are all there; false while they
  // are not (or the request was refused).
  bool readHead() {
    const qsizetype lineEnd = _buffer.indexOf("\r\n");
    if ((lineEnd < 0 && _buffer.size() > limits().requestLine) || lineEnd > limits().requestLine) {
      refuse(414, "URI too long");
      return false;
    }
    const qsizetype headEnd = _buffer.indexOf("\r\n\r\n", std::max<qsizetype>(0, _scanned - 3));
    if (headEnd < 0) {
      _scanned = _buffer.size();
      if (lineEnd >= 0 && _buffer.size() - lineEnd > limits().headerBytes) {
        refuse(431, "Request header fields too large");
        return false;
      }
      return false;
    }
    if (headEnd - lineEnd > limits().headerBytes) {
      refuse(431, "Request header fields too large");
      return false;
    }
    const QList<QByteArray> lines = _buffer.left(headEnd).split('\n');
    _buffer.remove(0, headEnd + 4);
    _scanned = 0;

    _request = HttpRequest();
    const QList<QByteArray> parts = lines[0].trimmed().split(' ');
    if (parts.size() != 3 || !isToken(parts[0]) || parts[0].size() > 20 || !parts[1].startsWith('/')) {
      refuse(400, "Bad request line");
      return false;
    }
    if (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0") {
      refuse(505, "HTTP version not supported");
      return false;
    }
    _request.method = parts[0];
    const QByteArray& target = parts[1];
    const qsizetype question = target.indexOf('?');
    _request.path = QByteArray::fromPercentEncoding(question < 0 ? target : target.left(question));
    if (question >= 0) _request.query = parseQueryString(target.mid(question + 1));
    if (lines.size() - 1 > limits().headerCount) {
      refuse(431, "Request header fields too large");
      return false;
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
      const qsizetype colon = line.indexOf(':');
      if (colon <= 0 || !isToken(line.left(colon))) {
        refuse(400, "Bad header field");
        return false;
      }
      _request.headers.append({line.left(colon).toLower(), line.mid(colon + 1).trimmed()});
    }
    _keepAlive = parts[2] == "HTTP/1.1" ? _request.header("connection").toLower() != "close"
                                        : _request.header("connection").toLower() == "keep-alive";

    if (_request.header("upgrade").compare("websocket", Qt::CaseInsensitive) == 0 &&
        _request.path == _server->_websocketPath) {
      if (!_socket->isTransactionStarted()) {
        refuse(400, "A websocket upgrade must not follow a request sent before its answer");
        return false;
      }
      _state = State::Busy;  // nothing more for this object to read
      _server->upgrade(_socket);
      _socket = nullptr;
      _gone = true;
      deleteLater();
      return false;
    }
    if (_socket->isTransactionStarted()) _socket->commitTransaction();

    const QByteArray transfer = _request.header("transfer-encoding").toLower();
    const QList<QByteArray> lengths = _request.headerValues("content-length");
    if (!transfer.isEmpty()) {
      if (!transfer.endsWith("chunked")) {
        refuse(501, "Transfer encoding not supported");
        return false;
      }
      _state = State::ChunkSize;
    } else if (!lengths.isEmpty()) {
      bool ok = lengths[0].size() <= 18;
      const qint64 length = lengths[0].toLongLong(&ok);
      for (const auto& other : lengths) ok = ok && other == lengths[0];
      if (!ok || length < 0) {
        refuse(400, "Bad content length");
        return false;
      }
      if (length > limits().body) {
        refuse(413, "Payload too large");
        return false;
      }
      _remaining = length;
      _state = State::Body;
    } else {
      dispatch();
      return true;
    }
    if (_request.header("expect").toLower() == "100-continue" && _buffer.isEmpty())
      _socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    return true;
  }

  void dispatch() {
    _state = State::Busy;
    _head = _request.method == "HEAD";
    HttpConnection* self = this;
    auto answered = std::make_shared<std::atomic_bool>(false);
    _server->_handler(std::move(_request), [self, answered](HttpResponse response) {
      if (answered->exchange(true)) return;
      QMetaObject::invokeMethod(self, [self, response = std::move(response)] { self->finish(response); },
                                Qt::QueuedConnection);
    });
  }

  void finish(const HttpResponse& response) {
    if (_gone) {
      deleteLater();
      return;
    }
    write(response, !_keepAlive);
    if (!_keepAlive) {
      _state = State::Draining;
      _socket->disconnectFromHost();
      return;
    }
    _state = State::Head;
    _request = HttpRequest();
    // A kept-alive connection may go on with an upgrade (clients reuse their pooled ones).
    if (_buffer.isEmpty()) _socket->startTransaction();
    onReadyRead();  // what came in while the request was being answered
  }

  void write(const HttpResponse& response, bool close) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " " + reasonPhrase(response.status) + "\r\n";
    for (const auto& [k, v] : response.headers) out += k + ": " + v + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (close) out += "Connection: close\r\n";
    out += "\r\n";
    if (!_head) out += response.body;
    _socket->write(out);
  }

  // Answers with an error and closes. The client may still be sending: its bytes are read
  // and dropped for a while after our side is shut, so the answer is not lost to a reset.
  void refuse(int status, const QByteArray& message) {
    if (_socket->isTransactionStarted()) _socket->commitTransaction();
    _buffer.clear();
    _request = HttpRequest();
    _state = State::Draining;
    write(plainError(status, message), true);
    QTcpSocket* socket = _socket;
    const auto shutWrite = [socket] {
      if (socket->bytesToWrite() == 0 && socket->socketDescriptor() >= 0)
        ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
    };
    connect(socket, &QTcpSocket::bytesWritten, this, shutWrite);
    socket->flush();
    shutWrite();
    QTimer::singleShot(kLingerMs, this, [this] {
      if (!_gone) _socket->abort();
    });
  }

  HttpServer* _server;
  QTcpSocket* _socket;
  State _state = State::Head;
  QByteArray _buffer;
  qsizetype _scanned = 0;  // bytes of the buffer already searched for the head's end
  qint64 _remaining = 0;
  HttpRequest _request;
  bool _keepAlive = true;
  bool _head = false;
  bool _gone = false;
};

HttpServer::HttpServer(Handler handler, QByteArray websocketPath, HttpLimits limits, QObject* parent)
    : QObject(parent),
      _handler(std::move(handler)),
      _websocketPath(std::move(websocketPath)),
      _limits(limits),
      _tcp(new QTcpServer(this)),
      _websockets(new QWebSocketServer(QStringLiteral("quorbi-backend"), QWebSocketServer::NonSecureMode, this)) {
  connect(_tcp, &QTcpServer::pendingConnectionAvailable, this, [this] {
    while (QTcpSocket* socket = _tcp->nextPendingConnection()) new HttpConnection(this, socket);
  });
  connect(_websockets, &QWebSocketServer::newConnection, this, [this] {
    while (_websockets->hasPendingConnections()) {
      QWebSocket* socket = _websockets->nextPendingConnection();
      socket->setMaxAllowedIncomingFrameSize(quint64(_limits.websocketMessage));
      socket->setMaxAllowedIncomingMessageSize(quint64(_limits.websocketMessage));
      emit newWebSocket(socket);
    }
  });
}

HttpServer::~HttpServer() = default;

quint16 HttpServer::listen(const QHostAddress& address, quint16 port) {
  return _tcp->listen(address, port) ? _tcp->serverPort() : 0;
}

void HttpServer::upgrade(QTcpSocket* socket) {
  socket->disconnect();
  socket->setParent(nullptr);
  socket->setReadBufferSize(0);
  socket->rollbackTransaction();
  _websockets->handleConnection(socket);
  emit socket->readyRead();
}
