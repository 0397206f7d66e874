// Requests a hostile client can send with the public key or its own sign-in: bytes that are
// not UTF-8, deep nesting, oversized bodies, URLs and header sets, and slow uploads. Each is
// answered with a clear error, and the server keeps serving everyone else.

#include <gtest/gtest.h>

#include <QTcpSocket>
#include <QUrl>
#include <QUtf8StringView>

#include "standin_fixture.h"

namespace {

// Result of one raw exchange: head is the status line and headers without the blank line, and body
// is Content-Length bytes.
struct RawReply {
  int status = 0;  // 0: no answer
  QByteArray head;
  QByteArray body;
};

// Speaks HTTP over a plain socket, to send what no well-behaved client library would.
class RawClient {
 public:
  // Connects in the constructor and waits up to five seconds; tests check connected() before
  // exchanging.
  explicit RawClient(const Standin& api) {
    const QUrl url(api.url());
    _socket.connectToHost(url.host(), quint16(url.port()));
    _connected = _socket.waitForConnected(5000);
  }
  bool connected() const { return _connected; }
  // Waits up to five seconds for the bytes to leave, so a stalled request is fully on the wire
  // before the test moves on.
  void send(const QByteArray& bytes) {
    _socket.write(bytes);
    _socket.waitForBytesWritten(5000);
  }
  // Writes `bytes`, then `filler` more bytes of body as long as no answer has come, and reads
  // the first final answer.
  RawReply exchange(const QByteArray& bytes, qint64 filler = 0) {
    // Each round tops up the body with another 64 KiB only when less than one chunk is still
    // queued. It polls every 5 ms while filler remains and every 100 ms otherwise, and stops at
    // the first final answer or when the server closes. A 100 MiB filler is 1600 chunks, within
    // the 2000 rounds.
    send(bytes);
    const QByteArray chunk(64 * 1024, 'x');
    QByteArray in;
    for (int round = 0; round < 2000; ++round) {
      if (filler > 0 && _socket.state() == QAbstractSocket::ConnectedState && _socket.bytesToWrite() < chunk.size()) {
        _socket.write(chunk);
        filler -= chunk.size();
      }
      if (_socket.waitForReadyRead(filler > 0 ? 5 : 100)) in += _socket.readAll();
      if (auto reply = parse(in)) return *reply;
      if (_socket.state() != QAbstractSocket::ConnectedState && _socket.bytesAvailable() == 0) break;
    }
    in += _socket.readAll();
    // A reply that never completed comes back as a default RawReply, status 0.
    return parse(in).value_or(RawReply{});
  }

 private:
  // Removes 100 Continue answers from the front of the buffer and returns the first final answer,
  // but only once its full body has arrived. Without a Content-Length header the body is empty.
  static std::optional<RawReply> parse(QByteArray& in) {
    while (true) {
      const qsizetype end = in.indexOf("\r\n\r\n");
      if (end < 0) return std::nullopt;
      RawReply reply;
      reply.head = in.left(end);
      reply.status = reply.head.mid(9, 3).toInt();
      if (reply.status == 100) {  // interim answer
        in.remove(0, end + 4);
        continue;
      }
      qsizetype length = 0;
      for (const QByteArray& line : reply.head.split('\n'))
        if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
      if (in.size() < end + 4 + length) return std::nullopt;
      reply.body = in.mid(end + 4, length);
      return reply;
    }
  }
  QTcpSocket _socket;
  bool _connected = false;
};

// Fixture for the raw-request tests; each test signs in its own user, whose token head() puts on
// every request.
class HostileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(api.ok()) << "run through scripts/run-tests: QB_BACKEND_URL is not set";
    me = api.signIn("hostile");
  }
  // The result ends with the blank line that closes the header set, so a caller appends only the
  // body.
  QByteArray head(const QByteArray& requestLine, const QByteArray& extra = {}) const {
    return requestLine + " HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + api.key() + "\r\nAuthorization: Bearer " +
           me.accessToken + "\r\nContent-Type: application/json\r\n" + extra + "\r\n";
  }
  // The server still answers an ordinary request.
  void expectServing() {
    // Reads the user's own row through the normal client. A 200 shows the server still answers
    // after the hostile request.
    const Reply r = api.get("/rest/v1/profiles?select=id&id=eq." + me.id, me);
    EXPECT_EQ(r.status, 200) << r.body.toStdString();
  }
  Standin api;
  User me;
};

TEST_F(HostileTest, BytesThatAreNotUtf8AreQuotedAsValidText) {
  struct Case {
    const char* method;
    const char* path;  // after /rest/v1/
    int status;
  };
  // Each path holds percent-encoded bytes that are not valid UTF-8. They give 404 when they sit in
  // a table or function name and 400 anywhere else.
  const Case cases[] = {
      {"GET", "profiles?select=%FF", 400},
      {"GET", "profiles?select=id,%C3", 400},
      {"GET", "profiles?%FF%FE=eq.1", 400},
      {"GET", "profiles?status_text=eq.%FF", 400},
      {"GET", "profiles?id=%FF.1", 400},
      {"GET", "profiles?status_text=in.(a,%E2%82)", 400},
      {"GET", "profiles?id=in.%FF", 400},
      {"GET", "profiles?order=%FF.asc", 400},
      {"GET", "profiles?order=id.%FF", 400},
      {"GET", "profiles?or=(%FF.eq.1)", 400},
      {"GET", "profiles?or=(id.%FF.1)", 400},
      {"GET", "profiles?or=%FF", 400},
      {"GET", "pro%FFfiles?select=id", 404},
      {"POST", "daily_focus?on_conflict=%FF", 400},
      {"POST", "rpc/find_user_by_share_code%FF", 404},
  };
  for (const auto& c : cases) {
    // The body and the merge preference are the same for every case, so the POST cases fail on the
    // bad bytes and not on a missing body.
    const Reply r = api.request(c.method, "/rest/v1/" + QByteArray(c.path), R"({"user_id":"x"})", me.accessToken,
                                {{"Prefer", "resolution=merge-duplicates"}});
    EXPECT_EQ(r.status, c.status) << c.path << ": " << r.body.toStdString();
    // The error text may quote the bad input, but the reply itself must still be valid UTF-8 and a
    // JSON object with a message.
    EXPECT_TRUE(QUtf8StringView(r.body).isValidUtf8()) << c.path;
    ASSERT_TRUE(r.json.is_object()) << c.path << ": " << r.body.toStdString();
    EXPECT_TRUE(r.json.contains("message")) << c.path;
  }
  expectServing();
}

TEST_F(HostileTest, DeepNestingIsRefusedWithAClearError) {
  const auto nested = [](int depth, const QByteArray& open, const QByteArray& close, const QByteArray& inner) {
    return open.repeated(depth) + inner + close.repeated(depth);
  };
  // 100000 opening brackets, the 1, then 100000 closing ones: about 200 KB, far deeper than any
  // real body.
  const QByteArray deepArray = nested(100000, "[", "]", "1");
  const QByteArray deepObject = "{\"status_text\":" + nested(100000, "{\"a\":", "}", "1") + "}";
  struct Case {
    QByteArray method;
    QByteArray path;
    QByteArray body;
  };
  const Case cases[] = {
      {"POST", "/rest/v1/rpc/find_user_by_share_code", "{\"code\":" + deepArray + "}"},
      {"POST", "/rest/v1/daily_focus", deepArray},
      {"PATCH", "/rest/v1/profiles?id=eq." + me.id, deepObject},
      {"POST", "/auth/v1/otp", "{\"email\":" + deepArray + "}"},
  };
  for (const auto& c : cases) {
    const Reply r = api.request(c.method, c.path, c.body, me.accessToken);
    EXPECT_EQ(r.status, 400) << c.path.toStdString() << ": " << r.body.left(300).toStdString();
    // Only the REST endpoints are checked for PGRST102 and its message; for the auth endpoint the
    // status alone is asserted.
    if (c.path.startsWith("/rest/")) {
      EXPECT_EQ(r.json.value("code", ""), "PGRST102") << c.path.toStdString();
      EXPECT_NE(r.json.value("message", "").find("nested too deeply"), std::string::npos) << r.body.toStdString();
    }
  }
  // Ordinary nesting still reaches the database: here as a value of the wrong type.
  const Reply shallow = api.rpc("find_user_by_share_code", Json::parse("{\"code\":" + nested(10, "[", "]", "1").toStdString() + "}"),
                                me.accessToken);
  EXPECT_EQ(shallow.status, 200) << shallow.body.toStdString();
  expectServing();
}

TEST_F(HostileTest, LogicTreesHaveBoundedDepth) {
  // or=(or(or(...id.eq.<me>...))) with `depth` levels of parentheses.
  const auto tree = [this](int depth) {
    // Depth 1 gives "or=(id.eq.X)"; depth 3 gives "or=(or(or(id.eq.X)))", with one closing
    // parenthesis per level.
    return "or=(" + QByteArray("or(").repeated(depth - 1) + "id.eq." + me.id + QByteArray(")").repeated(depth);
  };
  const Reply shallow = api.get("/rest/v1/profiles?select=id&" + tree(20), me);
  ASSERT_EQ(shallow.status, 200) << shallow.body.toStdString();
  EXPECT_EQ(shallow.json.size(), 1u);
  // 33 levels are already refused, like 4000, with PGRST100, while 20 levels pass above.
  for (int depth : {33, 4000}) {
    const Reply deep = api.get("/rest/v1/profiles?select=id&" + tree(depth), me);
    EXPECT_EQ(deep.status, 400) << depth;
    EXPECT_EQ(deep.json.value("code", ""), "PGRST100") << deep.body.left(300).toStdString();
  }
  expectServing();
}

TEST_F(HostileTest, OversizedRequestsAreRefusedBeforeTheyAreRead) {
  struct Case {
    const char* what;
    QByteArray bytes;
    qint64 filler;  // body bytes sent on while no answer has come
    int status;
  };
  const QByteArray patch = "PATCH /rest/v1/profiles?id=eq." + me.id;
  // The filler keeps sending body bytes until an answer comes, so each case passes only if the
  // server refuses before it has read the whole body.
  const Case cases[] = {
      {"a 100 MB body", head("POST /rest/v1/rpc/find_user_by_share_code", "Content-Length: 104857600\r\n"),
       100 * 1024 * 1024, 413},
      {"a 10 MB display name", head(patch, "Content-Length: 10485776\r\n") + "{\"display_name\":\"", 10 * 1024 * 1024, 413},
      {"a chunk past the limit", head("POST /rest/v1/daily_focus", "Transfer-Encoding: chunked\r\n") + "1400000\r\n",
       20 * 1024 * 1024, 413},
      {"a 100 MB body behind Expect", head("POST /rest/v1/daily_focus", "Content-Length: 104857600\r\nExpect: 100-continue\r\n"),
       0, 413},
      {"a 40 KB URL", head("GET /rest/v1/profiles?select=" + QByteArray("id,").repeated(13000) + "id"), 0, 414},
      {"a 40 KB header", head("GET /rest/v1/profiles", "X-Big: " + QByteArray(40000, 'a') + "\r\n"), 0, 431},
      {"500 headers", head("GET /rest/v1/profiles", QByteArray("X-A: b\r\n").repeated(500)), 0, 431},
      {"no end of the header set", "GET /rest/v1/profiles HTTP/1.1\r\n" + QByteArray("X-A: b\r\n").repeated(20000), 0, 431},
  };
  for (const auto& c : cases) {
    // Each case gets its own connection, because a refused request may leave the connection
    // closed.
    RawClient client(api);
    ASSERT_TRUE(client.connected());
    const RawReply r = client.exchange(c.bytes, c.filler);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.head.toStdString();
  }
  // Within the limits a chunked body and an expected continue are read as usual.
  const QByteArray row = R"({"status_text":"chunked"})";
  RawClient chunked(api);
  // The chunk size is the row length in hex, and a zero-size chunk ends the body.
  // return=representation makes the answer 200 with the updated row.
  const RawReply ok = chunked.exchange(head(patch, "Transfer-Encoding: chunked\r\nPrefer: return=representation\r\n") +
                                       QByteArray::number(row.size(), 16) + "\r\n" + row + "\r\n0\r\n\r\n");
  EXPECT_EQ(ok.status, 200) << ok.head.toStdString();
  EXPECT_NE(ok.body.indexOf("chunked"), -1) << ok.body.toStdString();
  RawClient expecting(api);
  // parse() skips the server's 100 Continue. Without return=representation the answer is 204 with
  // no body.
  const RawReply continued = expecting.exchange(
      head(patch, "Content-Length: " + QByteArray::number(row.size()) + "\r\nExpect: 100-continue\r\n") + row);
  EXPECT_EQ(continued.status, 204) << continued.head.toStdString();
  expectServing();
}

TEST_F(HostileTest, ASlowOrStalledUploadHoldsUpNoOtherRequest) {
  // The three clients stay open until the end of the test: one is short of its Content-Length, one
  // has an unfinished header line, and one has an upgrade with no blank line.
  RawClient stalledBody(api), stalledHead(api), stalledUpgrade(api);
  stalledBody.send(head("POST /rest/v1/daily_focus", "Content-Length: 900000\r\n") + QByteArray(1000, 'x'));
  stalledHead.send("GET /rest/v1/profiles HTTP/1.1\r\nX-Slow: ");
  stalledUpgrade.send("GET /realtime/v1/websocket?apikey=" + api.key() + " HTTP/1.1\r\nUpgrade: websocket\r\n");
  // All three stay open and unanswered while others are served.
  for (int i = 0; i < 3; ++i) expectServing();
}

// Clients reuse a kept-alive connection for the websocket upgrade.
TEST_F(HostileTest, AnUpgradeMayFollowARequestOnItsConnection) {
  RawClient client(api);
  ASSERT_TRUE(client.connected());
  // The first request leaves the connection open, and the upgrade is sent on that same socket.
  EXPECT_EQ(client.exchange(head("GET /rest/v1/profiles?select=id&id=eq." + me.id)).status, 200);
  const RawReply upgraded = client.exchange("GET /realtime/v1/websocket?apikey=" + api.key() +
                                            "&vsn=1.0.0 HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                            "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                            "Sec-WebSocket-Version: 13\r\n\r\n");
  // 101 means the server switched this already used connection to the websocket protocol.
  EXPECT_EQ(upgraded.status, 101) << upgraded.head.toStdString();
}

TEST_F(HostileTest, TextTooLongForItsColumnIsRefused) {
  struct Case {
    const char* column;
    int length;
    int status;
  };
  // For each column one length is accepted and 4000 is refused, by the database with code 23514,
  // not by the REST layer.
  const Case cases[] = {
      {"display_name", 24, 200},
      {"display_name", 4000, 400},
      {"status_text", 80, 200},
      {"status_text", 4000, 400},
  };
  for (const auto& c : cases) {
    const Reply r = api.patch("/rest/v1/profiles?id=eq." + me.id + "&select=id",
                              {{c.column, std::string(size_t(c.length), 'n')}}, me);
    EXPECT_EQ(r.status, c.status) << c.column << " " << c.length << ": " << r.body.toStdString();
    if (c.status == 400) {
      EXPECT_EQ(r.json.value("code", ""), "23514") << r.body.toStdString();
    }
  }
}

}  // namespace
