#pragma once
// What the computer is playing, asked of the host over the channel
// "com.quorbifocus.now_playing" once a second. Keeps the most specific source seen for a track,
// drops repeats and reports every change. One per process, started by the main window only.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>
#include <expected>
#include <memory>
#include <optional>

class EngineClock;
class EngineTimer;

enum class NowPlayingSource { spotify, youtube, apple, twitch, browser, unknown };

// "spotify", "youtube", "apple", "twitch", "browser", "unknown".
QString nowPlayingSourceName(NowPlayingSource source);
// browser and unknown are the generic sources.
bool isSpecificSource(NowPlayingSource source);

struct NowPlayingTrack {
  QString title;
  QString artist;
  QString album;
  // The cover as the host delivered it (an encoded picture).
  std::optional<QByteArray> artwork;
  NowPlayingSource source = NowPlayingSource::unknown;
  bool isPlaying = false;

  // Same title, artist, album, source and playing state; the cover is not compared.
  bool sameTrackAs(const std::optional<NowPlayingTrack>& other) const;
  NowPlayingTrack withSource(NowPlayingSource other) const;
};

inline const QString kNowPlayingChannel = QStringLiteral("com.quorbifocus.now_playing");

class NowPlayingService : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPollPeriodMs = 1000;

  // The service of this process.
  static NowPlayingService& instance();

  explicit NowPlayingService(EngineClock& clock, QString channelName = kNowPlayingChannel, QObject* parent = nullptr);
  ~NowPlayingService() override;

  // Starts polling the host; later calls do nothing.
  void start();
  bool started() const { return _started; }
  // The last value reported; none while nothing plays.
  const std::optional<NowPlayingTrack>& current() const { return _current; }

 Q_SIGNALS:
  // A new track, or none for nothing playing.
  void changed(const std::optional<NowPlayingTrack>& track);

 private:
  void _poll();
  void _onReply(const QVariant& reply);
  void _push(std::optional<NowPlayingTrack> track);

  EngineClock& _clock;
  const QString _channelName;
  std::optional<NowPlayingTrack> _current;
  QString _signature;
  bool _started = false;
  QString _stickyKey;
  NowPlayingSource _stickySource = NowPlayingSource::unknown;
  std::vector<std::unique_ptr<EngineTimer>> _timers;
};
