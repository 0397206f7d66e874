// The realtime channels against a loopback Phoenix server: the join, the replies, change
// events starting reloads, the heartbeat, rejoining after a drop and a new access token.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include "core/study_with_me/study_with_me.h"
#include "fake_backend.h"
#include "hostile_json.h"
#include "signed_in_client.h"

namespace {
struct Phoenix {
  QList<QWebSocket*> peers;
  QList<Json> received;

  explicit Phoenix(FakeBackend& backend) {
    QObject::connect(&backend.sockets, &QWebSocketServer::newConnection, &backend.sockets, [this, &backend] {
      while (QWebSocket* ws = backend.sockets.nextPendingConnection()) {
        peers.append(ws);
        QObject::connect(ws, &QWebSocket::textMessageReceived, ws, [this, ws](const QString& text) {
          const Json m = *parseJson(text.toUtf8());
          received.append(m);
          const std::string event = m.value("event", "");
          // Only phx_join and heartbeat get a reply. A client waiting on a reply to any other
          // event would wait forever here.
          if (event == "phx_join" || event == "heartbeat") reply(ws, m, "ok");
        });
      }
    });
  }
  // The reply echoes topic and ref, plus join_ref when the push had one, so the client can match
  // the reply to its push.
  void reply(QWebSocket* ws, const Json& m, const char* status) {
    Json r = {{"topic", m["topic"]}, {"event", "phx_reply"}, {"ref", m["ref"]},
              {"payload", {{"status", status}, {"response", Json::object()}}}};
    if (m.contains("join_ref")) r["join_ref"] = m["join_ref"];
    ws->sendTextMessage(QString::fromUtf8(jsonCompact(r)));
  }
  // Filters every connection's messages by event name, in arrival order. Counts therefore include
  // joins sent again after a reconnect.
  QList<Json> events(const char* name) const {
    QList<Json> out;
    for (const Json& m : received)
      if (m.value("event", "") == name) out.append(m);
    return out;
  }
  // Pushes a postgres_changes message with a null ref to every still-valid socket. Only the topic
  // decides which channel reacts.
  void change(const char* topic) {
    Json m = {{"topic", topic}, {"event", "postgres_changes"}, {"ref", nullptr},
              {"payload", {{"ids", {1}}, {"data", {{"type", "UPDATE"}, {"table", "x"}}}}}};
    for (QWebSocket* ws : peers)
      if (ws->isValid()) ws->sendTextMessage(QString::fromUtf8(jsonCompact(m)));
  }
};
}  // namespace

TEST(RealtimeChannels, JoinEventsHeartbeatRejoinAndToken) {
  FakeBackend backend;
  Phoenix phoenix(backend);
  // Counts token refresh calls. The test expects exactly one, from its own refreshSession.
  int refreshes = 0;
  backend.handler = [&](const FakeRequest& r) -> FakeResponse {
    if (r.is("POST", "/auth/v1/token")) {
      ++refreshes;
      return {200, R"({"access_token":"access-2","refresh_token":"refresh-2","expires_in":3600,"user":{"id":"u1"}})"};
    }
    // Any PATCH gets a one-row answer. All other requests get the default FakeResponse.
    if (r.method == "PATCH") return {200, R"([{"id":"u1"}])"};
    return {};
  };
  SignedInClient signedIn(backend.url());
  // A key holding ',', '&' and '=' must be percent-encoded into the socket URL. The apikey check
  // further down decodes it back whole.
  signedIn.options.config.publishableKey = "pk,&=";
  BackendClient* client = signedIn.client();
  // 150 ms between heartbeats lets the first heartbeat arrive well within the 3 s wait below.
  client->realtime().heartbeatIntervalMs = 150;
  StudyWithMeService service;
  service.attachClient(client);
  bool ready = false;
  service.markReady([&] { ready = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return ready && phoenix.events("phx_join").size() == 4; }, 5000));

  const QList<Json> joins = phoenix.events("phx_join");
  QStringList topics;
  for (const Json& j : joins) topics.append(toQString(j["topic"]));
  EXPECT_EQ(topics, (QStringList{"realtime:public:sessions", "realtime:public:friendships", "realtime:public:profiles",
                                 "realtime:public:session_invites"}));
  // Index 2 is the profiles channel, going by the topic order checked above. Its binding is
  // limited to UPDATE, while the sessions channel binds "*".
  const Json& binding = joins[2]["payload"]["config"]["postgres_changes"][0];
  EXPECT_EQ(binding, (Json{{"event", "UPDATE"}, {"schema", "public"}, {"table", "profiles"}}));
  EXPECT_EQ(joins[0]["payload"]["config"]["postgres_changes"][0]["event"], "*");
  EXPECT_EQ(joins[0]["payload"]["access_token"], "access-1");
  // On a join push, join_ref and ref carry the same value.
  EXPECT_EQ(joins[0]["join_ref"], joins[0]["ref"]);
  // The socket address carries the key and the protocol version.
  ASSERT_FALSE(phoenix.peers.isEmpty());
  const QUrl socketUrl = phoenix.peers.front()->requestUrl();
  EXPECT_EQ(socketUrl.path(), "/realtime/v1/websocket");
  EXPECT_EQ(QUrlQuery(socketUrl).queryItemValue("apikey", QUrl::FullyDecoded), "pk,&=");
  EXPECT_EQ(QUrlQuery(socketUrl).queryItemValue("vsn"), "1.0.0");

  // The heartbeat goes to the "phoenix" topic.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !phoenix.events("heartbeat").isEmpty(); }, 3000));
  EXPECT_EQ(phoenix.events("heartbeat").front()["topic"], "phoenix");

  // A change on the invite channel reloads invites and peer sessions.
  const qsizetype invitesBefore = backend.matching("GET", "/rest/v1/session_invites").size();
  const qsizetype peersBefore = backend.matching("GET", "/rest/v1/sessions").size();
  const qsizetype friendsBefore = backend.matching("GET", "/rest/v1/friendships").size();
  phoenix.change("realtime:public:session_invites");
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return backend.matching("GET", "/rest/v1/session_invites").size() > invitesBefore &&
           backend.matching("GET", "/rest/v1/sessions").size() > peersBefore;
  }, 3000));
  // An invite change must not reload friendships. The profiles change just below is what does.
  EXPECT_EQ(backend.matching("GET", "/rest/v1/friendships").size(), friendsBefore);
  phoenix.change("realtime:public:profiles");
  ASSERT_TRUE(QTest::qWaitFor([&] { return backend.matching("GET", "/rest/v1/friendships").size() > friendsBefore; }, 3000));

  // A dropped connection is reopened and every channel joined again.
  for (QWebSocket* ws : phoenix.peers) ws->close();
  // At least eight joins: the four originals plus one rejoin per channel.
  ASSERT_TRUE(QTest::qWaitFor([&] { return phoenix.events("phx_join").size() >= 8; }, 5000));

  // After a refresh the joined channels get the new token; the refresh event re-hydrates,
  // which also replaces the channels.
  std::optional<std::expected<void, QString>> refreshed;
  client->refreshSession([&](auto r) { refreshed = r; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed.has_value(); }, 3000));
  ASSERT_TRUE(*refreshed);
  EXPECT_EQ(refreshes, 1);
  // After the refresh, joined channels receive an access_token push carrying the new token.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !phoenix.events("access_token").isEmpty(); }, 3000));
  EXPECT_EQ(phoenix.events("access_token").front()["payload"]["access_token"], "access-2");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !phoenix.events("phx_leave").isEmpty(); }, 3000));
  // The last join must carry the refreshed token, showing the channels were replaced and not only
  // updated.
  ASSERT_TRUE(QTest::qWaitFor([&] { return phoenix.events("phx_join").back()["payload"]["access_token"] == "access-2"; }, 3000));
}

TEST(RealtimeChannels, HostileMessagesAreDroppedAndTheConnectionStays) {
  FakeBackend backend;
  // Every request gets the default answer. This test only exercises the socket.
  backend.handler = [](const FakeRequest&) -> FakeResponse { return {}; };
  Phoenix phoenix(backend);
  SignedInClient signedIn(backend.url());
  BackendClient* client = signedIn.client();
  StudyWithMeService service;
  service.attachClient(client);
  bool ready = false;
  service.markReady([&] { ready = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return ready && phoenix.events("phx_join").size() == 4; }, 5000));

  const QByteArray good = R"({"topic":"realtime:public:profiles","event":"postgres_changes","ref":null,"payload":{}})";
  // Each malformed variant of a valid change message goes to every socket. The client must drop
  // them without closing the connection.
  for (const HostileText& c : hostileVariants(good))
    for (QWebSocket* ws : phoenix.peers) ws->sendTextMessage(QString::fromUtf8(c.bytes));
  const qsizetype friendsBefore = backend.matching("GET", "/rest/v1/friendships").size();
  phoenix.change("realtime:public:profiles");
  // A valid change still triggers a friendships reload after the junk, so the channel is still
  // live.
  ASSERT_TRUE(QTest::qWaitFor([&] { return backend.matching("GET", "/rest/v1/friendships").size() > friendsBefore; }, 5000));
  EXPECT_EQ(phoenix.events("phx_join").size(), 4) << "no reconnection";
}
