#pragma once
// A real media player for the now-playing tests: mpv with its MPRIS plugin, playing a short
// generated Ogg file (sox, then ffmpeg for the tags) with an optional cover.png beside it, on the
// session bus the test runs in. Everything comes from scripts/install-deps.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusArgument>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <csignal>

class MpvPlayer {
 public:
  struct Tags {
    QString title, artist, album;
  };

  // What is missing to run a player here, empty when nothing is.
  static QString missing() {
    for (const char* tool : {"mpv", "sox", "ffmpeg"})
      if (QStandardPaths::findExecutable(tool).isEmpty()) return QString("%1 (scripts/install-deps)").arg(tool);
    return pluginPath().isEmpty() ? QString("the mpv-mpris plugin (scripts/install-deps)") : QString();
  }
  static QString pluginPath() {
    for (const char* path : {"/etc/mpv/scripts/mpris.so", "/usr/lib/mpv-mpris/mpris.so"})
      if (QFile::exists(path)) return path;
    return {};
  }

  // Writes track.ogg (and cover.png when asked) into `folder`; the track's path, empty on failure.
  static QString makeTrack(const QString& folder, const Tags& tags, bool cover) {
    const QString wav = QDir(folder).filePath("tone.wav"), ogg = QDir(folder).filePath("track.ogg");
    if (!runs("sox", {"-n", "-r", "22050", "-c", "1", wav, "synth", "4", "sine", "330", "vol", "0.2"})) return {};
    if (!runs("ffmpeg", {"-loglevel", "error", "-y", "-i", wav, "-c:a", "libvorbis", "-metadata", "title=" + tags.title,
                         "-metadata", "artist=" + tags.artist, "-metadata", "album=" + tags.album, ogg}))
      return {};
    QFile::remove(wav);
    if (cover && !runs("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=0x2f6fb5:s=48x48",
                                  "-frames:v", "1", QDir(folder).filePath("cover.png")}))
      return {};
    return ogg;
  }

  ~MpvPlayer() { kill(); }

  bool start(const QString& track) {
    _process.setProcessChannelMode(QProcess::MergedChannels);
    _process.start("mpv", {"--no-config", "--script=" + pluginPath(), "--no-video", "--ao=null", "--no-terminal",
                           "--loop-file=inf", track});
    return _process.waitForStarted(5000);
  }
  qint64 pid() const { return _process.processId(); }
  void kill() {
    if (_process.state() == QProcess::NotRunning) return;
    _process.kill();
    _process.waitForFinished(5000);
  }
  bool waitForExit(int ms) { return _process.state() == QProcess::NotRunning || _process.waitForFinished(ms); }

  // The player's own metadata on the bus; early on it lacks the tags and the length.
  QVariantMap metadata() {
    QDBusInterface properties(service(), "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties");
    if (!properties.isValid()) return {};
    const QDBusReply<QDBusVariant> reply =
        properties.call("Get", QString("org.mpris.MediaPlayer2.Player"), QString("Metadata"));
    if (!reply.isValid()) return {};
    return qdbus_cast<QVariantMap>(reply.value().variant().value<QDBusArgument>());
  }
  bool waitForFullMetadata(int ms = 10000) {
    return QTest::qWaitFor([&] { return metadata().contains("mpris:length"); }, ms);
  }
  bool call(const QString& interface, const QString& method) {
    QDBusInterface target(service(), "/org/mpris/MediaPlayer2", interface);
    return target.isValid() && target.call(method).type() == QDBusMessage::ReplyMessage;
  }
  bool playPause() { return call("org.mpris.MediaPlayer2.Player", "PlayPause"); }
  bool quit() { return call("org.mpris.MediaPlayer2", "Quit"); }

 private:
  static bool runs(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }
  // This player's bus name: "org.mpris.MediaPlayer2.mpv", or with an instance suffix when taken.
  QString service() {
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    for (const QString& name : bus->registeredServiceNames().value())
      if (name.startsWith("org.mpris.MediaPlayer2.mpv") && qint64(bus->servicePid(name).value()) == pid()) return name;
    return {};
  }
  QProcess _process;
};
