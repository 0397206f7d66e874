#pragma once
// The three looks of the application: colour roles, text styles, shadows, the progress-bar
// style and the heat-map ramp, and how a widget finds the look it is drawn in.

#include <QColor>
#include <QFont>
#include <QList>
#include <QPalette>
#include <QPointF>
#include <QString>
#include <memory>
#include <optional>

class QWidget;

enum class QBThemeMode { linenLight, linenDark, quorbi };

QString qbThemeModeName(QBThemeMode mode);

struct QBBoxShadow {
  QColor color;
  QPointF offset;
  qreal blurRadius = 0;
  qreal spreadRadius = 0;
  bool operator==(const QBBoxShadow&) const = default;
};
using QBShadowList = QList<QBBoxShadow>;

// One text style; sizes and letter spacing in logical pixels, height a multiple of size.
struct QBTextStyle {
  QString family;
  qreal size = 14;
  int weight = 400;
  std::optional<qreal> letterSpacing;  // empty: the font's own spacing
  qreal height = 1.0;
  QColor color;
  bool tabularFigures = false;

  QBTextStyle withSize(qreal s) const { auto c = *this; c.size = s; return c; }
  QBTextStyle withWeight(int w) const { auto c = *this; c.weight = w; return c; }
  QBTextStyle withColor(QColor col) const { auto c = *this; c.color = col; return c; }
  QBTextStyle withHeight(qreal h) const { auto c = *this; c.height = h; return c; }
  QBTextStyle withSpacing(qreal s) const { auto c = *this; c.letterSpacing = s; return c; }
  bool operator==(const QBTextStyle&) const = default;
};

// The toolkit-wide text slots filled from the eight styles.
struct QBTextTheme {
  QBTextStyle displayLarge, displayMedium, displaySmall;
  QBTextStyle headlineLarge, headlineMedium, headlineSmall;
  QBTextStyle titleLarge, titleMedium, titleSmall;
  QBTextStyle bodyLarge, bodyMedium, bodySmall;
  QBTextStyle labelLarge, labelMedium, labelSmall;
};

struct QBTextStyles {
  QBTextStyle display, title, heading, eyebrow, body, bodyStrong, caption, clock;

  static QBTextStyles forInk(QColor c);
  QBTextTheme toTextTheme() const;
  bool operator==(const QBTextStyles&) const = default;
};

struct QBProgressStyle {
  QList<QColor> colors;
  QList<qreal> stops;
  QColor glowColor;
  qreal glowBlur = 0;
  qreal barHeight = 6;

  static QBProgressStyle linenLight();
  static QBProgressStyle linenDark();
  static QBProgressStyle quorbi();
  bool operator==(const QBProgressStyle&) const = default;
};

// ---- The home screen's styles, resolved from a look's roles.
struct QBTheme;
struct QBHomeStyle {
  QColor shade;         // over the whole background
  QColor pictureMat;    // under a chosen background picture
  QColor scrollHandle;  // the main panel's scroll bar
  // Main panel: header, progress block, footer, the guard's status line and its hint.
  QBTextStyle eyebrow, title, caption, footer, status;
  QColor statusDanger, statusWarning, statusSuccess, statusInfo;
  // The big timer: `clock` while running, in `clockStopped` while stopped.
  QBTextStyle clock;
  QColor clockStopped;
  // Compact panel: its fill and outline when the window's own outline is rounded, its texts.
  QColor compactFill, compactOutline;
  qreal compactOutlineWidth = 0;
  QBTextStyle compactMode, compactClock;
  // Modal dialogs: the barrier behind them, the panel's outline, the texts.
  QColor barrier;
  qreal dialogOutline = 1;
  QBTextStyle dialogTitle, dialogBody;

  static QBHomeStyle forTheme(const QBTheme& theme);
  bool operator==(const QBHomeStyle&) const = default;
};

struct QBTheme {
  QBThemeMode mode = QBThemeMode::linenLight;
  QColor accent, accentStrong, accentSoft, onAccent;
  QColor background, surface, surfaceAlt, surfaceSunken;
  QColor border, borderStrong;
  QColor ink, inkSoft, inkFaint;
  QColor success, warning, danger;
  QBTextStyles textStyles;
  QBShadowList shadowSmall, shadowMedium, shadowLarge;
  QBProgressStyle progressStyle;
  QList<QColor> heatRamp;
  QBHomeStyle home;

  bool isQuorbi() const { return mode == QBThemeMode::quorbi; }
  bool isDark() const { return mode == QBThemeMode::linenDark; }
  // Outline width of small controls: 2 in the quorbi look, 1 in the linen looks.
  qreal outline() const { return isQuorbi() ? 2.0 : 1.0; }

  static QBTheme linenLight();
  static QBTheme linenDark();
  static QBTheme quorbi();
  static QBTheme fromMode(QBThemeMode mode);
  static QBTheme fromIndex(int index);

  // The look attached to the nearest themed ancestor (or the widget itself); linenLight when
  // the widget sits outside any themed tree.
  static const QBTheme& of(const QWidget* widget);
  // Attaches `theme` to `root` (palette, font and the record `of` finds).
  static void attach(QWidget* root, const QBTheme& theme);

  struct ThemeData;
  static ThemeData buildThemeData(QBThemeMode mode);

  // Interpolation while animating between looks; `other` null means "not a QBTheme".
  QBTheme lerp(const QBTheme* other, double t) const;

  bool operator==(const QBTheme&) const = default;
};

// The complete toolkit theme of a look: brightness, colour scheme, text theme and the
// component defaults, with the look's QBTheme as its only extension.
struct QBTheme::ThemeData {
  bool dark = false;
  struct ColorScheme {
    QColor primary, onPrimary, secondary, onSecondary, error, onError;
    QColor surface, onSurface, background, onBackground;
  } colorScheme;
  QColor scaffoldBackground;
  QString fontFamily;
  QBTextTheme textTheme;
  qreal iconSize = 16;
  QColor iconColor;
  QColor dividerColor;
  qreal dividerThickness = 1, dividerSpace = 1;
  QColor cardColor;
  qreal cardRadius = 28, cardElevation = 0;
  bool inkSplash = false;
  QList<QBTheme> extensions;

  const QBTheme& theme() const { return extensions.front(); }
  // A widget palette matching the scheme, for the stock widgets inside the kit's controls.
  QPalette palette() const;
  // Attaches the whole theme to `root`.
  void applyTo(QWidget* root) const;
};

// `c` with its alpha replaced by round(255 * opacity).
QColor qbWithOpacity(QColor c, qreal opacity);
// `c` with its alpha multiplied by `factor` (clamped to 0..1), rounded.
QColor qbScaleAlpha(QColor c, qreal factor);
// Channel-wise linear blend.
QColor qbLerpColor(QColor a, QColor b, qreal t);
// The alpha of an opacity: round(255 * opacity) clamped.
int qbAlpha(qreal opacity);
