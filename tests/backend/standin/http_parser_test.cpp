// The stand-in's request reader on its own: framing that a lenient reader gets wrong (length
// and coding together, odd lengths and chunk sizes, control bytes in fields, bare LF), the
// limits, and requests arriving whole, byte by byte or back to back.

#include <gtest/gtest.h>

#include "http_parser.h"

namespace {

using Step = HttpRequestParser::Step;

struct Outcome {
  int status = 0;  // 0: the request was read
  HttpRequest request;
  bool keepAlive = false;
  bool expectsContinue = false;
  qsizetype left = 0;  // bytes after the request
};

// Feeds `bytes` in pieces of `piece` bytes (0: all at once), keeping what the parser did not
// take, as a connection does.
Outcome read(const QByteArray& bytes, qsizetype piece = 0, const HttpLimits& limits = {}) {
  // The limits go to the parser whole; a case that passes none gets a default-constructed
  // HttpLimits, so every refusal in the framing table below comes from those defaults.
  HttpRequestParser parser(limits);
  QByteArray pending;
  qsizetype next = 0;
  Outcome out;
  // Each pass first moves the next piece of `bytes` into `pending` and then feeds all of
  // `pending`; with 10 bytes and `piece` 4 the parser sees 4, then 8 less what it took, then the
  // last 2.
  while (true) {
    if (next < bytes.size()) {
      const qsizetype n = piece > 0 ? std::min(piece, bytes.size() - next) : bytes.size() - next;
      pending += bytes.mid(next, n);
      next += n;
    }
    qsizetype consumed = 0;
    const Step step = parser.feed(pending, consumed);
    // Only the consumed prefix is dropped, so bytes the parser left, such as part of a field line
    // cut by a piece boundary, are offered again together with the next piece.
    pending.remove(0, consumed);
    if (step == Step::Error) {
      out.status = parser.errorStatus();
      return out;
    }
    // Head comes before any body byte is taken; keep-alive and the 100-continue wish are read here
    // because a connection must know them before the body arrives, and the loop goes on for the
    // body.
    if (step == Step::Head) {
      out.keepAlive = parser.keepAlive();
      out.expectsContinue = parser.expectsContinue();
      continue;
    }
    if (step == Step::Done) {
      out.request = parser.request();
      out.keepAlive = parser.keepAlive();
      // Bytes after the request are both those still in `pending` and those never fed, so a second
      // pipelined request shows up as a nonzero count.
      out.left = pending.size() + (bytes.size() - next);
      return out;
    }
    // With every byte fed and no Done or Error, the request is taken as incomplete, which is what
    // the cases marked -1 expect.
    if (next >= bytes.size()) {
      out.status = -1;  // still waiting for more
      return out;
    }
  }
}

// The head ends after Host without the blank line, so each case adds its own framing fields and
// the closing CRLF.
const QByteArray kHead = "POST /rest/v1/t HTTP/1.1\r\nHost: x\r\n";

struct Case {
  const char* name;
  QByteArray bytes;
  int status;  // expected refusal, 0 when read, -1 when incomplete
  QByteArray body = {};
};

TEST(HttpRequestParser, FramingTable) {
  // The chunk size 100001 in hex is 1048577, one byte past 1 MiB, the same amount as the "length
  // past the limit" case; both expect 413, and this one expects it from the size line alone,
  // before the body bytes are read.
  const QByteArray big(1024 * 1024 + 1, 'x');
  QByteArray trailers = kHead + "Transfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n";
  // The 5000 trailer fields follow the last chunk, so the expected 431 shows that trailer fields
  // count toward the field limit as head fields do.
  for (int i = 0; i < 5000; ++i) trailers += "X-T" + QByteArray::number(i) + ": v\r\n";
  trailers += "\r\n";
  QByteArray manyFields = "GET / HTTP/1.1\r\n";
  // 101 fields, each well under any size bound, so the expected 431 comes from the count of fields
  // alone.
  for (int i = 0; i < 101; ++i) manyFields += "X-F" + QByteArray::number(i) + ": v\r\n";
  manyFields += "\r\n";

  const std::vector<Case> cases = {
      {"plain get", "GET /a?b=c HTTP/1.1\r\nHost: x\r\n\r\n", 0},
      {"length body", kHead + "Content-Length: 5\r\n\r\nhello", 0, "hello"},
      {"chunked body", kHead + "Transfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n1\r\n!\r\n0\r\nX-T: v\r\n\r\n", 0,
       "hello!"},
      {"chunked in capitals", kHead + "Transfer-Encoding: Chunked\r\n\r\n0\r\n\r\n", 0},
      {"length then coding", kHead + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
      {"coding then length", kHead + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n", 400},
      {"coding ending in chunked", kHead + "Transfer-Encoding: xchunked\r\n\r\n0\r\n\r\n", 501},
      {"two codings", kHead + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", 501},
      {"coding in two fields", kHead + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 501},
      {"coding in HTTP/1.0", "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
      {"signed chunk size", kHead + "Transfer-Encoding: chunked\r\n\r\n+5\r\nhello\r\n0\r\n\r\n", 400},
      {"negative chunk size", kHead + "Transfer-Encoding: chunked\r\n\r\n-5\r\nhello\r\n0\r\n\r\n", 400},
      {"0x chunk size", kHead + "Transfer-Encoding: chunked\r\n\r\n0x5\r\nhello\r\n0\r\n\r\n", 400},
      {"blank before chunk size", kHead + "Transfer-Encoding: chunked\r\n\r\n 5\r\nhello\r\n0\r\n\r\n", 400},
      {"chunk data too long", kHead + "Transfer-Encoding: chunked\r\n\r\n2\r\nhello\r\n0\r\n\r\n", 400},
      {"signed length", kHead + "Content-Length: +5\r\n\r\nhello", 400},
      {"length with blanks inside", kHead + "Content-Length: 5 5\r\n\r\nhello", 400},
      {"22-digit length", kHead + "Content-Length: 1000000000000000000005\r\n\r\nhello", 400},
      {"two different lengths", kHead + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello!", 400},
      {"length past the limit", kHead + "Content-Length: 1048577\r\n\r\n", 413},
      {"chunks past the limit", kHead + "Transfer-Encoding: chunked\r\n\r\n100001\r\n" + big, 413},
      // A chunk's size line is bounded on its own, as other servers bound it, far below a head.
      {"chunk extension within its bound", kHead + "Transfer-Encoding: chunked\r\n\r\n1;e=" + QByteArray(4000, 'a') +
                                               "\r\na\r\n0\r\n\r\n", 0, "a"},
      {"chunk extension past its bound", kHead + "Transfer-Encoding: chunked\r\n\r\n1;e=" + QByteArray(5000, 'a'), 400},
      {"later chunk extension past its bound",
       kHead + "Transfer-Encoding: chunked\r\n\r\n1\r\na\r\n1;e=" + QByteArray(5000, 'a') + "\r\nb\r\n0\r\n\r\n", 400},
      {"5000 trailer fields", trailers, 431},
      {"101 fields", manyFields, 431},
      {"header set past the limit", "GET / HTTP/1.1\r\nX: " + QByteArray(40 * 1024, 'a') + "\r\n\r\n", 431},
      {"no end of the header set", "GET / HTTP/1.1\r\n" + QByteArray("X-A: b\r\n").repeated(20000), 431},
      {"request line past the limit", "GET /" + QByteArray(17 * 1024, 'a') + " HTTP/1.1\r\n\r\n", 414},
      {"NUL in a value", "GET / HTTP/1.1\r\nX: a" + QByteArray(1, '\0') + "b\r\n\r\n", 400},
      {"CR in a value", "GET / HTTP/1.1\r\nX: a\rb\r\n\r\n", 400},
      {"bare LF between fields", "GET / HTTP/1.1\r\nX: a\nY: b\r\n\r\n", 400},
      {"bare LF after the request line", "GET / HTTP/1.1\nX: a\r\n\r\n", 400},
      {"blank before the colon", "GET / HTTP/1.1\r\nX : a\r\n\r\n", 400},
      {"unknown version", "GET / HTTP/2.0\r\n\r\n", 505},
      {"target without a slash", "GET http://x/ HTTP/1.1\r\n\r\n", 400},
      {"not HTTP", "hello there\r\n\r\n", 400},
      {"unfinished head", "GET / HTTP/1.1\r\nX: a\r\n", -1},
      {"unfinished body", kHead + "Content-Length: 5\r\n\r\nhell", -1},
  };
  for (const Case& c : cases) {
    // Whole, byte by byte, and in pieces that end inside fields.
    for (const qsizetype piece : {qsizetype(0), qsizetype(1), qsizetype(997)}) {
      // Byte-by-byte feeding calls feed once per byte, so a 1 MiB case would need over a million
      // calls.
      if (piece == 1 && c.bytes.size() > 64 * 1024) continue;  // the others are enough for the big ones
      const Outcome out = read(c.bytes, piece);
      EXPECT_EQ(out.status, c.status) << c.name << " in pieces of " << piece;
      // The body is compared only for cases that are read; cases that give no body expect an empty
      // one.
      if (c.status == 0) {
        EXPECT_EQ(out.request.body, c.body) << c.name;
      }
    }
  }
}

TEST(HttpRequestParser, RequestParts) {
  // Expected below: %20 in the path becomes a space; in the query %2B becomes '+' and a bare '+'
  // becomes a space; the header is found under another letter case and its value loses the blanks
  // around it.
  const Outcome out = read("GET /rest/v1/t%20x?select=a,b&name=eq.a%2Bb+c HTTP/1.1\r\nHost: x\r\nApiKey:  k \r\n\r\n");
  ASSERT_EQ(out.status, 0);
  EXPECT_EQ(out.request.method, "GET");
  EXPECT_EQ(out.request.path, "/rest/v1/t x");
  EXPECT_EQ(out.request.queryValue("select"), "a,b");
  EXPECT_EQ(out.request.queryValue("name"), "eq.a+b c");
  EXPECT_EQ(out.request.header("apikey"), "k");
}

TEST(HttpRequestParser, KeepAliveAndContinue) {
  struct {
    QByteArray head;
    bool keepAlive;
  } cases[] = {
      {"GET / HTTP/1.1\r\n\r\n", true},
      {"GET / HTTP/1.1\r\nConnection: close\r\n\r\n", false},
      {"GET / HTTP/1.0\r\n\r\n", false},
      {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true},
  };
  // HTTP/1.1 keeps the connection unless asked to close; HTTP/1.0 closes unless asked to keep it.
  for (const auto& c : cases) EXPECT_EQ(read(c.head).keepAlive, c.keepAlive) << c.head.constData();
  EXPECT_TRUE(read(kHead + "Expect: 100-continue\r\nContent-Length: 1\r\n\r\nx").expectsContinue);
}

TEST(HttpRequestParser, BackToBackRequestsAreReadOneAtATime) {
  const QByteArray first = kHead + "Content-Length: 3\r\n\r\none";
  const QByteArray second = "GET /two HTTP/1.1\r\n\r\n";
  HttpRequestParser parser;
  QByteArray pending = first + second;
  qsizetype consumed = 0;
  Step step = parser.feed(pending, consumed);
  // The loop goes on while the parser takes bytes without finishing; it must stop at the first
  // Done and leave the second request untouched in `pending`.
  while (step == Step::Head || (step == Step::NeedMore && consumed > 0)) {
    pending.remove(0, consumed);
    step = parser.feed(pending, consumed);
  }
  ASSERT_EQ(step, Step::Done);
  pending.remove(0, consumed);
  EXPECT_EQ(parser.request().body, "one");
  EXPECT_EQ(pending, second);
  // The parser holds the finished request until reset, so it must be reset before it reads the
  // second one; that request is whole in `pending`, and Head comes back on the first feed.
  parser.reset();
  EXPECT_EQ(parser.feed(pending, consumed), Step::Head);
  EXPECT_EQ(parser.request().path, "/two");
  pending.remove(0, consumed);
  // A GET with neither Content-Length nor Transfer-Encoding has no body, so the next feed ends the
  // request at once.
  EXPECT_EQ(parser.feed(pending, consumed), Step::Done);
}

}  // namespace
