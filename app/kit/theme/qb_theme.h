#pragma once
// The three looks of the application: colour roles, text styles, shadows, the progress-bar
// style and the heat-map ramp, and how a widget finds the look it is drawn in.

#include <QColor>
#include <QEvent>
#include <QFont>
#include <QList>
#include <QPalette>
#include <QPointF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "kit/theme/qb_control_looks.h"
#include "kit/theme/qb_style_types.h"

class QWidget;

enum class QBThemeMode { linenLight, linenDark, quorbi };

QString qbThemeModeName(QBThemeMode mode);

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
  qreal outlineWidth = 0;  // the track's outline, in the look's border colour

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
  // The painted scene at night, the picture shown when none is chosen (empty: the scene).
  bool nightScene = false;
  QString defaultPicture;
  bool dockedClockOnSurface = false;   // the docked clock's ink turns to the surface
  bool compactStartSecondary = false;  // the compact panel's Start in the secondary kind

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

  // Looks of the kit's controls (filled by qbFillControlLooks).
  QBButtonLooks buttons;     // the home screen's and the kit's
  QBButtonLooks swmButtons;  // the study-with-me screens'
  QBSwitchLooks switches;
  QBSmallButtonLook smallButton;
  QBWindowButtonLook windowButton;
  QBFrostLook frost;
  QBFrostedPanelLook frostedPanel;
  QBCardLooks cards;
  QBModalLook modal;
  QBOverlayLook overlay;
  QBGroupSyncLook groupSync;
  QBToastLook toast;
  QBScrollBarLook scrollBar;
  QBControlColors controls;
  QBActivityLook activity;
  QBFriendsPanelLook friendsPanel;
  QBSettingRowLook settingRows;
  QBStatCardLook statCards;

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
  // After another look was attached to `root`: every widget under it gets an event of
  // changeEventType() and a repaint, each after everything inside it, `root` last. A widget
  // that keeps something of the look beyond its painting (a palette, a style sheet, a picture
  // of what lies behind it) takes the new look's then.
  static void announceChange(QWidget* root);
  static QEvent::Type changeEventType();

  struct ThemeData;
  static ThemeData buildThemeData(QBThemeMode mode);

  // Interpolation while animating between looks; `other` null means "not a QBTheme".
  QBTheme lerp(const QBTheme* other, double t) const;

  bool operator==(const QBTheme&) const = default;
};

// The whole theme of a look: brightness, page background and font, with the look's QBTheme as
// its only extension.
struct QBTheme::ThemeData {
  bool dark = false;
  QColor scaffoldBackground;
  QString fontFamily;
  QList<QBTheme> extensions;

  const QBTheme& theme() const { return extensions.front(); }
  // A widget palette matching the scheme, for the stock widgets inside the kit's controls.
  QPalette palette() const;
  // Attaches the whole theme to `root`.
  void applyTo(QWidget* root) const;
};

// A screen's own look record: one instance per look, each made once by `Look::forMode`.
template <class Look>
const Look& qbLookOf(const QBTheme& theme) {
  static const Look looks[] = {Look::forMode(QBThemeMode::linenLight), Look::forMode(QBThemeMode::linenDark),
                               Look::forMode(QBThemeMode::quorbi)};
  return looks[static_cast<int>(theme.mode)];
}

// A text style or a colour of a role, taken from whichever look a widget is drawn in when it
// draws, so that a change of look shows.
using QBStyleOf = std::function<QBTextStyle(const QBTheme&)>;
using QBColorOf = std::function<QColor(const QBTheme&)>;

// `c` with its alpha replaced by round(255 * opacity).
QColor qbWithOpacity(QColor c, qreal opacity);
// `c` with its alpha multiplied by `factor` (clamped to 0..1), rounded.
QColor qbScaleAlpha(QColor c, qreal factor);
// Channel-wise linear blend.
QColor qbLerpColor(QColor a, QColor b, qreal t);
// The alpha of an opacity: round(255 * opacity) clamped.
int qbAlpha(qreal opacity);
