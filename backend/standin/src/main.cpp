// quorbi-backend: the local stand-in for the hosted backend. Binds the loopback address only.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>

#include "catalogue.h"
#include "jwt.h"
#include "server.h"

namespace {

// Used for every startup error below: prints one line to stderr and ends the process with status
// 1, with no further cleanup.
void fail(const QString& message) {
  std::fprintf(stderr, "quorbi-backend: %s\n", qPrintable(message));
  std::exit(1);
}

// The signing secret: a file given on the command line, or one made at first start in the
// data folder, readable by its owner only.
QByteArray loadSecret(const QString& explicitPath, const QString& dataDir) {
  // A path given on the command line must already exist; only the default path in the data folder
  // is created when missing.
  const QString path = explicitPath.isEmpty() ? dataDir + "/jwt_secret" : explicitPath;
  QFile file(path);
  if (!file.exists()) {
    if (!explicitPath.isEmpty()) fail("the secret file " + path + " does not exist");
    // NewOnly makes the open fail if the file has appeared in the meantime, so an existing secret
    // is never overwritten; the owner-only permissions are applied as it is created.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
      fail("cannot create " + path);
    // 48 random bytes encode to 64 base64url characters without padding, well above the
    // 32-character minimum checked below.
    file.write(base64Url(randomBytes(48)) + "\n");
    file.close();
  }
  if (!file.open(QIODevice::ReadOnly)) fail("cannot read " + path);
  // Trimmed so that the newline written above, or one added by hand editing, is not part of the
  // secret.
  const QByteArray secret = file.readAll().trimmed();
  if (secret.size() < 32) fail("the secret in " + path + " is shorter than 32 characters");
  return secret;
}

}  // namespace

int main(int argc, char** argv) {
  // Request bodies and answers of a few hundred KiB and more get pages of their own, handed
  // back when freed: after a burst of large ones the server returns near its resting size.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("quorbi-backend");
  QCommandLineParser parser;
  parser.setApplicationDescription("Local stand-in for the study-with-me backend (auth, REST, RPC, realtime).");
  parser.addHelpOption();
  // A port of 0 lets the system choose; --port-file is then how other processes learn the bound
  // port.
  const QCommandLineOption port("port", "HTTP port on 127.0.0.1 (0 picks a free one).", "port", "54321");
  const QCommandLineOption portFile("port-file", "Write the bound port to this file.", "file");
  const QCommandLineOption data("data", "Data folder (secret, outbox).", "dir");
  const QCommandLineOption dbHost("db-host", "PostgreSQL host or socket folder.", "host", "/var/run/postgresql");
  const QCommandLineOption dbPort("db-port", "PostgreSQL port.", "port", "5432");
  const QCommandLineOption dbName("db-name", "Database name.", "name", "quorbi");
  const QCommandLineOption dbUser("db-user", "Database owner role (auth tables, change feed).", "role", "postgres");
  const QCommandLineOption dbRestUser("db-rest-user", "Role the REST connection logs in as.", "role", "authenticator");
  const QCommandLineOption key("publishable-key", "The publishable API key clients must send.", "key",
                               "sb_publishable_quorbi_local_standin");
  const QCommandLineOption secretFile("jwt-secret-file", "File holding the token signing secret.", "file");
  const QCommandLineOption expiry("jwt-expiry", "Access token lifetime in seconds.", "seconds", "3600");
  const QCommandLineOption codeLifetime("code-lifetime", "Sign-in code lifetime in seconds.", "seconds", "600");
  const QCommandLineOption codeAttempts("code-attempts", "Wrong tries that spend a sign-in code.", "count", "5");
  const QCommandLineOption codeInterval("code-interval", "Least seconds between two codes for one address.", "seconds",
                                       "60");
  const QCommandLineOption reuseInterval("refresh-reuse-interval",
                                         "Seconds a spent refresh token may be reused before that revokes its session.",
                                         "seconds", "10");
  const QCommandLineOption maxRows("max-rows", "Rows one read answers at most (0: no cap).", "count", "1000");
  const QCommandLineOption outbox("outbox", "File the sign-in mails are appended to (JSON lines).", "file");
  const QCommandLineOption workers("workers", "Threads that answer requests, each with its own database connections.",
                                   "count", "8");
  const QCommandLineOption maxConnections("max-connections", "Open connections at most, HTTP and websockets.", "count",
                                          "2000");
  const QCommandLineOption maxPerPeer("max-connections-per-peer", "Open connections one client address may hold.",
                                      "count", "500");
  const QCommandLineOption idleTimeout("idle-timeout", "Seconds a kept-alive connection may wait for its next request.",
                                       "seconds", "30");
  const QCommandLineOption headTimeout("head-timeout", "Seconds a request head may take to arrive.", "seconds", "10");
  const QCommandLineOption bodyTimeout("body-timeout", "Seconds a request body may take to arrive.", "seconds", "30");
  const QCommandLineOption statementTimeout("statement-timeout", "Milliseconds one request's statements may run.", "ms",
                                            "8000");
  const QCommandLineOption codesPerClient("codes-per-client",
                                          "Sign-in mails one client address may ask for in --codes-window.", "count", "30");
  const QCommandLineOption codesWindow("codes-window", "Seconds over which --codes-per-client counts.", "seconds", "300");
  const QCommandLineOption codesPerHour("codes-per-hour", "Sign-in mails sent per hour in all, to every address.",
                                        "count", "100");
  const QCommandLineOption bodyMemory("body-memory", "MiB of request bodies being received or answered, in all.",
                                      "MiB", "64");
  const QCommandLineOption bodyMemoryPerPeer("body-memory-per-peer", "MiB of request bodies one client address may hold.",
                                             "MiB", "16");
  parser.addOptions({port, portFile, data, dbHost, dbPort, dbName, dbUser, dbRestUser, key, secretFile, expiry,
                     codeLifetime, codeAttempts, codeInterval, reuseInterval, maxRows, outbox,
                     workers, maxConnections, maxPerPeer, idleTimeout, headTimeout, bodyTimeout, statementTimeout,
                     codesPerClient, codesWindow, codesPerHour, bodyMemory, bodyMemoryPerPeer});
  parser.process(app);

  QString dataDir = parser.value(data);
  if (dataDir.isEmpty())
    dataDir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/QuorbiFocus/standin";
  if (!QDir().mkpath(dataDir)) fail("cannot create " + dataDir);
  // The folder holds the signing secret, so only its owner may list or enter it; the result of the
  // call is not checked.
  QFile::setPermissions(dataDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

  BackendContext ctx;
  ctx.jwtSecret = loadSecret(parser.value(secretFile), dataDir);
  ctx.publishableKey = parser.value(key).toUtf8();
  ctx.outboxPath = parser.isSet(outbox) ? parser.value(outbox) : dataDir + "/outbox.jsonl";
  // One flag serves every conversion below; each check reads it straight after the toInt or
  // toLongLong that set it.
  bool ok = true;
  ctx.jwtLifetimeSeconds = parser.value(expiry).toInt(&ok);
  if (!ok || ctx.jwtLifetimeSeconds < 1) fail("bad --jwt-expiry");
  ctx.codeLifetimeSeconds = parser.value(codeLifetime).toInt(&ok);
  if (!ok || ctx.codeLifetimeSeconds < 1) fail("bad --code-lifetime");
  ctx.codeAttemptLimit = parser.value(codeAttempts).toInt(&ok);
  if (!ok || ctx.codeAttemptLimit < 1) fail("bad --code-attempts");
  ctx.codeIntervalSeconds = parser.value(codeInterval).toInt(&ok);
  // The code interval and the reuse interval may be 0, unlike the lifetimes and the attempt limit,
  // which need at least 1.
  if (!ok || ctx.codeIntervalSeconds < 0) fail("bad --code-interval");
  ctx.refreshReuseSeconds = parser.value(reuseInterval).toInt(&ok);
  if (!ok || ctx.refreshReuseSeconds < 0) fail("bad --refresh-reuse-interval");
  ctx.maxRows = parser.value(maxRows).toLongLong(&ok);
  // Per the option text, 0 means reads are not capped.
  if (!ok || ctx.maxRows < 0) fail("bad --max-rows");
  ctx.workers = parser.value(workers).toInt(&ok);
  if (!ok || ctx.workers < 1 || ctx.workers > 64) fail("bad --workers");
  // Timeouts may be fractional: "0.5" gives 500 ms. Zero, negative values, values over a day
  // (86400 s) and non-numbers all end startup.
  const auto seconds = [&](const QCommandLineOption& option) {
    const double value = parser.value(option).toDouble(&ok);
    if (!ok || value <= 0 || value > 86400) fail("bad --" + option.names().first());
    return std::chrono::milliseconds(qint64(value * 1000));
  };
  ctx.connections.idle = seconds(idleTimeout);
  ctx.connections.head = seconds(headTimeout);
  ctx.connections.body = seconds(bodyTimeout);
  ctx.statementTimeoutMs = parser.value(statementTimeout).toInt(&ok);
  if (!ok || ctx.statementTimeoutMs < 1) fail("bad --statement-timeout");
  ctx.codesPerClient = parser.value(codesPerClient).toInt(&ok);
  if (!ok || ctx.codesPerClient < 1) fail("bad --codes-per-client");
  ctx.codesWindowSeconds = parser.value(codesWindow).toInt(&ok);
  if (!ok || ctx.codesWindowSeconds < 1) fail("bad --codes-window");
  ctx.codesPerHour = parser.value(codesPerHour).toInt(&ok);
  if (!ok || ctx.codesPerHour < 1) fail("bad --codes-per-hour");
  // Sizes may be fractional MiB: "1.5" gives 1572864 bytes. Anything below 1 or above 1 << 20 MiB
  // ends startup.
  const auto mebibytes = [&](const QCommandLineOption& option) {
    const double value = parser.value(option).toDouble(&ok);
    if (!ok || value < 1 || value > 1 << 20) fail("bad --" + option.names().first());
    return qint64(value * 1024 * 1024);
  };
  ctx.connections.bodyBytes = mebibytes(bodyMemory);
  ctx.connections.bodyBytesPerPeer = mebibytes(bodyMemoryPerPeer);
  // Every connection is a descriptor: take what the system allows, and keep the cap below it
  // with room for the database connections and files.
  rlimit files{};
  // The soft limit is raised to the hard limit, capped at 65536, only when it is lower. The value
  // is read back so that room is computed from what actually took effect.
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 65536);
    ::setrlimit(RLIMIT_NOFILE, &files);
    ::getrlimit(RLIMIT_NOFILE, &files);
  }
  // Two descriptors per worker and 64 more are held back. With a limit of 1024 and 8 workers, room
  // is 1024 - 16 - 64 = 944. The min with 1 << 20 keeps the int conversion in range.
  const int room = int(std::min<rlim_t>(files.rlim_cur, 1 << 20)) - 2 * ctx.workers - 64;
  ctx.connections.total = parser.value(maxConnections).toInt(&ok);
  if (!ok || ctx.connections.total < 1) fail("bad --max-connections");
  // A cap above the room is lowered with a message instead of failing. max(1, …) keeps at least
  // one connection even when room comes out zero or negative.
  if (ctx.connections.total > room) {
    std::fprintf(stderr, "quorbi-backend: --max-connections lowered to %d (open file limit)\n", room);
    ctx.connections.total = std::max(1, room);
  }
  ctx.connections.perPeer = parser.value(maxPerPeer).toInt(&ok);
  if (!ok || ctx.connections.perPeer < 1) fail("bad --max-connections-per-peer");

  // The owner and REST settings share host, port and database name and differ only in the role
  // that logs in.
  PgSettings owner{parser.value(dbHost).toUtf8(), parser.value(dbPort).toUtf8(), parser.value(dbName).toUtf8(),
                   parser.value(dbUser).toUtf8()};
  PgSettings rest = owner;
  rest.user = parser.value(dbRestUser).toUtf8();
  // Each open connects on this thread; a failure ends startup with the database's own error text.
  if (auto e = ctx.admin.open(owner)) fail("database: " + *e);
  if (auto e = ctx.listen.open(owner)) fail("database: " + *e);
  if (auto e = ctx.rest.open(rest)) fail("database (REST role): " + *e);
  // The catalogue is read through the admin connection just opened, before the server is built.
  auto catalogue = loadCatalogue(ctx.admin);
  if (!catalogue) fail("cannot read the database catalogue");
  ctx.catalogue = std::move(*catalogue);

  StandinServer server(ctx);
  // listen gives the bound port, or 0 on failure. publicUrl is set after it, so it carries the
  // actual port even when 0 was asked for.
  const quint16 bound = server.listen(quint16(parser.value(port).toUInt()));
  if (bound == 0) fail("cannot listen on 127.0.0.1:" + parser.value(port));
  ctx.publicUrl = QStringLiteral("http://127.0.0.1:%1").arg(bound);
  if (parser.isSet(portFile)) {
    // QSaveFile writes to a temporary file and renames it on commit, so a reader never sees a
    // half-written port file.
    QSaveFile file(parser.value(portFile));
    if (!file.open(QIODevice::WriteOnly)) fail("cannot write " + parser.value(portFile));
    file.write(QByteArray::number(bound) + "\n");
    if (!file.commit()) fail("cannot write " + parser.value(portFile));
  }
  std::fprintf(stderr, "quorbi-backend: listening on %s\n", qPrintable(ctx.publicUrl));
  // Requests, websockets and timers are all driven from this event loop from here on.
  return app.exec();
}
