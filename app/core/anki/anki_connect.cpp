/*
 * Talks to the AnkiConnect add-on over local HTTP to total the reviews made since a given moment.
 * reviewStatsSince turns the span into a day window and asks findCards with ever broader queries
 * until one gives card ids. It then fetches those cards' review logs with getReviewsOfCards and
 * folds them into AnkiReviewStats with countReviews. Every call goes through request, which posts
 * one JSON action and hands decodeReply's verdict to a callback; when a context object is given,
 * destroying it silences that callback. lenientInteger reads every number in the replies, so ids
 * and counts tolerate strings, floats and oversized values.
 */
#include "core/anki/anki_connect.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <cmath>
#include <limits>
#include <memory>
#include <set>

// Unsigned integers above the qint64 maximum clamp to that maximum instead of wrapping, so 2^64-1
// gives 9223372036854775807.
qint64 lenientInteger(const Json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned()) {
      const auto u = value.get<std::uint64_t>();
      return u > std::uint64_t(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(u);
    }
    return value.get<qint64>();
  }
  // Floats are truncated toward zero first, so 3.9 gives 3 and -2.7 gives -2. Infinities and NaN
  // give 0, and anything beyond about ±9.2e18 clamps to the qint64 limits, which keeps the cast
  // below in range.
  if (value.is_number_float()) {
    const double d = std::trunc(value.get<double>());
    if (!std::isfinite(d)) return 0;
    if (d >= 9.2e18) return std::numeric_limits<qint64>::max();
    if (d <= -9.2e18) return std::numeric_limits<qint64>::min();
    return qint64(d);
  }
  // Null counts as 0; strings and other kinds fall back to parsing their text form.
  if (value.is_null()) return 0;
  return jsonread::parseInteger(jsonTextForm(value)).value_or(0);
}

// --- AnkiReviewStats ---

AnkiReviewStats AnkiReviewStats::fromJson(const Json& object) {
  // A missing key gives 0, so a stored object lacking some keys still loads with those counts at
  // zero.
  auto field = [&](const char* key) {
    const Json* v = jsonField(object, key);
    return v ? lenientInteger(*v) : 0;
  };
  return {field("total"), field("again"), field("hard"), field("good"), field("easy"), field("duration_ms")};
}

// Writes the same keys that fromJson reads, so the two round-trip.
Json AnkiReviewStats::toJson() const {
  Json j = Json::object();
  j["total"] = total;
  j["again"] = again;
  j["hard"] = hard;
  j["good"] = good;
  j["easy"] = easy;
  j["duration_ms"] = durationMs;
  return j;
}

// Sums field by field, so merging with a default-constructed value changes nothing.
AnkiReviewStats AnkiReviewStats::merge(const AnkiReviewStats& o) const {
  return {total + o.total, again + o.again, hard + o.hard, good + o.good, easy + o.easy, durationMs + o.durationMs};
}

// Minutes are shown with one decimal, so a durationMs of 150000 gives 2.5.
QString AnkiReviewStats::summary() const {
  return QStringLiteral("Anki cards reviewed this session: %1.\nAgain %2 | Hard %3 | Good %4 | Easy %5 | %6 min answering.")
      .arg(total)
      .arg(again)
      .arg(hard)
      .arg(good)
      .arg(easy)
      .arg(QString::number(double(durationMs) / 60000.0, 'f', 1));
}

// --- client ---

AnkiConnectClient::AnkiConnectClient(QString host, int port, int version, QObject* parent)
    : QObject(parent),
      host(std::move(host)),
      port(port),
      version(version),
      nowMs([] { return QDateTime::currentMSecsSinceEpoch(); }) {}

// A non-2xx status fails with the status and the raw body, as in "HTTP 500: ...". This includes
// 3xx, because request does not follow redirects.
std::expected<Json, QString> AnkiConnectClient::decodeReply(int status, const QByteArray& body) {
  if (status < 200 || status > 299)
    return std::unexpected(QStringLiteral("HTTP %1: ").arg(status) + QString::fromUtf8(body));
  auto decoded = decodeJson(body);
  if (!decoded) return std::unexpected(decoded.error());
  const Json& doc = *decoded;
  if (!doc.is_object()) return std::unexpected(QStringLiteral("Unexpected AnkiConnect response."));
  // A 2xx reply can still carry a non-null "error" member; its text form becomes the error
  // message.
  if (const Json* error = jsonField(doc, "error"); error && !error->is_null()) return std::unexpected(jsonTextForm(*error));
  const Json* result = jsonField(doc, "result");
  // A missing "result" gives null, the same as an explicit null.
  return result ? *result : Json(nullptr);
}

void AnkiConnectClient::request(const QString& action, const Json& params, QObject* context, ResultCallback done) {
  // guarded records whether a context was given at all, because the QPointer alone cannot tell a
  // null context from a destroyed one.
  const bool guarded = context != nullptr;
  const QPointer<QObject> ctx(context);
  // A client of its own per request, dropped as soon as the reply is in: no connection outlives it.
  auto* nam = new QNetworkAccessManager(this);
  nam->setProxy(QNetworkProxy::NoProxy);
  QNetworkRequest req(QUrl(QStringLiteral("http://%1:%2").arg(host).arg(port)));
  req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
  // Redirects are not followed; a 3xx answer reaches decodeReply and fails there.
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  // The body is an envelope such as
  // {"action":"findCards","version":6,"params":{"query":"rated:1"}}.
  Json body = Json::object();
  body["action"] = toStdString(action);
  body["version"] = version;
  body["params"] = params;
  const QByteArray bytes = jsonCompact(body);
  req.setHeader(QNetworkRequest::ContentLengthHeader, bytes.size());
  QNetworkReply* reply = nam->post(req, bytes);

  // The flag is shared with the timeout handler, so the finished handler can tell an abort by the
  // timer from any other network error.
  auto timedOut = std::make_shared<bool>(false);
  // The timer is a child of the reply and only covers the time until the request is sent.
  // requestSent stops it.
  auto* connectTimer = new QTimer(reply);
  connectTimer->setSingleShot(true);
  QObject::connect(connectTimer, &QTimer::timeout, reply, [reply, timedOut] {
    *timedOut = true;
    reply->abort();
  });
  QObject::connect(reply, &QNetworkReply::requestSent, connectTimer, &QTimer::stop);
  connectTimer->start(connectTimeoutMs);
  // Destroying the context aborts the reply, which still emits finished; the handler then returns
  // without calling done.
  if (guarded) QObject::connect(context, &QObject::destroyed, reply, [reply] { reply->abort(); });

  QObject::connect(reply, &QNetworkReply::finished, nam, [nam, reply, ctx, guarded, timedOut, done = std::move(done)] {
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QByteArray replyBody = reply->isOpen() ? reply->readAll() : QByteArray();
    const QString netError = *timedOut ? QStringLiteral("Connection to AnkiConnect timed out.") : reply->errorString();
    // Deleting the per-request manager also removes the reply it owns and, with the reply, the
    // timer.
    nam->deleteLater();
    // A guarded request whose context is gone ends silently, and done never runs.
    if (guarded && !ctx) return;
    // No HTTP status means no answer arrived (refused, aborted or timed out), so the network error
    // text is reported instead.
    if (!statusAttr.isValid()) {
      done(std::unexpected(netError));
      return;
    }
    done(decodeReply(statusAttr.toInt(), replyBody));
  });
}

void AnkiConnectClient::findCards(const QString& query, QObject* context,
                                  std::function<void(std::expected<std::vector<qint64>, QString>)> done) {
  Json params = Json::object();
  params["query"] = toStdString(query);
  request(QStringLiteral("findCards"), params, context, [done = std::move(done)](std::expected<Json, QString> result) {
    if (!result) {
      done(std::unexpected(result.error()));
      return;
    }
    std::vector<qint64> ids;
    // Anything other than an array yields an empty list, and ids that read as 0 or below are
    // dropped.
    if (result->is_array())
      for (const Json& element : *result)
        if (const qint64 id = lenientInteger(element); id > 0) ids.push_back(id);
    done(std::move(ids));
  });
}

// Tries four queries in turn, from cards rated within `days` days to any card ever reviewed, and
// stops at the first one that gives at least one id. A query that fails or finds nothing moves on
// to the next. Once all four are exhausted, done gets an empty list, so this method reports no
// error.
void AnkiConnectClient::candidateReviewedCards(qint64 days, QObject* context, IdsCallback done) {
  const QString d = QString::number(days);
  auto queries = std::make_shared<QStringList>(QStringList{QStringLiteral("rated:") + d,
                                                           QStringLiteral("rated:") + d + QStringLiteral(" -is:suspended"),
                                                           QStringLiteral("prop:reps>0 edited:") + d,
                                                           QStringLiteral("prop:reps>0")});
  // next captures itself, which keeps the step function alive between asynchronous steps. Every
  // exit sets it to null to release that cycle.
  auto next = std::make_shared<std::function<void(int)>>();
  QPointer<QObject> ctx(context);
  const bool guarded = context != nullptr;
  *next = [this, queries, next, ctx, guarded, done = std::move(done)](int i) {
    if (guarded && !ctx) {
      *next = nullptr;  // breaks the self-reference
      return;
    }
    if (i >= queries->size()) {
      // done is copied out before next is cleared, because clearing destroys the lambda that owns
      // it.
      auto finish = done;
      *next = nullptr;
      finish({});
      return;
    }
    findCards(queries->at(i), ctx, [next, i, done](std::expected<std::vector<qint64>, QString> ids) {
      // next is null once the chain has ended, so a late reply does nothing.
      if (!*next) return;
      if (!ids || ids->empty()) {
        (*next)(i + 1);
        return;
      }
      // Duplicates are dropped while first-seen order is kept, so [5, 3, 5] becomes [5, 3].
      std::vector<qint64> distinct;
      std::set<qint64> seen;
      for (qint64 id : *ids)
        if (seen.insert(id).second) distinct.push_back(id);
      *next = nullptr;
      done(std::move(distinct));
    });
  };
  (*next)(0);
}

void AnkiConnectClient::getReviewsOfCards(const std::vector<qint64>& ids, QObject* context, ReviewsCallback done) {
  using Reviews = std::vector<std::pair<qint64, std::vector<Json>>>;
  // An empty id list answers at once with no reviews and sends no request.
  if (ids.empty()) {
    done(Reviews{});
    return;
  }
  Json params = Json::object();
  params["cards"] = Json(ids);
  request(QStringLiteral("getReviewsOfCards"), params, context, [done = std::move(done)](std::expected<Json, QString> result) {
    if (!result) {
      done(std::unexpected(result.error()));
      return;
    }
    Reviews reviews;
    if (result->is_object()) {
      for (auto it = result->begin(); it != result->end(); ++it) {
        // Keys of the result object are card ids as text; Json(it.key()) makes a string that
        // lenientInteger parses. A key that gives no positive id, or whose value is not an array,
        // is skipped.
        const qint64 card = lenientInteger(Json(it.key()));
        if (card < 1 || !it.value().is_array()) continue;
        std::vector<Json> list;
        for (const Json& review : it.value())
          if (review.is_object()) list.push_back(review);
        reviews.emplace_back(card, std::move(list));
      }
    }
    done(std::move(reviews));
  });
}

// Review ids are compared directly with sinceMs, so each id is read as its epoch-millisecond time.
// A review without an id reads as 0 and is skipped for any positive sinceMs.
AnkiReviewStats AnkiConnectClient::countReviews(const std::vector<std::pair<qint64, std::vector<Json>>>& reviews,
                                                 qint64 sinceMs) {
  AnkiReviewStats s;
  std::set<std::pair<qint64, qint64>> counted;
  for (const auto& [card, list] : reviews) {
    for (const Json& review : list) {
      const Json* idField = jsonField(review, "id");
      const qint64 id = idField ? lenientInteger(*idField) : 0;
      if (id < sinceMs) continue;
      if (!counted.insert({id, card}).second) continue;
      const Json* easeField = jsonField(review, "ease");
      const Json* timeField = jsonField(review, "time");
      const qint64 ease = easeField ? lenientInteger(*easeField) : 0;
      const qint64 time = timeField ? lenientInteger(*timeField) : 0;
      ++s.total;
      // Ease 1 to 4 map to again, hard, good and easy. Any other ease still counts toward total
      // and time, but toward no grade.
      if (ease == 1) ++s.again;
      else if (ease == 2) ++s.hard;
      else if (ease == 3) ++s.good;
      else if (ease == 4) ++s.easy;
      s.durationMs += time;
    }
  }
  return s;
}

void AnkiConnectClient::reviewStatsSince(qint64 sinceMs, QObject* context, AnkiStatsCallback done) {
  QPointer<QObject> ctx(context);
  const bool guarded = context != nullptr;
  // The day window spans at least the time since sinceMs, so the candidate cards cover it;
  // countReviews then cuts the reviews back to the exact moment.
  candidateReviewedCards(ratedDaysWindow(sinceMs), context,
                         [this, sinceMs, ctx, guarded, done = std::move(done)](std::vector<qint64> ids) {
                           // The card lookup never reports an error. If the context dies between
                           // the two steps, done is not called.
                           if (guarded && !ctx) return;
                           getReviewsOfCards(ids, ctx, [sinceMs, done](auto reviews) {
                             if (!reviews) done(std::unexpected(reviews.error()));
                             else done(countReviews(*reviews, sinceMs));
                           });
                         });
}

void AnkiConnectClient::reviewStatsForLastMinutes(qint64 minutes, QObject* context, AnkiStatsCallback done) {
  // 90 minutes gives a span of 5400000 ms. Zero, negative or overflowing counts give a span of 0,
  // which means reviews since now.
  const qint64 span = minutes > 0 && minutes < std::numeric_limits<qint64>::max() / 60000 ? minutes * 60000 : 0;
  reviewStatsSince(nowMs() - span, context, std::move(done));
}

qint64 AnkiConnectClient::ratedDaysWindow(qint64 sinceMs) const {
  // Rounds the span up to whole days and keeps it within 1..31. 90 minutes gives 1, 40 days gives
  // 31, and a sinceMs in the future also gives 1.
  const double days = std::ceil(double(nowMs() - sinceMs) / 86400000.0);
  if (!(days >= 1)) return 1;
  return days > 31 ? 31 : qint64(days);
}
