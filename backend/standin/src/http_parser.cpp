#include "http_parser.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>

namespace http = boost::beast::http;
using boost::beast::error_code;
using boost::beast::string_view;

namespace {

QByteArrayView view(string_view s) { return QByteArrayView(s.data(), qsizetype(s.size())); }

bool equalsIgnoringCase(QByteArrayView a, QByteArrayView b) {
  return a.size() == b.size() && QByteArray(a.data(), a.size()).compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

// Beast's request parser; the fields go straight into the request, and what Beast leaves to
// its user (field count, field values, codings, the target's form) is checked on the way.
class HttpRequestParser::Impl : public http::basic_parser<true> {
 public:
  Impl(const HttpLimits& limits, HttpRequest& request, const std::function<QByteArray(quint64)>& reserveChunk)
      : _limits(limits), _request(request), _reserveChunk(reserveChunk) {
    header_limit(std::uint32_t(limits.requestLine + limits.headerBytes + 4));
    body_limit(std::uint64_t(limits.body));
  }

  // Set by a callback that refuses, in place of Beast's generic error.
  int status = 0;
  QByteArray message;
  bool expectContinue = false;

 private:
  void refuse(error_code& ec, int s, QByteArray m) {
    status = s;
    message = std::move(m);
    ec = http::error::bad_value;
  }

  void on_request_impl(http::verb, string_view method, string_view target, int version, error_code& ec) override {
    if (method.size() > 20) return refuse(ec, 400, "Bad request line");
    if (version != 10 && version != 11) return refuse(ec, 505, "HTTP version not supported");
    if (target.empty() || target.front() != '/') return refuse(ec, 400, "Bad request line");
    _http10 = version == 10;
    _request.method = QByteArray(method.data(), qsizetype(method.size()));
    const QByteArrayView raw = view(target);
    const qsizetype question = raw.indexOf('?');
    _request.path = QByteArray::fromPercentEncoding((question < 0 ? raw : raw.first(question)).toByteArray());
    if (question >= 0) _request.query = parseQueryString(raw.sliced(question + 1).toByteArray());
  }

  void on_response_impl(int, string_view, int, error_code&) override {}

  void on_field_impl(http::field field, string_view name, string_view value, error_code& ec) override {
    if (++_fields > _limits.headerCount) return refuse(ec, 431, "Request header fields too large");
    for (const char c : value)
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) return refuse(ec, 400, "Bad header field");
    const QByteArrayView text = view(value);
    if (field == http::field::transfer_encoding) {
      // Only chunked is understood, and only in HTTP/1.1; anything else cannot be framed.
      if (_http10) return refuse(ec, 400, "Transfer-Encoding in an HTTP/1.0 request");
      if (!equalsIgnoringCase(text, "chunked")) return refuse(ec, 501, "Transfer encoding not supported");
    }
    if (field == http::field::expect && equalsIgnoringCase(text, "100-continue")) expectContinue = true;
    if (is_header_done()) return;  // a trailer field: read past and dropped
    _request.headers.append({QByteArray(name.data(), qsizetype(name.size())).toLower(), text.toByteArray()});
  }

  void on_header_impl(error_code&) override {}

  void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code&) override {
    if (length) _request.body.reserve(qsizetype(*length));
  }

  std::size_t on_body_impl(string_view body, error_code&) override {
    _request.body.append(body.data(), qsizetype(body.size()));
    return body.size();
  }

  void on_chunk_header_impl(std::uint64_t size, string_view extensions, error_code& ec) override {
    if (qsizetype(extensions.size()) > _limits.chunkLine) return refuse(ec, 400, "Chunk line too long");
    if (size == 0 || !_reserveChunk) return;
    if (QByteArray refused = _reserveChunk(size); !refused.isEmpty()) return refuse(ec, 503, std::move(refused));
  }

  std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code&) override {
    _request.body.append(body.data(), qsizetype(body.size()));
    return body.size();
  }

  void on_finish_impl(error_code&) override {}

  const HttpLimits& _limits;
  HttpRequest& _request;
  const std::function<QByteArray(quint64)>& _reserveChunk;
  int _fields = 0;
  bool _http10 = false;
};

HttpRequestParser::HttpRequestParser(const HttpLimits& limits) : _limits(limits) { reset(); }

HttpRequestParser::~HttpRequestParser() = default;

void HttpRequestParser::reset() {
  _request = HttpRequest();
  _impl = std::make_unique<Impl>(_limits, _request, reserveChunk);
  _headReported = false;
  _lineTaken = false;
  _errorStatus = 0;
  _errorMessage.clear();
}

HttpRequest& HttpRequestParser::request() { return _request; }

std::optional<quint64> HttpRequestParser::contentLength() const {
  if (!_impl->is_header_done()) return std::nullopt;
  const auto length = _impl->content_length();
  return length ? std::optional<quint64>(*length) : std::nullopt;
}

bool HttpRequestParser::keepAlive() const { return _impl->is_header_done() && _impl->keep_alive(); }

bool HttpRequestParser::expectsContinue() const { return _impl->expectContinue; }

HttpRequestParser::Step HttpRequestParser::fail(int status, QByteArray message) {
  _errorStatus = status;
  _errorMessage = std::move(message);
  return Step::Error;
}

HttpRequestParser::Step HttpRequestParser::feed(QByteArrayView data, qsizetype& consumed) {
  consumed = 0;
  if (_errorStatus) return Step::Error;
  // The request line on its own: a longer one is a target too long, not a header set. Beast
  // takes the line as soon as it is whole, the fields only all at once.
  qsizetype lineEnd = -1;  // in `data`; -1 once taken
  if (!_impl->is_header_done() && !_lineTaken) {
    lineEnd = data.first(std::min(data.size(), _limits.requestLine + 2)).indexOf("\r\n");
    if ((lineEnd < 0 && data.size() > _limits.requestLine + 1) || lineEnd > _limits.requestLine)
      return fail(414, "URI too long");
  }
  const qsizetype fieldsStart = _lineTaken ? 0 : lineEnd + 2;
  bool waiting = false;
  while (consumed < data.size() && !_impl->is_done()) {
    const bool headWasDone = _impl->is_header_done();
    error_code ec;
    const std::size_t n =
        _impl->put(boost::asio::const_buffer(data.data() + consumed, std::size_t(data.size() - consumed)), ec);
    consumed += qsizetype(n);
    if (ec == http::error::need_more) {
      if (n > 0 && !_impl->is_header_done()) _lineTaken = true;
      waiting = true;
      break;
    }
    if (ec) {
      if (_impl->status) return fail(_impl->status, _impl->message);
      if (ec == http::error::header_limit) return fail(431, "Request header fields too large");
      if (ec == http::error::body_limit) return fail(413, "Payload too large");
      if (ec == http::error::bad_version && lineEnd >= 9) {
        // A well-formed version other than 1.x is answered as such; anything else is garbage.
        const QByteArrayView version = data.first(lineEnd).last(9);
        if (version.startsWith(" HTTP/") && QChar::isDigit(uchar(version[6])) && version[7] == '.' &&
            QChar::isDigit(uchar(version[8])))
          return fail(505, "HTTP version not supported");
      }
      if (ec == http::error::bad_content_length || ec == http::error::bad_transfer_encoding)
        return fail(400, "Bad message framing");
      if (ec == http::error::bad_chunk || ec == http::error::bad_chunk_extension) return fail(400, "Bad chunk");
      if (ec == http::error::bad_method || ec == http::error::bad_target) return fail(400, "Bad request line");
      return fail(400, "Bad request");
    }
    if (!headWasDone && _impl->is_header_done()) {
      // Beast took the whole head in this step: the fields have their own bound.
      if (qsizetype(n) - fieldsStart > _limits.headerBytes + 2)
        return fail(431, "Request header fields too large");
      break;
    }
    if (n == 0) break;
  }
  if (waiting) {
    // Beast waits for a whole head, chunk line or trailer section: bound what may wait.
    const qsizetype held = data.size() - consumed;
    if (_impl->is_header_done() && _impl->chunked()) {
      // A chunk's size line (after the line end of the chunk before) is bounded on its own,
      // extensions and all, far below a header set.
      QByteArrayView line = data.sliced(consumed);
      if (line.startsWith("\r\n")) line = line.sliced(2);
      const qsizetype end = line.first(std::min(line.size(), _limits.chunkLine + 2)).indexOf("\r\n");
      if (end < 0 ? line.size() > _limits.chunkLine + 1 : end > _limits.chunkLine)
        return fail(400, "Chunk line too long");
    }
    const bool inHead = !_impl->is_header_done() && (_lineTaken || lineEnd >= 0);
    if (inHead ? held - (_lineTaken ? 0 : fieldsStart) > _limits.headerBytes + 2
               : held > _limits.requestLine + _limits.headerBytes + 4)
      return fail(431, "Request header fields too large");
  }
  if (_impl->is_header_done() && !_headReported) {
    _headReported = true;
    return Step::Head;
  }
  return _impl->is_done() ? Step::Done : Step::NeedMore;
}
