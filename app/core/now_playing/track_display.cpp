/*
 * Turns a reported track into what the now-playing panel shows. The source is guessed from the
 * track's texts when the host gave only a generic one. Title, artist and album are each flattened
 * to one line, with fallbacks for an empty title or artist. The tooltip names the reported source
 * and, when the guess differs, the refined one; sourceTooltipText calls refineSource for that
 * comparison.
 */
#include "core/now_playing/track_display.h"

NowPlayingSource refineSource(const NowPlayingTrack& track) {
  // A specific source from the host always wins over the texts; only browser and unknown are
  // refined.
  if (isSpecificSource(track.source)) return track.source;
  // The three texts are joined with blanks and lower-cased, so a match can span fields: title
  // "Apple" and artist "Music" give "apple music". The checks run in order, so a text naming both
  // YouTube and Spotify counts as youtube.
  const QString text = (track.title + QLatin1Char(' ') + track.artist + QLatin1Char(' ') + track.album).toLower();
  if (text.contains(QLatin1String("youtube"))) return NowPlayingSource::youtube;
  if (text.contains(QLatin1String("spotify"))) return NowPlayingSource::spotify;
  if (text.contains(QLatin1String("apple music"))) return NowPlayingSource::apple;
  if (text.contains(QLatin1String("twitch"))) return NowPlayingSource::twitch;
  return track.source;
}

QString oneLine(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    switch (text[i].unicode()) {
      case '\r':
        // A CR followed by LF consumes both units and yields a single blank; a lone CR falls
        // through and becomes a blank like any other break.
        if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) ++i;
        [[fallthrough]];
      case '\n':
      case '\v':
      case '\f':
      case 0x85:    // next line
      case 0x2028:  // line separator
      case 0x2029:  // paragraph separator
        out += QLatin1Char(' ');
        break;
      default:
        out += text[i];
    }
  }
  return out;
}

QString shownTitle(const NowPlayingTrack& track) {
  return track.title.isEmpty() ? QStringLiteral("Untitled") : oneLine(track.title);
}
QString shownArtist(const NowPlayingTrack& track) {
  return track.artist.isEmpty() ? QStringLiteral("\u2014") : oneLine(track.artist);
}
QString shownAlbum(const NowPlayingTrack& track) { return oneLine(track.album); }

QString sourceTooltipText(const NowPlayingTrack& track) {
  const NowPlayingSource refined = refineSource(track);
  QString text = QStringLiteral("detected: ") + nowPlayingSourceName(track.source);
  if (refined != track.source) text += QStringLiteral(" \u2192 refined: ") + nowPlayingSourceName(refined);
  return text;
}
