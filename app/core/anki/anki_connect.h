#pragma once
// The AnkiConnect client: counts the cards reviewed since a moment, with their grades and
// answering time, over the add-on's local HTTP interface.

#include <QObject>
#include <QPointer>
#include <QString>
#include <expected>
#include <functional>
#include <vector>

#include "core/config/data_file.h"

struct AnkiReviewStats {
  qint64 total = 0;
  qint64 again = 0;
  qint64 hard = 0;
  qint64 good = 0;
  qint64 easy = 0;
  qint64 durationMs = 0;

  static AnkiReviewStats fromJson(const Json& object);
  Json toJson() const;
  AnkiReviewStats merge(const AnkiReviewStats& other) const;
  QString summary() const;

  bool operator==(const AnkiReviewStats&) const = default;
};

using AnkiStatsResult = std::expected<AnkiReviewStats, QString>;
using AnkiStatsCallback = std::function<void(AnkiStatsResult)>;

// Where the engine gets a block's reviews from. A callback runs at most once, on the event loop,
// and never after `context` is destroyed (destroying it abandons the work).
class AnkiReviewSource {
 public:
  virtual ~AnkiReviewSource() = default;
  virtual void reviewStatsSince(qint64 sinceMs, QObject* context, AnkiStatsCallback done) = 0;
  virtual void reviewStatsForLastMinutes(qint64 minutes, QObject* context, AnkiStatsCallback done) = 0;
};

// Lenient integer: an integer as it is, another number truncated, anything else through its
// text form; 0 when that fails.
qint64 lenientInteger(const Json& value);

class AnkiConnectClient : public QObject, public AnkiReviewSource {
  Q_OBJECT
 public:
  static constexpr int kConnectTimeoutMs = 2000;

  AnkiConnectClient(QString host = QStringLiteral("127.0.0.1"), int port = 8765, int version = 6,
                    QObject* parent = nullptr);

  const QString host;
  const int port;
  const int version;

  // Current time in epoch milliseconds (replaceable for tests).
  std::function<qint64()> nowMs;
  // How long a request may take to reach the add-on; once sent there is no time limit.
  int connectTimeoutMs = kConnectTimeoutMs;

  using ResultCallback = std::function<void(std::expected<Json, QString>)>;
  using IdsCallback = std::function<void(std::vector<qint64>)>;
  using ReviewsCallback = std::function<void(std::expected<std::vector<std::pair<qint64, std::vector<Json>>>, QString>)>;

  // One POST; gives the reply's "result" (null when absent or null).
  void request(const QString& action, const Json& params, QObject* context, ResultCallback done);
  // Failures give an empty list.
  void findCards(const QString& query, QObject* context, std::function<void(std::expected<std::vector<qint64>, QString>)> done);
  // Never fails.
  void candidateReviewedCards(qint64 days, QObject* context, IdsCallback done);
  void getReviewsOfCards(const std::vector<qint64>& ids, QObject* context, ReviewsCallback done);
  void reviewStatsSince(qint64 sinceMs, QObject* context, AnkiStatsCallback done) override;
  void reviewStatsForLastMinutes(qint64 minutes, QObject* context, AnkiStatsCallback done) override;

  qint64 ratedDaysWindow(qint64 sinceMs) const;

  // Counts the reviews at or after `sinceMs`, each (review id, card id) once.
  static AnkiReviewStats countReviews(const std::vector<std::pair<qint64, std::vector<Json>>>& reviews, qint64 sinceMs);
  // Checks and unpacks a reply: status, body.
  static std::expected<Json, QString> decodeReply(int status, const QByteArray& body);
};
