/*
 * Polls the host's now-playing channel and turns each map reply into the current track. start asks
 * the channel to start, then schedules three early polls and a periodic one; each poll sends the
 * last accepted signature, and a reply that reads in full updates the signature and passes its
 * track to _push. _push keeps the source learned for a title and artist while that track goes on,
 * and emits changed only when the shown track differs.
 */
#include "core/now_playing/now_playing.h"

#include <QVariantMap>

#include "core/engine/engine_clock.h"
#include "core/now_playing/method_channel.h"

namespace {

// The text of a reply key: empty when absent or null, an error for another kind.
std::expected<QString, QString> mapText(const QVariantMap& map, const QString& key) {
  const QVariant value = map.value(key);
  // A missing key and an explicit null both give empty text, so optional fields need not be sent.
  if (value.isNull()) return QString();
  if (value.metaType().id() != QMetaType::QString) return std::unexpected(key + QStringLiteral(" is no text"));
  return value.toString();
}

NowPlayingSource sourceFromString(const QString& text) {
  // Compared in lower case, so "Spotify" and "SPOTIFY" both give spotify; any name not listed
  // gives unknown.
  const QString s = text.toLower();
  if (s == QLatin1String("spotify")) return NowPlayingSource::spotify;
  if (s == QLatin1String("youtube") || s == QLatin1String("youtube music")) return NowPlayingSource::youtube;
  if (s == QLatin1String("apple") || s == QLatin1String("apple music") || s == QLatin1String("music"))
    return NowPlayingSource::apple;
  if (s == QLatin1String("twitch")) return NowPlayingSource::twitch;
  for (const char* browser : {"browser", "chrome", "firefox", "edge", "safari"})
    if (s == QLatin1String(browser)) return NowPlayingSource::browser;
  return NowPlayingSource::unknown;
}

struct Reply {
  QString signature;
  std::optional<NowPlayingTrack> track;
};

// A map reply read whole; an error leaves the service as it was.
std::expected<Reply, QString> readReply(const QVariant& value) {
  if (value.metaType().id() != QMetaType::QVariantMap) return std::unexpected(QStringLiteral("reply is no map"));
  const QVariantMap map = value.toMap();
  Reply reply;
  auto signature = mapText(map, QStringLiteral("signature"));
  if (!signature) return std::unexpected(signature.error());
  reply.signature = *signature;
  const QVariant empty = map.value(QStringLiteral("empty"));
  // An empty reply still carries its signature but no track, so _push clears the current track.
  if (empty.metaType().id() == QMetaType::Bool && empty.toBool()) return reply;

  auto title = mapText(map, QStringLiteral("title"));
  auto artist = mapText(map, QStringLiteral("artist"));
  auto album = mapText(map, QStringLiteral("album"));
  auto source = mapText(map, QStringLiteral("source"));
  // Every text key is checked before any is used, so a single field of another kind rejects the
  // whole reply.
  for (const auto* field : {&title, &artist, &album, &source})
    if (!*field) return std::unexpected(field->error());
  const QVariant playing = map.value(QStringLiteral("isPlaying"));
  if (!playing.isNull() && playing.metaType().id() != QMetaType::Bool)
    return std::unexpected(QStringLiteral("isPlaying is no bool"));

  NowPlayingTrack track;
  track.title = title->trimmed();
  track.artist = artist->trimmed();
  // A track with neither title nor artist counts as no track, even when album or source is set.
  if (track.title.isEmpty() && track.artist.isEmpty()) return reply;
  const QVariant artwork = map.value(QStringLiteral("artwork"));
  // Artwork of any other kind is ignored rather than refusing the reply.
  if (artwork.metaType().id() == QMetaType::QByteArray) track.artwork = artwork.toByteArray();
  track.album = album->trimmed();
  track.source = sourceFromString(*source);
  // An absent isPlaying is null and reads as false.
  track.isPlaying = playing.toBool();
  reply.track = std::move(track);
  return reply;
}

// Giving −1 for no artwork keeps "none" apart from empty artwork of size 0.
qsizetype artworkSize(const std::optional<QByteArray>& artwork) { return artwork ? artwork->size() : -1; }

}  // namespace

QString nowPlayingSourceName(NowPlayingSource source) {
  switch (source) {
    case NowPlayingSource::spotify: return QStringLiteral("spotify");
    case NowPlayingSource::youtube: return QStringLiteral("youtube");
    case NowPlayingSource::apple: return QStringLiteral("apple");
    case NowPlayingSource::twitch: return QStringLiteral("twitch");
    case NowPlayingSource::browser: return QStringLiteral("browser");
    case NowPlayingSource::unknown: break;
  }
  return QStringLiteral("unknown");
}

bool isSpecificSource(NowPlayingSource source) {
  return source != NowPlayingSource::browser && source != NowPlayingSource::unknown;
}

bool NowPlayingTrack::sameTrackAs(const std::optional<NowPlayingTrack>& other) const {
  return other && title == other->title && artist == other->artist && album == other->album &&
         source == other->source && isPlaying == other->isPlaying;
}

NowPlayingTrack NowPlayingTrack::withSource(NowPlayingSource other) const {
  NowPlayingTrack copy = *this;
  copy.source = other;
  return copy;
}

NowPlayingService& NowPlayingService::instance() {
  static NowPlayingService service(SystemEngineClock::instance());
  return service;
}

NowPlayingService::NowPlayingService(EngineClock& clock, QString channelName, QObject* parent)
    : QObject(parent), _clock(clock), _channelName(std::move(channelName)) {}

NowPlayingService::~NowPlayingService() = default;

void NowPlayingService::start() {
  // Repeated calls do nothing, so the timers are created only once.
  if (_started) return;
  _started = true;
  // Whatever "start" answers (a host without the channel fails), the polls follow.
  methodchannels::invoke(_channelName, QStringLiteral("start"), {}, this, [this](const ChannelReply&) {
    // Polls at 250, 900 and 2200 ms pick up a track soon after start, before the kPollPeriodMs
    // period takes over.
    for (int delay : {250, 900, 2200}) _timers.push_back(_clock.startTimer(delay, false, [this] { _poll(); }));
    _timers.push_back(_clock.startTimer(kPollPeriodMs, true, [this] { _poll(); }));
  });
}

void NowPlayingService::_poll() {
  methodchannels::invoke(_channelName, QStringLiteral("getCurrent"), QVariantMap{{QStringLiteral("since"), _signature}},
                         this, [this](const ChannelReply& reply) {
                           // A failed call is dropped; the next poll asks again with the same
                           // signature.
                           if (reply) _onReply(*reply);
                         });
}

void NowPlayingService::_onReply(const QVariant& value) {
  // A null reply leaves both the signature and the track unchanged.
  if (value.isNull()) return;
  std::expected<Reply, QString> reply = readReply(value);
  // Kept only once the reply was read: a failed read is asked for again next time.
  if (!reply) return;
  _signature = reply->signature;
  _push(std::move(reply->track));
}

void NowPlayingService::_push(std::optional<NowPlayingTrack> track) {
  // No track while none is shown changes nothing and emits nothing.
  if (!track && !_current) return;
  if (track) {
    const QString key = track->title + QLatin1Char('|') + track->artist;
    // A new title and artist pair forgets the learned source; a track first seen from spotify and
    // later reported as browser stays spotify until the title or artist changes.
    if (key != _stickyKey) {
      _stickyKey = key;
      _stickySource = NowPlayingSource::unknown;
    }
    if (_stickySource == NowPlayingSource::unknown) {
      // Only a specific source is learned; browser or unknown leaves it to be learned from a later
      // reply.
      if (isSpecificSource(track->source)) _stickySource = track->source;
    } else if (track->source != _stickySource) {
      track = track->withSource(_stickySource);
    }
    // Artwork is compared by size only, so new artwork of the same size emits nothing, while going
    // from no artwork to empty artwork does emit.
    if (track->sameTrackAs(_current) && artworkSize(track->artwork) == artworkSize(_current->artwork)) return;
  }
  _current = std::move(track);
  Q_EMIT changed(_current);
}
