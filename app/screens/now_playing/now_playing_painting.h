#pragma once
// How the now-playing panel paints: where its parts sit in the pill and the card, the source
// logos, the surface, the pulse dot and the still layers of both forms.

#include <QColor>
#include <QImage>
#include <QRectF>

#include "core/now_playing/now_playing.h"

class QPainter;
struct QBNowPlayingLook;
enum class QBThemeMode;

// The colour of a source (the cover placeholder); browser and unknown take the look's.
QColor sourceColor(NowPlayingSource source, QBThemeMode look);
// The trace's tint when there is no cover average.
QColor brandTint(NowPlayingSource source);

namespace nowplaying {

constexpr QSizeF kPillTrace{44, 16};
constexpr QSizeF kCardTrace{86, 22};
constexpr qreal kDisc = 82;
constexpr QSizeF kCard{330, 110};  // the card at its full size

// In layer coordinates: the pill of the given height, the card from its top-left corner.
QRectF pillTraceBox(qreal height);
QRectF cardTraceBox();
QRectF cardIconBox();
QRectF cardDotBox();

void paintSourceIcon(QPainter& p, const QRectF& box, NowPlayingSource source, const QColor& secondary,
                     const QBNowPlayingLook& look);
// The pulse dot with its glow, at full strength.
void paintDot(QPainter& p, const QColor& tint, const QBNowPlayingLook& look);

// What does not move: the surface, texts, icon, cover and faint trace of a form of `size`.
void paintPillStill(QPainter& p, const QSizeF& size, const NowPlayingTrack& track, const QColor& tint,
                    const QBNowPlayingLook& look);
void paintCardStill(QPainter& p, const QSizeF& size, const NowPlayingTrack& track, const QColor& tint,
                    const QImage& cover, const QBNowPlayingLook& look);

}  // namespace nowplaying
