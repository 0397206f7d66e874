/*
 * Builds the now-playing panel's look from a theme. It sets fixed service and logo colours and a
 * generic-source colour chosen per mode. Text inks are white at set opacities on dark themes and
 * the theme's own inks otherwise. The surface is opaque with a 2-pixel outline and a hard ink
 * shadow in quorbi, and translucent with the theme's small soft shadows in the linen looks.
 */
#include "kit/theme/qb_now_playing_look.h"

#include "kit/theme/qb_theme.h"

QBNowPlayingLook qbNowPlayingLook(const QBTheme& t) {
  QBNowPlayingLook l;
  l.spotify = argb(0xFF1DB954);
  l.youtube = argb(0xFFFF3344);
  l.apple = argb(0xFFFA243C);
  l.twitch = argb(0xFF9146FF);
  // The switch covers each of the three modes, so `generic` is always set.
  switch (t.mode) {
    case QBThemeMode::quorbi: l.generic = argb(0xFFFFE9B0); break;
    case QBThemeMode::linenDark: l.generic = argb(0xFFF2B257); break;
    case QBThemeMode::linenLight: l.generic = argb(0xFFF4D26B); break;
  }
  // Unlike `generic`, the trace's tint for a generic source stays the same in every mode.
  l.genericTint = argb(0xFFF4D26B);
  l.firstTint = l.spotify;
  l.spotifyArcs = argb(0xFF191414);
  l.youtubeLogo = argb(0xFFFF0033);
  l.logoMark = Qt::white;

  if (t.isDark()) {
    const QColor white(255, 255, 255);
    l.title = white;
    l.secondary = qbWithOpacity(white, 0.78);
    l.eyebrow = qbWithOpacity(white, 0.70);
    l.album = qbWithOpacity(white, 0.55);
  } else {
    l.title = t.ink;
    l.secondary = l.eyebrow = t.inkSoft;
    l.album = t.inkFaint;
  }
  const QString quicksand = QStringLiteral("Quicksand");
  l.pillTitle = QBTextStyle::plain(quicksand, 13, 700, 1.2, l.title);
  // The separator keeps 70% of the secondary ink's alpha. For example, on a dark theme 0.78 gives
  // alpha 199, and 199 × 0.7 rounds to 139. On a light theme the opaque inkSoft gives 255 × 0.7 =
  // 178.5, which rounds to 179.
  l.pillSeparator = QBTextStyle::plain(quicksand, 12.5, 500, 1.2, qbScaleAlpha(l.secondary, 0.7));
  l.pillArtist = QBTextStyle::plain(quicksand, 12.5, 500, 1.2, l.secondary);
  l.eyebrowText = QBTextStyle::plain(QStringLiteral("Nunito"), 9.5, 600, 1.2, l.eyebrow).withSpacing(1.52);
  l.cardTitle = QBTextStyle::plain(quicksand, 16, 700, 1.2, l.title);
  l.cardArtist = QBTextStyle::plain(quicksand, 12.5, 500, 1.2, l.secondary);
  l.cardAlbum = QBTextStyle::plain(quicksand, 10.5, 500, 1.2, l.album);

  if (t.isQuorbi()) {
    l.solidShadow = true;
    l.shadowInk = t.ink;
    l.shadowOffset = QPointF(3, 3);
    l.fill = t.surface;
    l.outline = t.border;
    l.outlineWidth = 2;
  } else {
    l.softShadows = t.shadowSmall;
    l.fill = qbWithOpacity(t.surface, 0.84);
    l.outline = qbWithOpacity(t.border, 0.8);
    l.outlineWidth = 1;
  }
  l.discShadow = QBBoxShadow{QColor(0, 0, 0, 70), QPointF(0, 4), 10, 0};
  return l;
}

// Builds a whole theme for the mode, control and home looks included, only to read its roles.
QBNowPlayingLook qbNowPlayingLook(QBThemeMode mode) { return qbNowPlayingLook(QBTheme::fromMode(mode)); }
