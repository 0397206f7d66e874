#include "http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QMetaObject>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>
#include <atomic>

#include "json.h"

namespace {

const char* reasonPhrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 416: return "Range Not Satisfiable";
    case 422: return "Unprocessable Content";
    case 426: return "Upgrade Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return status < 300 ? "OK" : status < 500 ? "Bad Request" : "Internal Server Error";
  }
}

HttpResponse errorResponse(int status, const QByteArray& message) {
  return HttpResponse::json(status, jsonText(JsonValue{{"message", validUtf8String(message)}}));
}

// How many bytes one read takes from the kernel.
constexpr qsizetype kReadChunk = 64 * 1024;
// How long a refused connection is drained before it is dropped.
constexpr int kLingerMs = 2000;

QByteArray peerOf(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return "?";
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET)
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&address)->sin_addr, text, sizeof text);
  else if (address.ss_family == AF_INET6)
    ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr, text, sizeof text);
  return text;
}

// Hands each accepted descriptor over as it is, without a QTcpSocket around it.
class Listener : public QTcpServer {
 public:
  std::function<void(int)> accepted;

 protected:
  void incomingConnection(qintptr fd) override { accepted(int(fd)); }
};

}  // namespace

QByteArray responseHead(const HttpResponse& response, qsizetype bodySize, bool close) {
  QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " " + reasonPhrase(response.status) + "\r\n";
  for (const auto& [k, v] : response.headers) out += k + ": " + v + "\r\n";
  if (response.status >= 200 && response.status != 204) out += "Content-Length: " + QByteArray::number(bodySize) + "\r\n";
  if (close) out += "Connection: close\r\n";
  out += "\r\n";
  return out;
}

// One client connection: reads requests one after another, hands each to the handler and
// writes its answer before reading the next.
class HttpConnection : public QObject {
 public:
  HttpConnection(HttpServer* server, int fd, ConnectionTicket ticket)
      : QObject(server),
        _server(server),
        _stream(new SocketStream(fd, this)),
        _parser(server->limits()),
        _ticket(std::move(ticket)),
        _bodies(server->_bodies) {
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, [this] { onTimeout(); });
    _stream->onReadable = [this] { onReadable(); };
    _stream->onWritten = [this] { onWritten(); };
    _parser.reserveChunk = [this](quint64 size) { return reserveBody(qint64(size)); };
    _timer.start(limits().idle);
  }
  ~HttpConnection() override { releaseBody(); }

 private:
  enum class State { Idle, Head, Body, Busy, Backlog, Closing };

  const ConnectionLimits& limits() const { return _server->connectionLimits(); }

  void onReadable() {
    if (_state == State::Closing) {  // drained and dropped until the linger ends
      QByteArray sink;
      SocketStream::Read got;
      while ((got = _stream->readInto(sink, kReadChunk)) == SocketStream::Read::Data) sink.clear();
      if (got == SocketStream::Read::End) {
        _peerDone = true;
        if (_stream->pending() == 0) close();  // nothing left to say or to hear
      }
      return;
    }
    if (_state == State::Busy || _state == State::Backlog) {
      _stream->setReading(false);
      return;
    }
    const SocketStream::Read got = _stream->readInto(_in, kReadChunk);
    if (got == SocketStream::Read::End) _peerDone = true;
    if (got == SocketStream::Read::Nothing) return;
    process();
  }

  // Parses what has come, as far as the state allows.
  void process() {
    // A head just read may be the whole request: the parser is asked again with no new bytes.
    while ((_state == State::Idle || _state == State::Head || _state == State::Body) &&
           (!_in.isEmpty() || _state == State::Body)) {
      if (_state == State::Idle) {
        _state = State::Head;
        _timer.start(limits().head);
      }
      qsizetype consumed = 0;
      const HttpRequestParser::Step step = _parser.feed(_in, consumed);
      _in.remove(0, consumed);
      if (step == HttpRequestParser::Step::Error) return refuse(_parser.errorStatus(), _parser.errorMessage());
      if (step == HttpRequestParser::Step::Head) {
        if (!head()) return;
        continue;
      }
      if (step == HttpRequestParser::Step::Done) {
        dispatch();
        return;
      }
      if (consumed == 0) break;
    }
    if (_peerDone && (_state == State::Idle || _state == State::Head || _state == State::Body)) {
      // The client sent all it will: an unfinished request cannot be answered.
      if (_state != State::Idle || !_in.isEmpty()) return refuse(400, "Request ended early");
      linger();
    }
  }

  // A complete head: a websocket upgrade is handed over; a body is awaited within its time.
  bool head() {
    HttpRequest& request = _parser.request();
    if (request.header("upgrade").compare("websocket", Qt::CaseInsensitive) == 0 &&
        request.path == _server->_websocketPath) {
      upgrade();
      return false;
    }
    // The body's bytes are granted before any is read; a chunked one's chunk by chunk.
    if (const auto length = _parser.contentLength(); length && *length > 0) {
      if (const QByteArray refused = reserveBody(qint64(*length)); !refused.isEmpty()) {
        refuse(503, refused);
        return false;
      }
    }
    _state = State::Body;
    _timer.start(limits().body);
    if (_parser.expectsContinue() && _in.isEmpty()) _stream->write("HTTP/1.1 100 Continue\r\n\r\n");
    return true;
  }

  void upgrade() {
    HttpRequest& request = _parser.request();
    const QByteArray key = request.header("sec-websocket-key");
    const auto decoded = QByteArray::fromBase64Encoding(key, QByteArray::AbortOnBase64DecodingErrors);
    if (request.method != "GET" || !decoded || decoded.decoded.size() != 16 ||
        !request.header("connection").toLower().contains("upgrade"))
      return refuse(400, "Bad websocket upgrade");
    if (request.header("sec-websocket-version") != "13") {
      HttpResponse answer = errorResponse(426, "Unsupported websocket version");
      answer.headers.append(qMakePair(QByteArray("Sec-WebSocket-Version"), QByteArray("13")));
      return refuse(answer);
    }
    if (!_parser.keepAlive() || !request.body.isEmpty() || _stream->pending() > 0)
      return refuse(400, "Bad websocket upgrade");
    _timer.stop();
    request.peer = _ticket.peer();
    const int fd = _stream->release();
    _server->_upgrade(fd, std::move(request), std::move(_in), std::move(_ticket));
    _state = State::Closing;
    deleteLater();
  }

  void dispatch() {
    _state = State::Busy;
    _timer.stop();
    _stream->setReading(false);  // the next request waits in the kernel until this one is answered
    _head = _parser.request().method == "HEAD";
    _keepAlive = _parser.keepAlive();
    HttpRequest request = std::move(_parser.request());
    request.peer = _ticket.peer();
    _parser.reset();
    QPointer<HttpConnection> self(this);
    auto answered = std::make_shared<std::atomic_bool>(false);
    _server->_handler(std::move(request), [self, answered](HttpResponse response) {
      if (answered->exchange(true)) return;
      QMetaObject::invokeMethod(
          self.data(), [self, response = std::move(response)] {
            if (self) self->finish(response);
          },
          Qt::QueuedConnection);
    });
  }

  void finish(const HttpResponse& response) {
    releaseBody();
    // A client that has finished sending still gets what it pipelined before that answered.
    const bool close = !_keepAlive || (_peerDone && _in.isEmpty());
    write(response, close);
    if (close) return linger();
    resume();
  }

  // Back to reading once the answers have drained below their bound.
  void resume() {
    if (_stream->failed()) return this->close();
    if (_stream->pending() > limits().answerBacklog) {
      _state = State::Backlog;
      _timer.start(limits().idle);
      return;
    }
    _state = State::Idle;
    _timer.start(limits().idle);
    if (!_peerDone) _stream->setReading(true);
    process();
  }

  void onWritten() {
    if (_stream->failed()) return close();
    if (_state == State::Closing && _peerDone && _stream->pending() == 0) return close();
    if (_state == State::Backlog && _stream->pending() <= limits().answerBacklog) resume();
    if (_state == State::Backlog) _timer.start(limits().idle);  // still draining: not stalled
  }

  void onTimeout() {
    switch (_state) {
      case State::Head:
      case State::Body:
        return refuse(408, "Request timed out");
      case State::Busy:
        return;
      case State::Idle:
      case State::Backlog:
      case State::Closing:
        return close();
    }
  }

  void write(const HttpResponse& response, bool close) {
    QByteArray out = responseHead(response, response.body.size(), close);
    if (!_head && response.status >= 200 && response.status != 204) out += response.body;
    _stream->write(out);
  }

  void refuse(int status, const QByteArray& message) { refuse(errorResponse(status, message)); }

  // Answers with an error and closes. The client may still be sending: its bytes are read
  // and dropped for a while after our side is shut, so the answer is not lost to a reset.
  void refuse(const HttpResponse& answer) {
    releaseBody();
    _in.clear();
    _parser.reset();
    _head = false;
    write(answer, true);
    linger();
  }

  void linger() {
    // A client that has shut its side has sent everything: the answer cannot be lost to a
    // reset, and its place in the budget is given back at once.
    if (_peerDone && _stream->pending() == 0) return close();
    _state = State::Closing;
    _stream->shutdownWrite();
    _stream->setReading(true);
    _timer.start(kLingerMs);
  }

  void close() {
    _timer.stop();
    _state = State::Closing;
    _stream->setReading(false);
    deleteLater();
  }

  QByteArray reserveBody(qint64 bytes) {
    QByteArray refused = _bodies->take(_ticket.peer(), bytes, _bodyHeld);
    if (refused.isEmpty()) _bodyHeld += bytes;
    return refused;
  }

  void releaseBody() {
    _bodies->give(_ticket.peer(), _bodyHeld);
    _bodyHeld = 0;
  }

  HttpServer* _server;
  SocketStream* _stream;
  HttpRequestParser _parser;
  ConnectionTicket _ticket;
  std::shared_ptr<BodyBudget> _bodies;
  QTimer _timer;
  State _state = State::Idle;
  QByteArray _in;
  bool _keepAlive = true;
  bool _head = false;
  bool _peerDone = false;  // the client shut its side
  qint64 _bodyHeld = 0;    // granted by the body budget
};

HttpServer::HttpServer(Handler handler, QByteArray websocketPath, Upgrade upgrade, HttpLimits limits,
                       ConnectionLimits connections, QObject* parent)
    : QObject(parent),
      _handler(std::move(handler)),
      _websocketPath(std::move(websocketPath)),
      _upgrade(std::move(upgrade)),
      _limits(limits),
      _connections(connections),
      _budget(std::make_shared<ConnectionBudget>(connections.total, connections.perPeer)),
      _bodies(std::make_shared<BodyBudget>(connections.bodyBytes, connections.bodyBytesPerPeer)) {
  auto* listener = new Listener;
  listener->setParent(this);
  listener->accepted = [this](int fd) { accepted(fd); };
  listener->setListenBacklogSize(1024);
  _tcp = listener;
}

HttpServer::~HttpServer() = default;

void HttpServer::accepted(int fd) {
  const QByteArray peer = peerOf(fd);
  const ConnectionBudget::Verdict verdict = _budget->take(peer);
  if (verdict != ConnectionBudget::Verdict::Granted) {
    // Over the budget: a short answer the kernel takes at once, then the socket goes.
    const HttpResponse answer = verdict == ConnectionBudget::Verdict::PeerFull
                                    ? errorResponse(429, "Too many connections from this address")
                                    : errorResponse(503, "Too many connections");
    const QByteArray out = responseHead(answer, answer.body.size(), true) + answer.body;
    [[maybe_unused]] const ssize_t sent = ::send(fd, out.constData(), size_t(out.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
    return;
  }
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  new HttpConnection(this, fd, ConnectionTicket(_budget, peer));
}

QByteArray BodyBudget::take(const QByteArray& peer, qint64 bytes, qint64 held) {
  qint64& mine = _byPeer[peer];
  if (mine + bytes > _perPeer) {
    if (mine == 0) _byPeer.erase(peer);
    return "Too many request bodies in progress from this address";
  }
  if (held + bytes > kSmall && _held + bytes > _total) {
    if (mine == 0) _byPeer.erase(peer);
    return "Too many request bodies in progress";
  }
  mine += bytes;
  _held += bytes;
  return {};
}

void BodyBudget::give(const QByteArray& peer, qint64 bytes) {
  if (bytes <= 0) return;
  const auto it = _byPeer.find(peer);
  if (it == _byPeer.end()) return;
  _held -= bytes;
  if ((it->second -= bytes) <= 0) _byPeer.erase(it);
}

quint16 HttpServer::listen(const QHostAddress& address, quint16 port) {
  return _tcp->listen(address, port) ? _tcp->serverPort() : 0;
}
