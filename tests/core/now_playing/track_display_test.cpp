// What the panel shows of a track's texts: one line each, the blanks where the lines broke.

#include <gtest/gtest.h>

#include "core/now_playing/track_display.h"

namespace {

TEST(TrackDisplay, ALineBreakShowsAsABlank) {
  struct Case {
    QString text, shown;
  };
  const Case cases[] = {
      {"First line\nSecond", "First line Second"},
      {"First\r\nSecond", "First Second"},  // one break, one blank
      {"a\rb\u2028c\u2029d\u0085e\vf\fg", "a b c d e f g"},
      {"\n\nTwo", "  Two"},
      {"Quiet Orbit", "Quiet Orbit"},
  };
  for (const Case& c : cases) EXPECT_EQ(oneLine(c.text), c.shown) << c.text.toStdString();

  NowPlayingTrack track;
  track.title = "First line\nSecond";
  track.artist = "Lena\nMoss";
  track.album = "Night\r\nStudy";
  EXPECT_EQ(shownTitle(track), "First line Second");
  EXPECT_EQ(shownArtist(track), "Lena Moss");
  EXPECT_EQ(shownAlbum(track), "Night Study");
  EXPECT_EQ(shownTitle(NowPlayingTrack{}), "Untitled");
  EXPECT_EQ(shownArtist(NowPlayingTrack{}), "\u2014");
}

}  // namespace
