// Realtime over the Phoenix websocket: a subscriber hears the changes it may read and no
// others. Each "not delivered" check waits for a later change the subscriber may read, so
// the server has provably passed the earlier one by.

#include <gtest/gtest.h>

#include <QTest>
#include <QWebSocket>

#include "standin_fixture.h"

namespace {

class Phoenix {
 public:
  // Both handlers are connected before open() so no message or close is missed. The apikey query
  // parameter falls back to api.key() when `apikey` is empty, so an empty key cannot be sent this
  // way. Opening is asynchronous; call waitOpen() before sending.
  explicit Phoenix(const Standin& api, const QByteArray& apikey = {}) {
    QObject::connect(&_ws, &QWebSocket::textMessageReceived, [this](const QString& text) {
      // Parsing with exceptions off turns text that is not JSON into a discarded value instead of
      // throwing. Every reader of _received tests is_object(), which skips such entries as well as
      // JSON that is not an object.
      _received.push_back(Json::parse(text.toStdString(), nullptr, false));
    });
    // A close also ends waitOpen() early, so a refused handshake fails at once rather than after
    // the full five seconds.
    QObject::connect(&_ws, &QWebSocket::disconnected, [this] { _closed = true; });
    QString url = api.url();
    url.replace("http://", "ws://");
    _ws.open(QUrl(url + "/realtime/v1/websocket?apikey=" + QString::fromUtf8(apikey.isEmpty() ? api.key() : apikey) +
                  "&vsn=1.0.0"));
  }
  // QTest::qWaitFor runs the Qt event loop while polling. Messages therefore reach _received only
  // while some wait is running. The result is true only if the socket connected and did not close.
  bool waitOpen() {
    return QTest::qWaitFor([this] { return _ws.state() == QAbstractSocket::ConnectedState || _closed; }, 5000) &&
           !_closed;
  }
  bool waitClosed() { return QTest::qWaitFor([this] { return _closed; }, 5000); }
  QWebSocketProtocol::CloseCode closeCode() const { return _ws.closeCode(); }
  void sendText(const QByteArray& text) { _ws.sendTextMessage(QString::fromUtf8(text)); }

  // Refs count up per socket from "1", so a ref names one request on this socket. join_ref is set
  // only on joins, where it equals the ref. The returned ref is what reply() looks for.
  std::string send(const std::string& topic, const std::string& event, const Json& payload, bool join = false) {
    const std::string ref = std::to_string(++_ref);
    Json message = {{"topic", topic}, {"event", event}, {"payload", payload}, {"ref", ref}};
    if (join) message["join_ref"] = ref;
    _ws.sendTextMessage(QString::fromStdString(message.dump()));
    return ref;
  }
  // The first message from `from` on that matches.
  std::optional<Json> waitFor(const std::function<bool(const Json&)>& match, size_t* from = nullptr) {
    // With a `from` cursor, each match moves it past the matched message, so repeated calls
    // consume messages in order. Without one, every call scans from the first message.
    size_t start = from ? *from : 0;
    std::optional<Json> found;
    (void)QTest::qWaitFor([&] {
      for (size_t i = start; i < _received.size(); ++i)
        if (_received[i].is_object() && match(_received[i])) {
          found = _received[i];
          if (from) *from = i + 1;
          return true;
        }
      return false;
    }, 5000);
    return found;
  }
  // Matches a phx_reply with this ref on any topic. It scans from the first message, so asking
  // again for a ref already answered returns at once.
  std::optional<Json> reply(const std::string& ref) {
    return waitFor([&](const Json& m) { return m.value("event", "") == "phx_reply" && m.value("ref", Json()) == ref; });
  }
  // Joins a channel on `table` with the user's token (none: anonymous); gives the
  // subscription id.
  std::optional<qint64> join(const std::string& table, const QByteArray& token, const std::string& event = "*") {
    // The topic is "realtime:public:" followed by the table, for example
    // "realtime:public:sessions".
    return joinTopic("realtime:public:" + table, table, token, {}, event);
  }
  std::optional<qint64> joinTopic(const std::string& topic, const std::string& table, const QByteArray& token,
                                  const std::string& filter = {}, const std::string& event = "*") {
    // Event "*" subscribes to every change type. The filter string, such as "user_id=eq.<id>", is
    // added only when given.
    Json change = {{"event", event}, {"schema", "public"}, {"table", table}};
    if (!filter.empty()) change["filter"] = filter;
    Json payload = {{"config", {{"broadcast", {{"ack", false}, {"self", false}}},
                                {"presence", {{"key", ""}}},
                                {"postgres_changes", {change}},
                                {"private", false}}}};
    // Without a token the join carries no access_token and is made with the API key alone, as an
    // anonymous listener.
    if (!token.isEmpty()) payload["access_token"] = token.toStdString();
    const auto r = reply(send(topic, "phx_join", payload, true));
    // Gives nullopt both on a timeout and on any status other than "ok", so refusals and silence
    // look the same to callers.
    if (!r || (*r)["payload"].value("status", "") != "ok") return std::nullopt;
    // Gives the id of the first and only postgres_changes entry. If that field is not a number,
    // nlohmann's get throws.
    return (*r)["payload"]["response"]["postgres_changes"][0]["id"].get<qint64>();
  }
  // The rows (their user) of the changes heard on `topic`, in order.
  std::vector<std::string> heardOn(const std::string& topic) const {
    // Each change yields the record's user_id, or else its id, because profiles rows carry no
    // user_id. Messages with a different topic are skipped, even if they share the socket.
    std::vector<std::string> out;
    for (const auto& m : _received)
      if (m.is_object() && m.value("event", "") == "postgres_changes" && m.value("topic", "") == topic) {
        const Json& record = m["payload"]["data"]["record"];
        out.push_back(record.value("user_id", record.value("id", "")));
      }
    return out;
  }
  // Filters by the table named in the change data, across all topics on this socket.
  std::vector<Json> changes(const std::string& table) const {
    std::vector<Json> out;
    for (const auto& m : _received)
      if (m.is_object() && m.value("event", "") == "postgres_changes" && m["payload"]["data"].value("table", "") == table)
        out.push_back(m);
    return out;
  }
  std::optional<Json> waitChange(const std::string& table, const std::string& type, const std::string& column,
                                 const std::string& value) {
    // For DELETE the row is old_record, because record is empty then. The column is compared as
    // JSON with a string, so a number in the column never matches.
    return waitFor([&](const Json& m) {
      if (m.value("event", "") != "postgres_changes") return false;
      const Json& data = m["payload"]["data"];
      const Json& row = type == "DELETE" ? data["old_record"] : data["record"];
      return data.value("table", "") == table && data.value("type", "") == type && row.contains(column) &&
             row[column] == value;
    });
  }

 private:
  QWebSocket _ws;
  // Every text message received, in arrival order, including unparsable ones.
  std::vector<Json> _received;
  int _ref = 0;
  bool _closed = false;
};

// Ann and Ben are made friends; Cat is a stranger to both.
class RealtimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp ends the test before its body runs.
    ASSERT_TRUE(api.ok()) << "run through scripts/run-tests: QB_BACKEND_URL is not set";
    ann = api.signIn("rt-ann");
    ben = api.signIn("rt-ben");
    cat = api.signIn("rt-cat");
    api.makeFriends(ann, ben);
  }
  // An upsert on user_id with merge-duplicates. The first call for a user inserts, and a later one
  // updates the same row. That update is why the test at the end of this file waits for an UPDATE
  // after a second start.
  Reply startSession(const User& u, int duration = 1500) {
    return api.post("/rest/v1/sessions?on_conflict=user_id",
                    {{"user_id", u.id.toStdString()}, {"started_at", "2026-12-15T10:00:00.000Z"}, {"duration_seconds", duration},
                     {"mode", "study"}, {"status", "active"}, {"profile_name", nullptr}, {"allow_join_requests", true},
                     {"guest_count", 0}, {"paused_at", nullptr}, {"updated_at", "2026-12-15T10:00:00.000Z"}},
                    u, {{"Prefer", "resolution=merge-duplicates"}});
  }
  // Looks at both record and old_record, so inserts, updates and deletes that touch the user all
  // count.
  static bool mentions(const std::vector<Json>& changes, const User& u) {
    for (const auto& c : changes) {
      const Json& data = c["payload"]["data"];
      if (data["record"].value("user_id", "") == u.id.toStdString() || data["old_record"].value("user_id", "") == u.id.toStdString())
        return true;
    }
    return false;
  }
  Standin api;
  User ann, ben, cat;
};

TEST_F(RealtimeTest, AFriendHearsASessionAndAStrangerDoesNot) {
  Phoenix benSocket(api), catSocket(api);
  ASSERT_TRUE(benSocket.waitOpen());
  ASSERT_TRUE(catSocket.waitOpen());
  const auto benId = benSocket.join("sessions", ben.accessToken);
  ASSERT_TRUE(benId);
  ASSERT_TRUE(catSocket.join("sessions", cat.accessToken));
  // A heartbeat goes to the "phoenix" topic, not to a channel, and is answered there with status
  // ok.
  const auto beat = benSocket.reply(benSocket.send("phoenix", "heartbeat", Json::object()));
  ASSERT_TRUE(beat);
  EXPECT_EQ((*beat)["payload"]["status"], "ok");

  ASSERT_EQ(startSession(ann).status, 201);
  const auto heard = benSocket.waitChange("sessions", "INSERT", "user_id", ann.id.toStdString());
  ASSERT_TRUE(heard) << "the friend hears the new session";
  const Json& data = (*heard)["payload"]["data"];
  EXPECT_EQ((*heard)["topic"], "realtime:public:sessions");
  // The ids list the subscriptions the change matched. On Ben's socket that is only Ben's channel.
  EXPECT_EQ((*heard)["payload"]["ids"], Json::array({*benId}));
  EXPECT_EQ(data["schema"], "public");
  EXPECT_EQ(data["record"]["duration_seconds"], 1500);
  EXPECT_TRUE(data["old_record"].empty());
  EXPECT_FALSE(data["commit_timestamp"].get<std::string>().empty());
  EXPECT_FALSE(data["columns"].empty());

  // The patch gives back the updated rows, so a size of one shows that Ann's own update took
  // effect.
  ASSERT_EQ(api.patch("/rest/v1/sessions?user_id=eq." + ann.id, {{"status", "done"}}, ann).json.size(), 1u);
  const auto ended = benSocket.waitChange("sessions", "UPDATE", "user_id", ann.id.toStdString());
  ASSERT_TRUE(ended);
  EXPECT_EQ((*ended)["payload"]["data"]["record"]["status"], "done");
  EXPECT_EQ((*ended)["payload"]["data"]["old_record"], Json({{"user_id", ann.id.toStdString()}})) << "old rows carry their key only";

  // Cat's own change comes after Ann's two: once it is there, Ann's were passed over.
  ASSERT_EQ(startSession(cat).status, 201);
  // Cat's insert reached the server after Ann's two changes. Once Cat's own socket hears it, Ann's
  // changes have already been passed over for Cat.
  ASSERT_TRUE(catSocket.waitChange("sessions", "INSERT", "user_id", cat.id.toStdString()));
  EXPECT_FALSE(mentions(catSocket.changes("sessions"), ann));
  // Ben heard this update above and waitChange rescans from the first message, so this returns at
  // once.
  ASSERT_TRUE(benSocket.waitChange("sessions", "UPDATE", "user_id", ann.id.toStdString()));
  EXPECT_FALSE(mentions(benSocket.changes("sessions"), cat));
}

// Channels of several roles on one socket and across sockets, whose rows differ by role (the
// anonymous ones ask for Ann's rows only), against changes of a stranger's and Ann's rows that
// reach the server together: each channel hears exactly what its own token may read. Within
// a socket the anonymous channels sort last.
TEST_F(RealtimeTest, MixedListenersHearWhatTheirOwnTokenMayRead) {
  // Both sessions exist before any channel joins, so these inserts are heard by no one.
  ASSERT_EQ(startSession(ann).status, 201);
  ASSERT_EQ(startSession(cat).status, 201);
  // One socket per role: Cat's, Ben's and Ann's. Each socket also carries two anonymous channels.
  Phoenix stranger(api), friendSocket(api), own(api);
  const std::string annId = ann.id.toStdString(), catId = cat.id.toStdString();
  struct Listener {
    // A reference, so the entries in `listeners` share the three sockets declared above.
    Phoenix& socket;
    std::string topic, table;
    QByteArray token;  // none: anonymous
    std::string filter;
    std::vector<std::string> hears;  // whose rows, in order
  };
  // Per user, four session changes: three rounds plus the final status patch. The profiles see
  // three changes, one per round.
  const std::vector<std::string> annTimes(4, annId), catTimes(4, catId);
  const std::vector<std::string> annRounds(3, annId), catRounds(3, catId);
  std::vector<Listener> listeners;
  // Anonymous channels filtered to Ann's rows expect to hear nothing. Their empty `hears` lists
  // stand for that.
  for (Phoenix* socket : {&stranger, &friendSocket, &own}) {
    listeners.push_back({*socket, "realtime:z-anon-sessions", "sessions", {}, "user_id=eq." + annId, {}});
    listeners.push_back({*socket, "realtime:z-anon-profiles", "profiles", {}, "id=eq." + annId, {}});
  }
  // Cat, a stranger to Ann, hears only Cat's own rows. The two lines below give Ben the friend and
  // Ann herself only Ann's rows.
  listeners.push_back({stranger, "realtime:a-sessions", "sessions", cat.accessToken, {}, catTimes});
  listeners.push_back({stranger, "realtime:a-profiles", "profiles", cat.accessToken, {}, catRounds});
  listeners.push_back({friendSocket, "realtime:a-sessions", "sessions", ben.accessToken, {}, annTimes});
  listeners.push_back({friendSocket, "realtime:a-profiles", "profiles", ben.accessToken, {}, annRounds});
  listeners.push_back({own, "realtime:a-sessions", "sessions", ann.accessToken, {}, annTimes});
  listeners.push_back({own, "realtime:a-profiles", "profiles", ann.accessToken, {}, annRounds});
  for (Phoenix* socket : {&stranger, &friendSocket, &own}) ASSERT_TRUE(socket->waitOpen());
  // The joins run one after another, and each must be answered ok. The topic is printed on
  // failure.
  for (const Listener& l : listeners) ASSERT_TRUE(l.socket.joinTopic(l.topic, l.table, l.token, l.filter)) << l.topic;

  // The stranger's rows change first in each transaction, so the batches of the two roles
  // hold Ann's row at different places.
  for (int round = 1; round <= 3; ++round) {
    // The round number ends up in both the duration and the text. For example, round 2 sets
    // duration 1502 and status_text 'round 2'.
    const QByteArray n = QByteArray::number(round);
    // A do-block runs as one transaction, so the four updates of a round reach the server
    // together, with Cat's rows before Ann's.
    ASSERT_TRUE(api.sqlAsOwner(
        "do $$ begin "
        "update public.sessions set duration_seconds = 1500 + " + n + " where user_id = '" + cat.id + "'; "
        "update public.sessions set duration_seconds = 1500 + " + n + " where user_id = '" + ann.id + "'; "
        "update public.profiles set status_text = 'round " + n + "' where id = '" + cat.id + "'; "
        "update public.profiles set status_text = 'round " + n + "' where id = '" + ann.id + "'; "
        "end $$"));
  }
  // The last changes, each heard by a signed-in channel of every socket, come after those.
  ASSERT_EQ(api.patch("/rest/v1/sessions?user_id=eq." + cat.id, {{"status", "done"}}, cat).json.size(), 1u);
  // Ann's final patch is the last change. The waits below use it to show that every earlier change
  // has been passed.
  ASSERT_EQ(api.patch("/rest/v1/sessions?user_id=eq." + ann.id, {{"status", "done"}}, ann).json.size(), 1u);
  // On Cat's socket only Cat's signed-in channel can hear a done status, because Ann's rows are
  // hidden from Cat.
  ASSERT_TRUE(stranger.waitChange("sessions", "UPDATE", "status", "done"));
  for (Phoenix* socket : {&friendSocket, &own})
    ASSERT_TRUE(socket->waitFor([&](const Json& m) {
      return m.value("event", "") == "postgres_changes" && m["payload"]["data"]["record"].value("user_id", "") == annId &&
             m["payload"]["data"]["record"].value("status", "") == "done";
    }));
  // Each listener's rows must match exactly and in order, so any missing, extra or reordered
  // delivery fails.
  for (const Listener& l : listeners)
    EXPECT_EQ(l.socket.heardOn(l.topic), l.hears) << l.topic << (l.token.isEmpty() ? " (anonymous)" : "")
                                                  << (&l.socket == &stranger ? " of the stranger" : "");
}

// A sign-out of any scope ends the open channels of the sessions it ends, at once, and their
// tokens join no more (as /user no longer answers them); the others keep hearing.
TEST_F(RealtimeTest, ASignOutEndsItsSessionsChannels) {
  // `signedOutWith` picks which of Ben's two new tokens signs out. The flags tell which of the two
  // channels should end.
  struct {
    const char* scope;
    int signedOutWith;  // Ben's first or second session
    bool firstEnds, secondEnds;
  } cases[] = {{"local", 0, true, false}, {"others", 1, true, false}, {"global", 1, true, true}};
  // Each call signs Ben in again by code and gives the new access token. It gives an empty token
  // if any step fails.
  const auto newSession = [&] {
    api.allowNextCode(ben.email);
    EXPECT_EQ(api.requestCode(ben.email).status, 200);
    const Reply session = api.verify(ben.email, api.lastCode(ben.email).value_or(""));
    EXPECT_EQ(session.status, 200);
    return QByteArray::fromStdString(session.json.is_object() ? session.json.value("access_token", "") : "");
  };
  // A new number each case keeps status_text different from the last case, so each patch is a real
  // change.
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scope);
    // Two fresh sessions per case, independent of Ben's fixture token.
    const QByteArray tokens[] = {newSession(), newSession()};
    Phoenix socket(api);
    ASSERT_TRUE(socket.waitOpen());
    ASSERT_TRUE(socket.joinTopic("realtime:first", "profiles", tokens[0]));
    ASSERT_TRUE(socket.joinTopic("realtime:second", "profiles", tokens[1]));
    // Cat's channel on her own profile takes no part in the sign-out. It serves as the marker
    // below.
    ASSERT_TRUE(socket.joinTopic("realtime:cat", "profiles", cat.accessToken));

    ASSERT_EQ(api.request("POST", "/auth/v1/logout?scope=" + QByteArray(c.scope), {}, tokens[c.signedOutWith]).status, 204);
    const std::string text = "after sign-out " + std::to_string(++round);
    // Ann's change comes first; the wait for Cat's change then proves the server has passed Ann's.
    ASSERT_EQ(api.patch("/rest/v1/profiles?id=eq." + ann.id, {{"status_text", text}}, ann).json.size(), 1u);
    ASSERT_EQ(api.patch("/rest/v1/profiles?id=eq." + cat.id, {{"status_text", text}}, cat).json.size(), 1u);
    ASSERT_TRUE(socket.waitChange("profiles", "UPDATE", "id", cat.id.toStdString()));
    const std::vector<std::string> heard = {ann.id.toStdString()};
    EXPECT_EQ(socket.heardOn("realtime:first"), c.firstEnds ? std::vector<std::string>{} : heard);
    EXPECT_EQ(socket.heardOn("realtime:second"), c.secondEnds ? std::vector<std::string>{} : heard);
    // Only the channels expected to end are checked for their phx_close. Their token must also be
    // refused by /auth/v1/user and must no longer join.
    for (const auto& [topic, ends, token] : {std::tuple("realtime:first", c.firstEnds, tokens[0]),
                                             std::tuple("realtime:second", c.secondEnds, tokens[1])}) {
      if (!ends) continue;
      EXPECT_TRUE(socket.waitFor([&](const Json& m) { return m.value("topic", "") == topic && m.value("event", "") == "phx_close"; }))
          << topic << " is closed";
      EXPECT_EQ(api.request("GET", "/auth/v1/user", {}, token).status, 403);
      // A new topic name is used, so the join is not taken for the closed channel.
      EXPECT_FALSE(socket.joinTopic(std::string(topic) + "-again", "profiles", token)) << topic;
    }
    // The session that is left signs out for the next case.
    if (!c.secondEnds) {
      // Leaves none of this case's sessions alive going into the next case.
      ASSERT_EQ(api.request("POST", "/auth/v1/logout?scope=local", {}, tokens[1]).status, 204);
    }
  }
}

TEST_F(RealtimeTest, AnInvisibleFriendsSessionIsNotSent) {
  Phoenix benSocket(api);
  ASSERT_TRUE(benSocket.waitOpen());
  ASSERT_TRUE(benSocket.join("sessions", ben.accessToken));
  // Ann turns invisible before the session exists, so the insert and the delete below both concern
  // a row Ben cannot read.
  ASSERT_EQ(api.patch("/rest/v1/profiles?id=eq." + ann.id, {{"presence", "invisible"}}, ann).json.size(), 1u);
  ASSERT_EQ(startSession(ann).status, 201);
  // Nor its end: Ben could not read the row just before it went.
  ASSERT_EQ(api.remove("/rest/v1/sessions?user_id=eq." + ann.id, ann).json.size(), 1u);
  // Ben's own session is the marker: once Ben hears it, Ann's earlier changes have been passed.
  ASSERT_EQ(startSession(ben).status, 201);
  ASSERT_TRUE(benSocket.waitChange("sessions", "INSERT", "user_id", ben.id.toStdString()));
  EXPECT_FALSE(mentions(benSocket.changes("sessions"), ann));
}

// The heartbeat of an invisible user changes nothing, so friends hear nothing of it.
TEST_F(RealtimeTest, AnInvisibleUsersHeartbeatIsNotSent) {
  Phoenix benSocket(api);
  ASSERT_TRUE(benSocket.waitOpen());
  ASSERT_TRUE(benSocket.join("profiles", ben.accessToken));
  ASSERT_EQ(api.patch("/rest/v1/profiles?id=eq." + ann.id, {{"presence", "invisible"}}, ann).json.size(), 1u);
  // The change to invisible itself is still delivered to Ben. It is the one change of Ann's the
  // count below allows.
  ASSERT_TRUE(benSocket.waitChange("profiles", "UPDATE", "presence", "invisible"));
  // Only the status is checked here, not the rows returned, because an invisible user's last_seen
  // write changes nothing.
  ASSERT_EQ(api.patch("/rest/v1/profiles?id=eq." + ann.id, {{"last_seen", "2026-12-15T10:01:00.000Z"}}, ann).status, 200);
  // Ben's own change is the marker that comes after Ann's heartbeat.
  ASSERT_EQ(api.patch("/rest/v1/profiles?id=eq." + ben.id, {{"status_text", "marker"}}, ben).json.size(), 1u);
  ASSERT_TRUE(benSocket.waitChange("profiles", "UPDATE", "status_text", "marker"));
  int annChanges = 0;
  for (const auto& change : benSocket.changes("profiles"))
    if (change["payload"]["data"]["record"].value("id", "") == ann.id.toStdString()) ++annChanges;
  // Exactly one change of Ann's may be heard: the one to invisible.
  EXPECT_EQ(annChanges, 1) << "only the change to invisible";
}

TEST_F(RealtimeTest, ARemovedFriendshipReachesOnlyThePair) {
  Phoenix annSocket(api), benSocket(api);
  ASSERT_TRUE(annSocket.waitOpen());
  ASSERT_TRUE(benSocket.waitOpen());
  ASSERT_TRUE(annSocket.join("friendships", ann.accessToken));
  ASSERT_TRUE(benSocket.join("friendships", ben.accessToken));
  // The pair's keys are read back from this row, whatever order friendshipRow gives user_a and
  // user_b.
  const Json row = friendshipRow(cat, ann);
  ASSERT_EQ(api.post("/rest/v1/friendships", row, cat).status, 201);
  ASSERT_TRUE(annSocket.waitChange("friendships", "INSERT", "requested_by", cat.id.toStdString()));
  // Ann, the asked user, deletes Cat's request; a size of one shows that the delete took effect.
  ASSERT_EQ(api.remove("/rest/v1/friendships?user_a=eq." + QByteArray::fromStdString(row["user_a"]) + "&user_b=eq." +
                           QByteArray::fromStdString(row["user_b"]),
                       ann)
                .json.size(),
            1u);
  const auto removed = annSocket.waitChange("friendships", "DELETE", "user_a", row["user_a"]);
  ASSERT_TRUE(removed);
  // A delete carries its row in old_record only.
  EXPECT_TRUE((*removed)["payload"]["data"]["record"].empty());
  // A later change of Ben's own friendship is the marker for Ben.
  ASSERT_EQ(api.post("/rest/v1/friendships", friendshipRow(ben, cat), ben).status, 201);
  ASSERT_TRUE(benSocket.waitChange("friendships", "INSERT", "requested_by", ben.id.toStdString()));
  // Ben's own friendship with Ann may still be announced from the set-up; nothing of the pair
  // Cat and Ann may be.
  for (const auto& change : benSocket.changes("friendships")) {
    const Json& data = change["payload"]["data"];
    // A DELETE's pair is in old_record, any other change's in record.
    const Json& pair = data["type"] == "DELETE" ? data["old_record"] : data["record"];
    EXPECT_FALSE(pair.value("user_a", "") == row["user_a"] && pair.value("user_b", "") == row["user_b"]) << change.dump();
  }
}

TEST_F(RealtimeTest, BadKeysTokensAndTablesAreRefused) {
  // With a wrong API key the server ends the socket, which waitClosed sees.
  Phoenix wrongKey(api, "not-the-key");
  EXPECT_TRUE(wrongKey.waitClosed());

  Phoenix socket(api);
  ASSERT_TRUE(socket.waitOpen());
  // The token's last three characters are replaced, so its signature no longer verifies.
  EXPECT_FALSE(socket.join("sessions", ann.accessToken.chopped(3) + "abc")) << "a forged token";
  EXPECT_FALSE(socket.join("daily_focus", ann.accessToken)) << "a table outside the publication";
  // TRUNCATE is not a change event a channel may ask for.
  EXPECT_FALSE(socket.join("sessions", ann.accessToken, "TRUNCATE"));

  // A token update that does not verify stops delivery on that channel.
  ASSERT_TRUE(socket.join("sessions", ben.accessToken));
  // The server answers a bad token update with a "system" message whose status is "error".
  socket.send("realtime:public:sessions", "access_token", {{"access_token", "garbage"}});
  ASSERT_TRUE(socket.waitFor([](const Json& m) {
    return m.value("event", "") == "system" && m["payload"].value("status", "") == "error";
  }));
  // Ann has no session yet in this test, so this is an INSERT. After the bad token it must not be
  // delivered.
  ASSERT_EQ(startSession(ann).status, 201);
  // Leaving and joining again with a good token: the next change arrives, the earlier did not.
  const auto left = socket.reply(socket.send("realtime:public:sessions", "phx_leave", Json::object()));
  ASSERT_TRUE(left);
  ASSERT_TRUE(socket.join("sessions", ben.accessToken));
  // The second start is an upsert of the same row, and so an UPDATE with a duration of 60.
  ASSERT_EQ(startSession(ann, 60).status, 201);
  const auto heard = socket.waitChange("sessions", "UPDATE", "user_id", ann.id.toStdString());
  ASSERT_TRUE(heard);
  EXPECT_EQ((*heard)["payload"]["data"]["record"]["duration_seconds"], 60);
  // Exactly one change means the INSERT sent after the bad token update never arrived.
  EXPECT_EQ(socket.changes("sessions").size(), 1u);
}

// Messages a hostile client may send: each gets an error or is dropped, the socket keeps
// working, and only an oversized message closes it.
TEST_F(RealtimeTest, HostileMessagesLeaveTheServerServing) {
  Phoenix socket(api);
  ASSERT_TRUE(socket.waitOpen());
  // A heartbeat answered ok is the probe that the socket still works.
  const auto heartbeat = [&] {
    const auto beat = socket.reply(socket.send("phoenix", "heartbeat", Json::object()));
    return beat && (*beat)["payload"]["status"] == "ok";
  };
  // A topic without the realtime: prefix whose characters take two bytes each.
  const std::string topic = "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";
  const Json config = {{"postgres_changes", {{{"event", "*"}, {"schema", "public"}, {"table", "sessions"}}}}};
  // The join must succeed even though the topic lacks the realtime: prefix and has multi-byte
  // characters.
  const auto joined = socket.reply(socket.send(topic, "phx_join", {{"config", config}, {"access_token", ann.accessToken.toStdString()}}, true));
  ASSERT_TRUE(joined);
  ASSERT_EQ((*joined)["payload"]["status"], "ok") << joined->dump();
  socket.send(topic, "access_token", {{"access_token", "garbage"}});
  const auto refused = socket.waitFor([](const Json& m) { return m.value("event", "") == "system"; });
  ASSERT_TRUE(refused);
  // The error names the channel byte for byte, so the multi-byte topic survives its round trip.
  EXPECT_EQ((*refused)["payload"]["channel"], topic);

  // A number for the event and an array for the table must be refused with an error reply, not
  // crash the join.
  const Json wrongTypes = {{"postgres_changes", {{{"event", 5}, {"table", Json::array()}}}}};
  const auto typed = socket.reply(socket.send("realtime:x", "phx_join", {{"config", wrongTypes}}, true));
  ASSERT_TRUE(typed);
  EXPECT_EQ((*typed)["payload"]["status"], "error");
  // A payload nested 100000 arrays deep is a message the server must drop or refuse and go on
  // serving.
  socket.sendText(R"({"topic":"phoenix","event":"heartbeat","ref":"deep","payload":)" + QByteArray("[").repeated(100000) +
                  QByteArray("]").repeated(100000) + "}");
  // Valid JSON that is not an object.
  socket.sendText("\"not an object\"");
  EXPECT_TRUE(heartbeat());

  // A message of over 2 MiB is the one case that closes the socket.
  socket.sendText(R"({"topic":"phoenix","event":"heartbeat","ref":"big","payload":{"x":")" + QByteArray(2 * 1024 * 1024, 'x') +
                  "\"}}");
  ASSERT_TRUE(socket.waitClosed());
  // CloseCodeTooMuchData is close code 1009.
  EXPECT_EQ(socket.closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
  // A new socket still opens, so the server kept serving after the close.
  Phoenix next(api);
  ASSERT_TRUE(next.waitOpen());
}

}  // namespace
