#pragma once
// Reads HTTP/1.1 requests from the bytes as they come, with strict framing (Boost.Beast's
// parser underneath plus the checks it leaves to its user): one Content-Length or
// `Transfer-Encoding: chunked`, never both; plain decimal lengths and hex chunk sizes; no
// control characters in field values; CRLF line ends; bounded request line, header set,
// field count and body. Nothing past a limit is ever kept.

#include <QByteArray>
#include <QByteArrayView>
#include <functional>
#include <memory>
#include <optional>

#include "http.h"

struct HttpLimits {
  qsizetype requestLine = 16 * 1024;
  qsizetype headerBytes = 32 * 1024;
  int headerCount = 100;  // trailer fields count too
  qsizetype body = 1024 * 1024;
  qsizetype chunkLine = 4 * 1024;  // a chunk's size line with its extensions
  qint64 websocketMessage = 1024 * 1024;
};

class HttpRequestParser {
 public:
  enum class Step {
    NeedMore,  // everything given was taken; feed more
    Head,      // the head is complete (request() has method, path, query, headers)
    Done,      // the whole request is there
    Error,     // refused: errorStatus() and errorMessage(); the connection must close
  };

  explicit HttpRequestParser(const HttpLimits& limits = {});
  ~HttpRequestParser();

  // Takes bytes from the front of `data` and says how many in `consumed`; what it does not
  // take must be given again, with more behind it, on the next call. Head is reported once
  // per request, before its body is read.
  Step feed(QByteArrayView data, qsizetype& consumed);
  // Starts over for the next request on the same connection.
  void reset();

  HttpRequest& request();
  // Once the head is there: the body's announced length, if it has one.
  std::optional<quint64> contentLength() const;
  // Asked before each chunk of a chunked body is read, with its size: a non-empty answer
  // refuses the request with 503 and that message. Kept across reset().
  std::function<QByteArray(quint64 size)> reserveChunk;
  bool keepAlive() const;
  bool expectsContinue() const;
  int errorStatus() const { return _errorStatus; }
  const QByteArray& errorMessage() const { return _errorMessage; }

 private:
  Step fail(int status, QByteArray message);
  class Impl;
  HttpRequest _request;
  std::unique_ptr<Impl> _impl;
  HttpLimits _limits;
  bool _headReported = false;
  bool _lineTaken = false;  // Beast has taken the request line, not yet the fields
  int _errorStatus = 0;
  QByteArray _errorMessage;
};
