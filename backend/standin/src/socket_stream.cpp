/*
 * Counts open connections per peer and in all, and serves one non-blocking descriptor through two
 * socket notifiers. ConnectionBudget keeps its counts under a mutex, so any thread may take or
 * give. A ticket gives its share back when destroyed or overwritten. SocketStream reads only when
 * its owner calls readInto from onReadable. Writes go straight to the kernel while nothing waits;
 * otherwise they queue in `_out` behind `_outStart`, and the write notifier drives flush until the
 * queue drains, after which a deferred half-close happens.
 */
#include "socket_stream.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

// The total is checked before the peer's count. With a total of 4 and 2 per peer, a third
// connection from one peer gets PeerFull while other peers can still be granted.
ConnectionBudget::Verdict ConnectionBudget::take(const QByteArray& peer) {
  std::lock_guard lock(_mutex);
  if (_open >= _total) return Verdict::AllFull;
  int& mine = _byPeer[peer];
  if (mine >= _perPeer) return Verdict::PeerFull;
  ++mine;
  ++_open;
  return Verdict::Granted;
}

// A peer with no entry is ignored, so `_open` is lowered only for shares that were taken. An entry
// is erased at zero, so the map holds only peers with open connections.
void ConnectionBudget::give(const QByteArray& peer) {
  std::lock_guard lock(_mutex);
  const auto it = _byPeer.find(peer);
  if (it == _byPeer.end()) return;
  --_open;
  if (--it->second <= 0) _byPeer.erase(it);
}

// The overwritten ticket gives its own share back first. Moving the shared_ptr leaves `other`
// empty, so the moved-from ticket gives nothing when it is destroyed.
ConnectionTicket& ConnectionTicket::operator=(ConnectionTicket&& other) noexcept {
  if (this != &other) {
    if (_budget) _budget->give(_peer);
    _budget = std::move(other._budget);
    _peer = std::move(other._peer);
  }
  return *this;
}

ConnectionTicket::~ConnectionTicket() {
  if (_budget) _budget->give(_peer);
}

SocketStream::SocketStream(int fd, QObject* parent)
    : QObject(parent),
      _fd(fd),
      _reader(new QSocketNotifier(fd, QSocketNotifier::Read, this)),
      _writer(new QSocketNotifier(fd, QSocketNotifier::Write, this)) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  // A writable socket makes the notifier fire over and over, so it is enabled only while bytes are
  // queued.
  _writer->setEnabled(false);
  connect(_reader, &QSocketNotifier::activated, this, [this] {
    if (onReadable) onReadable();
  });
  connect(_writer, &QSocketNotifier::activated, this, [this] { flush(); });
}

SocketStream::~SocketStream() {
  if (_fd >= 0) ::close(_fd);
}

// `into` is grown by `max` and then cut back to what arrived: size 10, max 65536, recv 100 gives
// size 110. A zero read, meaning the peer closed, or an error ends the stream, and the reader is
// disabled so it stops firing.
SocketStream::Read SocketStream::readInto(QByteArray& into, qsizetype max) {
  if (_fd < 0 || _failed) return Read::End;
  const qsizetype at = into.size();
  into.resize(at + max);
  ssize_t n;
  do {
    n = ::recv(_fd, into.data() + at, size_t(max), 0);
  } while (n < 0 && errno == EINTR);
  into.resize(at + std::max<qsizetype>(0, n));
  if (n > 0) return Read::Data;
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Read::Nothing;
  if (n < 0) _failed = true;
  _reader->setEnabled(false);
  return Read::End;
}

// The kernel is tried directly only when nothing is queued, which keeps the bytes in order. If
// 10000 bytes are sent and the kernel takes 6000, the other 4000 are queued and the writer is
// enabled. A hard error marks the stream failed and drops the bytes.
void SocketStream::write(QByteArrayView bytes) {
  if (_fd < 0 || _failed || bytes.isEmpty()) return;
  if (pending() == 0) {
    ssize_t n;
    do {
      n = ::send(_fd, bytes.data(), size_t(bytes.size()), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      _failed = true;
      return;
    }
    bytes = bytes.sliced(std::max<qsizetype>(0, n));
    if (bytes.isEmpty()) return;
    _out.clear();
    _outStart = 0;
  }
  _out.append(bytes);
  _writer->setEnabled(true);
}

// Sends until the kernel would block. A hard error drops the whole queue. onWritten runs after
// every pass, also on failure, so the owner can check failed().
void SocketStream::flush() {
  while (pending() > 0) {
    const ssize_t n = ::send(_fd, _out.constData() + _outStart, size_t(pending()), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0) {
      _failed = true;
      _out.clear();
      _outStart = 0;
      break;
    }
    _outStart += n;
  }
  if (pending() == 0) {
    _out.clear();
    _outStart = 0;
    _writer->setEnabled(false);
    if (_shutAfterFlush) ::shutdown(_fd, SHUT_WR);
  } else if (_outStart > 256 * 1024) {
    _out.remove(0, _outStart);  // keep what waits from growing by what went
    _outStart = 0;
  }
  if (onWritten) onWritten();
}

void SocketStream::setReading(bool on) {
  if (_fd >= 0 && !_failed) _reader->setEnabled(on);
}

// With bytes still queued, the half-close waits for flush to drain them.
void SocketStream::shutdownWrite() {
  if (_fd < 0) return;
  if (pending() == 0)
    ::shutdown(_fd, SHUT_WR);
  else
    _shutAfterFlush = true;
}

// `_fd` is set to -1, so the destructor does not close the descriptor, the caller now owns it, and
// later reads end while writes are dropped.
int SocketStream::release() {
  _reader->setEnabled(false);
  _writer->setEnabled(false);
  const int fd = _fd;
  _fd = -1;
  return fd;
}
