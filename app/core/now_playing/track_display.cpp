#include "core/now_playing/track_display.h"

NowPlayingSource refineSource(const NowPlayingTrack& track) {
  if (isSpecificSource(track.source)) return track.source;
  const QString text = (track.title + QLatin1Char(' ') + track.artist + QLatin1Char(' ') + track.album).toLower();
  if (text.contains(QLatin1String("youtube"))) return NowPlayingSource::youtube;
  if (text.contains(QLatin1String("spotify"))) return NowPlayingSource::spotify;
  if (text.contains(QLatin1String("apple music"))) return NowPlayingSource::apple;
  if (text.contains(QLatin1String("twitch"))) return NowPlayingSource::twitch;
  return track.source;
}

QString shownTitle(const NowPlayingTrack& track) {
  return track.title.isEmpty() ? QStringLiteral("Untitled") : track.title;
}
QString shownArtist(const NowPlayingTrack& track) {
  return track.artist.isEmpty() ? QStringLiteral("\u2014") : track.artist;
}
QString shownAlbum(const NowPlayingTrack& track) { return track.album; }

QString sourceTooltipText(const NowPlayingTrack& track) {
  const NowPlayingSource refined = refineSource(track);
  QString text = QStringLiteral("detected: ") + nowPlayingSourceName(track.source);
  if (refined != track.source) text += QStringLiteral(" \u2192 refined: ") + nowPlayingSourceName(refined);
  return text;
}
