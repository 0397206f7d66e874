#pragma once
// What the now-playing panel shows of a track, without widgets: the source it most likely plays
// in, its texts on one line, and the source icon's tooltip.

#include <QString>

#include "core/now_playing/now_playing.h"

// A browser or unknown track whose title, artist or album names a service plays there.
NowPlayingSource refineSource(const NowPlayingTrack& track);

// The text on one line: each line break (CR LF counting as one) shows as a blank.
QString oneLine(const QString& text);
// The title, or "Untitled"; the artist, or "\u2014"; the album; each on one line.
QString shownTitle(const NowPlayingTrack& track);
QString shownArtist(const NowPlayingTrack& track);
QString shownAlbum(const NowPlayingTrack& track);

// "detected: " + the reported source, and " \u2192 refined: " + the refined one when they differ.
QString sourceTooltipText(const NowPlayingTrack& track);
