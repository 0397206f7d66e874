/*
 * Builds a home-screen look by copying a kit theme's colour roles and naming it after the theme's
 * mode, and maps a look name back to its kit theme. forName chains the two. homeFont makes fonts
 * in whole pixels with hinting turned off.
 */
#include "home_controls.h"


HomeLook HomeLook::fromTheme(const QBTheme& t) {
  HomeLook l;
  l.name = qbThemeModeName(t.mode);
  l.accent = t.accent;
  l.background = t.background;
  l.surface = t.surface;
  l.border = t.border;
  l.ink = t.ink;
  l.inkSoft = t.inkSoft;
  l.inkFaint = t.inkFaint;
  l.success = t.success;
  l.warning = t.warning;
  l.danger = t.danger;
  return l;
}

QBTheme HomeLook::themeFor(const QString& name) {
  if (name == QLatin1String("linenDark")) return QBTheme::linenDark();
  if (name == QLatin1String("quorbi")) return QBTheme::quorbi();
  // Any name other than the two checked falls back to the light linen theme.
  return QBTheme::linenLight();
}

HomeLook HomeLook::forName(const QString& name) { return fromTheme(themeFor(name)); }

QFont homeFont(const QString& family, qreal pixelSize, int weight, qreal letterSpacing) {
  QFont f(family);
  // Rounds to whole pixels and keeps at least 1, so 0.4 becomes 1 and 11.6 becomes 12.
  f.setPixelSize(qMax(1, qRound(pixelSize)));
  f.setWeight(QFont::Weight(weight));
  if (letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}
