/*
 * Paints the still forms of the now-playing panel, a round-ended pill and a card with cover, from
 * a track, a tint and a look. It also gives the card's and pill's boxes for the trace, source icon
 * and dot in their own coordinates. Each form draws its surface first (shadow, fill, outline) and
 * then its content on top. Painter state changes are wrapped in save and restore. Source colours
 * come from the look for a theme mode, but brandTint always uses the linen-light look.
 */
#include "screens/now_playing/now_playing_painting.h"

#include <QPainter>
#include <QPainterPath>

#include "core/now_playing/track_display.h"
#include "kit/qb_paint.h"
#include "kit/qb_text.h"
#include "kit/theme/qb_now_playing_look.h"
#include "kit/theme/qb_theme.h"
#include "screens/now_playing/ekg_trace.h"

namespace {

QColor colorOf(NowPlayingSource source, const QBNowPlayingLook& look) {
  switch (source) {
    case NowPlayingSource::spotify: return look.spotify;
    case NowPlayingSource::youtube: return look.youtube;
    case NowPlayingSource::apple: return look.apple;
    case NowPlayingSource::twitch: return look.twitch;
    case NowPlayingSource::browser:
    // Browser and unknown sources take the look's generic colour.
    case NowPlayingSource::unknown: break;
  }
  return look.generic;
}

// The panel's surface in the look: soft and translucent in the linen looks, outlined with a
// solid offset shadow in the quorbi look.
void paintSurface(QPainter& p, const QRectF& box, qreal radius, const QBNowPlayingLook& look) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // The solid shadow is an offset copy of the box in shadow ink, painted under the fill.
  if (look.solidShadow) {
    p.setBrush(look.shadowInk);
    p.drawPath(qbRoundedRect(box.translated(look.shadowOffset), radius));
  } else {
    qbPaintShadows(p, box, radius, look.softShadows);
  }
  p.setBrush(look.fill);
  p.drawPath(qbRoundedRect(box, radius));
  // The outline is stroked after the fill so it sits on top.
  qbStrokeRoundedBox(p, box, radius, look.outlineWidth, look.outline);
  p.restore();
}

// Card coordinates (330 × 110 at full size).
constexpr qreal kCardColumn = 14 + nowplaying::kDisc + 14;

}  // namespace

QColor sourceColor(NowPlayingSource source, QBThemeMode mode) { return colorOf(source, qbNowPlayingLook(mode)); }

QColor brandTint(NowPlayingSource source) {
  const QBNowPlayingLook look = qbNowPlayingLook(QBThemeMode::linenLight);
  // Theme mode does not enter here. Sources that are not specific get `genericTint`, not
  // `generic`.
  return isSpecificSource(source) ? colorOf(source, look) : look.genericTint;
}

namespace nowplaying {

// The text column starts at x = 14 + kDisc + 14, right of the disc.
QRectF cardTraceBox() { return QRectF(kCardColumn, 80, kCardTrace.width(), kCardTrace.height()); }
QRectF cardIconBox() { return QRectF(kCardColumn, 62.5, 11, 11); }
QRectF cardDotBox() { return QRectF(kCardColumn, 21.5, 5, 5); }
QRectF pillTraceBox(qreal height) {
  // Past a 14 margin, the 11-wide icon and an 8 gap, and centred vertically.
  return QRectF(14 + 11 + 8, (height - kPillTrace.height()) / 2, kPillTrace.width(), kPillTrace.height());
}

void paintSourceIcon(QPainter& p, const QRectF& box, NowPlayingSource source, const QColor& secondary,
                     const QBNowPlayingLook& look) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // Only the box's width is used; each shape is drawn in an s × s square from the top-left.
  const qreal s = box.width();
  p.translate(box.topLeft());
  switch (source) {
    case NowPlayingSource::spotify: {
      p.setBrush(look.spotify);
      p.drawEllipse(QRectF(0, 0, s, s));
      p.setPen(QPen(look.spotifyArcs, s * 0.1, Qt::SolidLine, Qt::RoundCap));
      p.setBrush(Qt::NoBrush);
      // Three arcs, each 0.12 s narrower and 0.17 s lower. At s = 11 the first is 6.82 wide at y
      // 3.3, the last 4.18 wide at y 7.04.
      for (int i = 0; i < 3; ++i) {
        const qreal w = s * (0.62 - 0.12 * i), y = s * (0.30 + 0.17 * i);
        QPainterPath arc;
        arc.moveTo((s - w) / 2, y + s * 0.06);
        arc.quadTo(s / 2, y - s * 0.07, (s + w) / 2, y + s * 0.06);
        p.drawPath(arc);
      }
      break;
    }
    case NowPlayingSource::youtube: {
      p.setBrush(look.youtubeLogo);
      p.drawRoundedRect(QRectF(0, s * 0.15, s, s * 0.7), s * 0.2, s * 0.2);
      p.setBrush(look.logoMark);
      p.drawPolygon(QPolygonF({QPointF(s * 0.40, s * 0.33), QPointF(s * 0.40, s * 0.67), QPointF(s * 0.70, s * 0.5)}));
      break;
    }
    case NowPlayingSource::apple: {
      p.setBrush(look.apple);
      p.drawRoundedRect(QRectF(0, 0, s, s), s * 0.24, s * 0.24);
      p.setBrush(look.logoMark);
      p.drawEllipse(QRectF(s * 0.26, s * 0.60, s * 0.24, s * 0.19));
      p.drawRect(QRectF(s * 0.44, s * 0.22, s * 0.07, s * 0.48));
      p.drawPolygon(QPolygonF({QPointF(s * 0.44, s * 0.22), QPointF(s * 0.74, s * 0.16), QPointF(s * 0.74, s * 0.30),
                               QPointF(s * 0.51, s * 0.35)}));
      break;
    }
    case NowPlayingSource::twitch: {
      p.setBrush(look.twitch);
      p.drawPolygon(QPolygonF({QPointF(s * 0.12, 0), QPointF(s, 0), QPointF(s, s * 0.62), QPointF(s * 0.72, s * 0.88),
                               QPointF(s * 0.5, s * 0.88), QPointF(s * 0.3, s), QPointF(s * 0.3, s * 0.88),
                               QPointF(s * 0.05, s * 0.88), QPointF(s * 0.05, s * 0.2)}));
      p.setBrush(look.logoMark);
      p.drawRect(QRectF(s * 0.45, s * 0.22, s * 0.1, s * 0.3));
      p.drawRect(QRectF(s * 0.7, s * 0.22, s * 0.1, s * 0.3));
      break;
    }
    case NowPlayingSource::browser:
    case NowPlayingSource::unknown:
      // qbPaintIcon takes the box in the caller's coordinates, so the translation is undone first.
      p.translate(-box.topLeft());
      qbPaintIcon(p, box, QString::fromLatin1(source == NowPlayingSource::browser ? "public" : "queue_music"), s,
                  secondary);
      break;
  }
  p.restore();
}

void paintDot(QPainter& p, const QColor& tint, const QBNowPlayingLook& look) {
  const QRectF dot = cardDotBox();
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // The glow fades out 5 pixels from the dot's centre, twice the 5-pixel dot's radius.
  QRadialGradient glow(dot.center(), 5);
  glow.setColorAt(0, qbWithOpacity(tint, look.dotGlowOpacity));
  glow.setColorAt(1, qbWithOpacity(tint, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(glow);
  p.drawEllipse(dot.center(), 5, 5);
  p.setBrush(tint);
  p.drawEllipse(dot);
  p.restore();
}

void paintPillStill(QPainter& p, const QSizeF& size, const NowPlayingTrack& track, const QColor& tint,
                    const QBNowPlayingLook& look) {
  // A radius of half the height gives fully round ends.
  paintSurface(p, QRectF(QPointF(0, 0), size), size.height() / 2, look);
  paintSourceIcon(p, QRectF(14, (size.height() - 11) / 2, 11, 11), refineSource(track), look.secondary, look);
  // Sweep value 0 and `moving` false: only the faint whole trace.
  paintEkgTrace(p, pillTraceBox(size.height()), 0, tint, look, false, true);

  // The text runs from 10 past the trace to 16 before the right edge.
  const qreal x0 = pillTraceBox(size.height()).right() + 10, right = size.width() - 16;
  const QRectF line(x0, 0, std::max(0.0, right - x0), size.height());
  const QString title = shownTitle(track);
  const QString sep = QStringLiteral("  \u00b7  ");
  const QString shown = QBText::elided(look.pillTitle, title, line.width(), p.device());
  QBText::draw(p, line, look.pillTitle, shown);
  qreal x = x0 + QBText::width(look.pillTitle, shown, p.device());
  // The separator and artist follow only when the title fits whole, and the separator only when it
  // ends before the right edge.
  if (shown != title) return;
  const qreal sepWidth = QBText::width(look.pillSeparator, sep, p.device());
  if (x + sepWidth >= right) return;
  QBText::draw(p, QRectF(x, 0, sepWidth, size.height()), look.pillSeparator, sep);
  x += sepWidth;
  QBText::draw(p, QRectF(x, 0, right - x, size.height()), look.pillArtist, shownArtist(track));
}

void paintCardStill(QPainter& p, const QSizeF& size, const NowPlayingTrack& track, const QColor& tint,
                    const QImage& cover, const QBNowPlayingLook& look) {
  paintSurface(p, QRectF(QPointF(0, 0), size), look.cardRadius, look);

  // The cover: the picture, or a square of the source's colour when there are no cover bytes.
  const QRectF disc(14, 14, kDisc, kDisc);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  qbPaintShadow(p, disc, look.discRadius, look.discShadow);
  const QPainterPath discPath = qbRoundedRect(disc, look.discRadius);
  // With no artwork the disc is a square of the source's colour; with artwork not yet decoded
  // (`cover` null) only its shadow is drawn.
  if (!track.artwork) {
    p.fillPath(discPath, colorOf(refineSource(track), look));
  } else if (!cover.isNull()) {
    p.setClipPath(discPath);
    p.drawImage(disc, cover);
  }
  p.restore();

  const qreal x0 = kCardColumn, width = std::max(0.0, size.width() - x0 - 16);
  // Indented 11 to leave room for the dot. The eyebrow's box (y 17, height 14) and the dot (y
  // 21.5, size 5) share the centre line y 24.
  QBText::draw(p, QRectF(x0 + 11, 17, width - 11, 14), look.eyebrowText, QStringLiteral("NOW PLAYING"));
  QBText::draw(p, QRectF(x0, 34, width, 22), look.cardTitle, shownTitle(track));
  paintSourceIcon(p, cardIconBox(), refineSource(track), look.secondary, look);
  // Indented 17 to clear the 11-wide icon. Icon (62.5..73.5) and artist box (60..76) share the
  // centre line y 68.
  QBText::draw(p, QRectF(x0 + 17, 60, width - 17, 16), look.cardArtist, shownArtist(track));
  paintEkgTrace(p, cardTraceBox(), 0, tint, look, false, true);
  // On the trace's row at y 80, 8 past the trace's right end.
  const QRectF albumBox(x0 + kCardTrace.width() + 8, 80, std::max(0.0, width - kCardTrace.width() - 8), 22);
  QFont italic = QBText::font(look.cardAlbum, p.device());
  italic.setItalic(true);
  p.save();
  p.setFont(italic);
  p.setPen(look.cardAlbum.color);
  p.drawText(albumBox, Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetricsF(italic).elidedText(shownAlbum(track), Qt::ElideRight, albumBox.width()));
  p.restore();
}

}  // namespace nowplaying
