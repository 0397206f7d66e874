#pragma once
// Talks to the running stand-in over HTTP (and to its database as owner for set-up that no
// client may do, like moving an invite's expiry into the past).

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

using Json = nlohmann::ordered_json;

struct Reply {
  int status = 0;
  QByteArray body;
  Json json;  // null when the body is not JSON
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray header(const QByteArray& name) const;
  // Refused: an error status, or a success that touched or showed no row.
  bool refused() const { return status >= 400 || (json.is_array() && json.empty()); }
};

struct User {
  QByteArray id;
  QByteArray email;
  QByteArray accessToken;
  QByteArray refreshToken;
};

struct Header {
  QByteArray name;
  QByteArray value;
};

class Standin {
 public:
  // Reads QB_BACKEND_URL, QB_BACKEND_KEY, QB_BACKEND_OUTBOX and QB_PG_*; `ok()` tells whether
  // they are set.
  Standin();
  bool ok() const { return !_url.isEmpty(); }
  QString url() const { return _url; }
  QByteArray key() const { return _key; }

  // `path` is everything after the base address, query already encoded.
  Reply request(const QByteArray& method, const QByteArray& path, const QByteArray& body = {},
                const QByteArray& token = {}, const QList<Header>& headers = {});
  Reply get(const QByteArray& path, const User& as) { return request("GET", path, {}, as.accessToken); }
  Reply patch(const QByteArray& path, const Json& body, const User& as);  // return=representation
  Reply post(const QByteArray& path, const Json& body, const User& as, const QList<Header>& headers = {});
  Reply remove(const QByteArray& path, const User& as);                   // return=representation
  Reply rpc(const QByteArray& name, const Json& body, const QByteArray& token);

  Reply requestCode(const QByteArray& email);
  std::optional<QByteArray> lastCode(const QByteArray& email) const;
  Reply verify(const QByteArray& email, const QByteArray& code);
  // Moves the address's last mail back past the interval between codes, so the next request
  // is served at once.
  void allowNextCode(const QByteArray& email);

  // A new user signed in by code from the outbox; fails the test on any step.
  User signIn(const QByteArray& label);
  // user_a/user_b ordered; `a` asks, `b` accepts.
  void makeFriends(const User& a, const User& b);

  // Runs SQL as the database owner; the text of the first value of the first row.
  std::optional<QByteArray> sqlAsOwner(const QByteArray& sql, const QList<QByteArray>& params = {});

  QByteArray jwtSecret() const;

 private:
  QString _url;
  QByteArray _key;
  QString _outbox;
};

// The date `days` after today (UTC) as YYYY-MM-DD; daily_focus takes dates near today only.
QByteArray dayFromToday(int days = 0);
// Percent-encodes a filter value for the query string.
QByteArray enc(const QByteArray& value);
Json friendshipRow(const User& requester, const User& other);
