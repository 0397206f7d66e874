#pragma once
// Pure layout and text rules of the home screen: sizes that follow the window, labels that
// follow the timer, and the widget window's arguments and bounds.

#include <QByteArray>
#include <QPoint>
#include <QPointF>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/config/data_file.h"
#include "core/engine/timer_mode.h"
#include "kit/theme/qb_theme.h"
#include "native/native_platform.h"

struct FocusConfig;

namespace home {

inline constexpr int kMainPanelHeight = 580;
inline constexpr int kWidgetWidth = 230;
inline constexpr int kWidgetHeight = 176;
inline constexpr int kFullWidth = 1100;
inline constexpr int kFullHeight = 720;
inline constexpr int kToastMs = 1600;
inline constexpr int kEarlyExitMs = 1500;
inline constexpr int kMinOverlap = 80;

struct PanelPadding {
  int left = 16, right = 80, top = 34, bottom = 34;
  bool operator==(const PanelPadding&) const = default;
};

// Padding of the main-panel frame for a safe area `width` wide.
PanelPadding mainPanelPadding(double width);
// Width of the main panel: what the padding leaves, never below 280 or above 760.
double mainPanelWidth(double width);
// Top of the main panel (and of the friends panel beside it) in a safe area `height` high.
double mainPanelTop(double height);

// The narrowest main panel whose content shows whole: the button row with `iconButtons` icon
// buttons (and the progress block) inside the panel's inner padding.
double mainPanelMinWidth(int iconButtons);

// The friends panel at the window's right edge, 16 from it, beside the main panel.
inline constexpr int kFriendsPanelWidth = 256;
inline constexpr int kFriendsStripWidth = 64;
inline constexpr int kFriendsMargin = 16;
// How it fits in a window `width` wide: expanded where both panels fit whole, as its avatar
// strip where only that fits, else not at all.
enum class FriendsFit { expanded, strip, none };
FriendsFit friendsPanelFit(double width, int iconButtons);
// The room it keeps at the right edge, with a gap as wide as its margin before it.
double friendsPanelRoom(FriendsFit fit);

// Where the parts of the main panel sit, in window coordinates.
struct MainPanelRects {
  QRectF panel, header, icon, titles, guardPill, studyPill, breakPill, slot, progress, footer, status;
  // The primary button, then the icon buttons in their order.
  QList<QRectF> buttons;
};
// `iconButtons`: how many icon buttons follow the primary button. `reservedRight`: the room a
// panel at the right edge takes (the friends panel while it shows); the main panel keeps out
// of it where its centred place would reach into it. The panel is never narrower than its
// content while the window has room for that.
MainPanelRects mainPanelRects(QSizeF window, int iconButtons, double reservedRight = 0);
// The three window controls at the top right: minimise, maximise, close.
QList<QRectF> windowControlRects(double windowWidth);

struct CompactRects {
  QRectF panel, mode, time, progress, toggle, second;
};
CompactRects compactRects(QSizeF window);

// Scale of the now-playing card for a window `width` wide (0.76 .. 1.2).
double nowPlayingScale(double width);
// Scale of the docked timer for a window `width` wide (0.5 .. 0.8).
double dockScale(double width);
// Eased docking factor of the dock animation's value.
double dockFactor(double t);

// Where the big timer draws: its slot at factor 0, near the top centre at factor 1.
struct TimerPlacement {
  double scale = 1;
  QPointF offset;
};
TimerPlacement floatingTimerPlacement(double windowWidth, const QRectF& slot, double dockT);

// The look a configuration asks for: quorbi, linenDark or linenLight.
QBThemeMode resolveLook(const FocusConfig& config);

// An asset or picture file as the platform resolves it; empty when there is none.
QString existingFile(const QString& path);

// "42% of study block".
QString progressLabel(double progress, TimerMode mode);
// "block 3" for the app's study blocks so far plus one.
QString blockLabel(int appStudyBlocks);

enum class StatusTone { danger, warning, success, info };
// The colour rule of the guard's status line.
StatusTone statusTone(const QString& status);
// Whether the status line shows the guard's own text (else the guard hint).
bool statusLineShowsGuard(const FocusConfig& config, bool running, TimerMode mode);
// The hint under the footer when the guard's text is not shown.
QString guardHintText(const FocusConfig& config);

QString primaryButtonLabel(TimerMode mode, bool running, bool followingHost);
// The primary kind (accent colour) only when stopped and not following a host.
bool primaryButtonIsAccent(bool running, bool followingHost);
QString footerText(bool running);
QString endSessionTooltip(int guests);

// The compact panel's labels.
QString compactModeLabel(TimerMode mode);
QString compactToggleLabel(bool running);
QString compactSecondLabel(bool isWidget);

// The widget window's command line, without the program.
QStringList widgetArguments(TimerMode mode, qint64 remaining, bool running, qint64 mainPid, bool hidden);

QString widgetExitToast(int exitCode);
QString widgetStartFailedToast(const QString& error);

// An integer unchanged, another number truncated, anything else its text form parsed.
std::optional<qint64> intJson(const Json* value);
// The widget-bounds file's bytes: {"left":..,"top":..,"width":..,"height":..}.
QByteArray widgetBoundsBytes(const WindowBounds& bounds);
// The saved position from the file's bytes, or none when unusable.
std::optional<QPoint> widgetBoundsPosition(const QByteArray& bytes);
// A 230 x 176 window at (left, top) overlaps the virtual screen by at least 80 px both ways;
// an unknown screen accepts every position.
bool widgetPositionAcceptable(int left, int top, const std::optional<WindowBounds>& screen);

}  // namespace home
