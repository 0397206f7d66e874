#pragma once
// The look values of the now-playing panel: the services' colours and logo inks, the texts of
// the pill and the card, the panel's surface, the cover's shadow and the trace's strokes.

#include <QColor>

#include "kit/theme/qb_style_types.h"

struct QBTheme;
enum class QBThemeMode;

struct QBNowPlayingLook {
  // The four services, and a generic source (browser, unknown) in this look.
  QColor spotify, youtube, apple, twitch, generic;
  QColor genericTint;  // the trace's tint for a generic source, whatever the look
  QColor firstTint;    // the tint before any track
  // The logos' own inks where they differ from the service colour.
  QColor spotifyArcs, youtubeLogo, logoMark;

  QColor title, secondary, eyebrow, album;
  QBTextStyle pillTitle, pillSeparator, pillArtist;
  QBTextStyle eyebrowText, cardTitle, cardArtist, cardAlbum;  // the album is drawn in italics

  // The surface: a solid offset shadow and a thick outline (quorbi), or soft shadows and a
  // translucent fill.
  bool solidShadow = false;
  QColor shadowInk;
  QPointF shadowOffset;
  QBShadowList softShadows;
  QColor fill, outline;
  qreal outlineWidth = 1;
  qreal cardRadius = 20, discRadius = 14;
  QBBoxShadow discShadow;

  // The trace: the whole line faint, the moving part with a glow under it.
  qreal faintOpacity = 0.18, glowOpacity = 0.30;
  qreal lineWidth = 1.4, glowWidth = 4.5;
  qreal dotGlowOpacity = 0.55;
};

QBNowPlayingLook qbNowPlayingLook(const QBTheme& theme);
// The look of a theme mode without a widget.
QBNowPlayingLook qbNowPlayingLook(QBThemeMode mode);
