#pragma once
// Users of the local stand-in for the end-to-end tests: each with its own service, client and
// session folder, signed in by the code the stand-in writes to its outbox (QB_BACKEND_URL,
// QB_BACKEND_KEY and QB_BACKEND_OUTBOX, set by the test set-up).

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include "core/study_with_me/study_with_me.h"

namespace standin {
constexpr int kLive = 12000;  // realtime delivery; well under the 25 s poll

struct Env {
  QString url = qEnvironmentVariable("QB_BACKEND_URL");
  QString key = qEnvironmentVariable("QB_BACKEND_KEY");
  QString outbox = qEnvironmentVariable("QB_BACKEND_OUTBOX");
  bool complete() const { return !url.isEmpty() && !key.isEmpty() && !outbox.isEmpty(); }
  // The same stand-in reached at `address` (a relay).
  Env via(const QUrl& address) const {
    Env e = *this;
    e.url = address.toString();
    return e;
  }
};

// Every message of the outbox: a folder of files, or one file of messages.
inline QStringList outboxMessages(const QString& outbox) {
  QStringList messages;
  if (QFileInfo(outbox).isDir()) {
    QDirIterator it(outbox, QDir::Files, QDirIterator::Subdirectories);
    QList<QFileInfo> files;
    while (it.hasNext()) files.append(QFileInfo(it.next()));
    std::sort(files.begin(), files.end(),
              [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() < b.lastModified(); });
    for (const QFileInfo& f : files) {
      QFile file(f.filePath());
      if (file.open(QIODevice::ReadOnly)) messages.append(QString::fromUtf8(file.readAll()));
    }
  } else {
    QFile file(outbox);
    if (file.open(QIODevice::ReadOnly)) messages = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
  }
  return messages;
}

// The six-digit code of the newest message to `email`.
inline QString codeFor(const Env& env, const QString& email) {
  static const QRegularExpression sixDigits(QStringLiteral("(?<![0-9])([0-9]{6})(?![0-9])"));
  const QStringList messages = outboxMessages(env.outbox);
  for (auto m = messages.rbegin(); m != messages.rend(); ++m) {
    // A message written as a JSON object names its recipient and code.
    if (auto parsed = parseJson(m->toUtf8()); parsed && parsed->is_object() && parsed->contains("code")) {
      if (QString::compare(toQString(parsed->value("to", "")), email, Qt::CaseInsensitive) != 0) continue;
      return toQString(parsed->value("code", ""));
    }
    if (!m->contains(email, Qt::CaseInsensitive)) continue;
    QString code;
    for (auto it = sixDigits.globalMatch(*m); it.hasNext();) code = it.next().captured(1);
    if (!code.isEmpty()) return code;
  }
  return {};
}

inline QString uniqueEmail(const char* who) {
  return QStringLiteral("%1-%2@example.test").arg(QLatin1String(who)).arg(QRandomGenerator::global()->generate64(), 0, 16);
}

template <class T>
std::optional<T> awaitValue(const std::function<void(std::function<void(T)>)>& start, int timeoutMs = 15000) {
  auto result = std::make_shared<std::optional<T>>();
  start([result](T v) { *result = std::move(v); });
  (void)QTest::qWaitFor([&] { return result->has_value(); }, timeoutMs);
  return *result;
}

inline std::expected<void, QString> awaitVoid(const std::function<void(SwmVoidDone)>& start) {
  auto r = awaitValue<std::expected<void, QString>>([&](auto done) { start(done); });
  return r ? *r : std::unexpected(QStringLiteral("no answer"));
}

// One user's process: its own service, client and session folder (or a shared one).
struct User {
  std::unique_ptr<StudyWithMeService> service;
  QString email;

  User(const Env& env, const QString& folder, int refreshAfterMs = 0, StudyWithMeOptions serviceOptions = {}) {
    BackendClient::Options options;
    options.config.baseUrl = QUrl(env.url);
    options.config.publishableKey = env.key;
    options.store = std::make_shared<FileSessionStore>(folder);
    options.storeWatchMs = 200;
    options.refreshAfterMsForTests = refreshAfterMs;
    service = std::make_unique<StudyWithMeService>(serviceOptions);
    auto* client = new BackendClient(options);
    auto initialised = awaitValue<std::expected<void, QString>>([&](auto done) { client->initialize(done); });
    EXPECT_TRUE(initialised && *initialised);
    service->attachClient(client);
    bool ready = false;
    service->markReady([&] { ready = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ready; }, 15000));
  }

  void signIn(const Env& env, const QString& address) {
    email = address;
    auto sent = awaitVoid([&](auto done) { service->requestSignInCode("  " + email + " ", done); });
    ASSERT_TRUE(sent) << sent.error().toStdString();
    QString code;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(code = codeFor(env, email)).isEmpty(); }, 5000)) << "no code in outbox";
    auto verified = awaitVoid([&](auto done) { service->verifyOtp(email, " " + code + " ", done); });
    ASSERT_TRUE(verified) << verified.error().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return me() != nullptr; }, 15000)) << "profile never loaded";
  }

  const MyProfile* me() const { return service->me.value().get(); }
  QString id() const { return me() ? me()->id : QString(); }
  const FriendEdge* friendEdge(const QString& other) const {
    for (const FriendEdge& f : *service->friends.value())
      if (f.otherId() == other) return &f;
    return nullptr;
  }
  // Waits until `other` shows among the friends with its friendship accepted.
  bool waitForFriend(const QString& other, int timeoutMs = 30000) const {
    return QTest::qWaitFor([&] { return friendEdge(other) && friendEdge(other)->acceptedAt; }, timeoutMs);
  }
  // Accepts the friendship `other` asked for, once it arrives.
  void acceptFriend(const QString& other) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return friendEdge(other) && friendEdge(other)->isIncoming(); }, 30000))
        << "no request from " << other.toStdString();
    const FriendEdge edge = *friendEdge(other);
    auto accepted = awaitVoid([&](auto d) { service->acceptFriendRequest(edge, d); });
    ASSERT_TRUE(accepted) << accepted.error().toStdString();
  }
  const PeerSession* peer(const QString& other) const {
    for (const PeerSession& p : *service->peerSessions.value())
      if (p.userId == other) return &p;
    return nullptr;
  }
};

}  // namespace standin
