/*
 * Stateless geometry and text helpers for the home screen: main panel and compact layout
 * rectangles, the scaling that docks the floating timer, labels for buttons, status and tooltips,
 * the widget process's arguments, and the JSON form of saved widget bounds. Each function maps its
 * inputs to a result and keeps no state. mainPanelRects sizes the panel from the padding, keeps it
 * clear of space reserved at the right, then stacks status, footer and buttons up from the inner
 * bottom and places the central column in the height left between them and the header.
 */
#include "screens/home/home_layout.h"

#include <QEasingCurve>
#include <QPoint>
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/config/focus_config.h"
#include "kit/qb_animation.h"

namespace home {

PanelPadding mainPanelPadding(double width) {
  PanelPadding p;
  // Left padding is 24 from a width of 720 up, else 16; the right padding is at least 80, so with
  // these values it is always 80.
  p.left = width >= 720 ? 24 : 16;
  p.right = std::max(p.left, 80);
  return p;
}

double mainPanelWidth(double width) {
  const PanelPadding p = mainPanelPadding(width);
  // Example: width 1000 gives 1000 - 24 - 80 = 896, clamped to 760.
  return std::clamp(width - p.left - p.right, 280.0, 760.0);
}

// Centres the panel in the height less 68, never above 0, then shifts it down 34, so its top is
// never above 34.
double mainPanelTop(double height) { return std::max((height - 68 - kMainPanelHeight) / 2, 0.0) + 34; }

// Linear from 0.76 at width 1100 to 1.2 at 1700; width 1400 gives 0.76 + 0.22 = 0.98.
double nowPlayingScale(double width) { return std::clamp(0.76 + 0.44 * (width - 1100) / 600, 0.76, 1.2); }

// Linear from 0.5 at width 1100 to 0.8 at 1700, clamped outside that range.
double dockScale(double width) { return std::clamp(0.5 + 0.3 * (width - 1100) / 600, 0.5, 0.8); }

double dockFactor(double t) {
  static const QEasingCurve curve = qbCubicBezier(0.65, 0, 0.35, 1);
  // Progress outside 0..1 is clamped, so the factor stays between the curve's ends.
  return curve.valueForProgress(std::clamp(t, 0.0, 1.0));
}

// At dock factor 0 the result is scale 1 with no offset, leaving the timer in its slot; at 1 it is
// the dock scale and the offset that moves the slot to the top centre, its centre at s * 62 + 24.
TimerPlacement floatingTimerPlacement(double windowWidth, const QRectF& slot, double dockT) {
  const double d = dockFactor(dockT);
  const double k = dockScale(windowWidth);
  const double s = nowPlayingScale(windowWidth);
  const double x = windowWidth / 2 - slot.width() / 2;
  const double y = s * 124 / 2 + 18 - slot.height() / 2 + 6;
  return {1 + (k - 1) * d, QPointF((x - slot.left()) * d, (y - slot.top()) * d)};
}

QBThemeMode resolveLook(const FocusConfig& config) {
  // Quorbi mode overrides the theme; any theme name other than linenDark falls to the light look.
  if (config.quorbiMode) return QBThemeMode::quorbi;
  if (config.themeMode == QLatin1String("linenDark")) return QBThemeMode::linenDark;
  return QBThemeMode::linenLight;
}

QString existingFile(const QString& path) {
  const auto found = resolveExistingFile(toStdString(path));
  // Empty when no existing file is found.
  return found ? toQString(*found) : QString();
}

QString progressLabel(double progress, TimerMode mode) {
  // Clamped to 0..1 and rounded to the nearest whole percent: 0.504 gives "50% of study block".
  const auto percent = qint64(std::llround(std::clamp(progress, 0.0, 1.0) * 100));
  return QString::number(percent) + QStringLiteral("% of ") +
         (mode == TimerMode::study ? QStringLiteral("study") : QStringLiteral("break")) + QStringLiteral(" block");
}

// The count of blocks done is shown as the block under way: 0 gives "block 1".
QString blockLabel(int appStudyBlocks) { return QStringLiteral("block ") + QString::number(appStudyBlocks + 1); }

StatusTone statusTone(const QString& status) {
  // Matching ignores case, and the checks run in order, so a status starting "gentle nudge" is
  // danger even if it contains a later phrase.
  const QString lower = status.toLower();
  if (lower.startsWith(QLatin1String("gentle nudge"))) return StatusTone::danger;
  if (lower.contains(QLatin1String("left before a reminder"))) return StatusTone::warning;
  if (lower.startsWith(QLatin1String("settled in"))) return StatusTone::success;
  return StatusTone::info;
}

bool statusLineShowsGuard(const FocusConfig& config, bool running, TimerMode mode) {
  // With the guard tied to the pomodoro, it shows only while a study phase runs.
  return config.monitorEnabled && (!config.monitorWithPomodoro || (running && mode == TimerMode::study));
}

QString guardHintText(const FocusConfig& config) {
  if (config.monitorEnabled)
    return QStringLiteral("Quorbi Focus gives you ") + QString::number(config.graceSeconds) +
           QStringLiteral(" seconds to wander before a gentle nudge.");
  return QStringLiteral("Pomodoro only. Turn Focus Guard on for window nudges.");
}

QString primaryButtonLabel(TimerMode mode, bool running, bool followingHost) {
  if (followingHost) return QStringLiteral("Leave session");
  const bool study = mode == TimerMode::study;
  if (running) return study ? QStringLiteral("Pause focus") : QStringLiteral("Pause break");
  return study ? QStringLiteral("Start focus") : QStringLiteral("Start break");
}

bool primaryButtonIsAccent(bool running, bool followingHost) { return !running && !followingHost; }

QString footerText(bool running) {
  return running ? QStringLiteral("Stay with it \u2014 you're doing great.") : QStringLiteral("Press Start when you're ready.");
}

QString endSessionTooltip(int guests) {
  // 1 gives "(1 guest)"; 0 gives "(0 guests)".
  return QStringLiteral("End session for everyone (") + QString::number(guests) + QStringLiteral(" guest") +
         (guests == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(")");
}

QString compactModeLabel(TimerMode mode) {
  return mode == TimerMode::study ? QStringLiteral("Study") : QStringLiteral("Break");
}
QString compactToggleLabel(bool running) { return running ? QStringLiteral("Pause") : QStringLiteral("Start"); }
QString compactSecondLabel(bool isWidget) { return isWidget ? QStringLiteral("Back") : QStringLiteral("Full view"); }

QStringList widgetArguments(TimerMode mode, qint64 remaining, bool running, qint64 mainPid, bool hidden) {
  QStringList args{QStringLiteral("--widget"), QStringLiteral("--mode=") + timerModeName(mode),
                   QStringLiteral("--remaining=") + QString::number(remaining),
                   QStringLiteral("--running=") + (running ? QStringLiteral("true") : QStringLiteral("false")),
                   QStringLiteral("--main-pid=") + QString::number(mainPid)};
  if (hidden) args << QStringLiteral("--hidden");
  return args;
}

QString widgetExitToast(int exitCode) {
  return QStringLiteral("Pop-out window failed to launch (exit ") + QString::number(exitCode) +
         QStringLiteral("). Showing the widget in this window instead. Antivirus may be blocking the spawned process.");
}

QString widgetStartFailedToast(const QString& error) {
  return QStringLiteral("Pop-out failed: ") + error + QStringLiteral(". Showing the widget in this window.");
}

// Accepts integers, finite numbers truncated toward zero (3.9 gives 3, -3.9 gives -3), and
// otherwise the parsed text form; unsigned values above the qint64 maximum are rejected.
std::optional<qint64> intJson(const Json* value) {
  if (!value) return std::nullopt;
  if (value->is_number_unsigned() && value->get<quint64>() > quint64(std::numeric_limits<qint64>::max())) return std::nullopt;
  if (value->is_number_integer()) return value->get<qint64>();
  if (value->is_number()) {
    const double d = value->get<double>();
    // The 9.0e18 bound keeps the truncated value inside qint64, whose maximum is about 9.22e18.
    if (!std::isfinite(d) || std::fabs(d) > 9.0e18) return std::nullopt;
    return qint64(std::trunc(d));
  }
  return jsonread::parseInteger(jsonTextForm(*value));
}

QByteArray widgetBoundsBytes(const WindowBounds& b) {
  Json object = Json::object();
  object["left"] = b.left;
  object["top"] = b.top;
  object["width"] = b.width;
  object["height"] = b.height;
  return jsonCompact(object);
}

// Only left and top are read; width and height in the bytes are ignored.
std::optional<QPoint> widgetBoundsPosition(const QByteArray& bytes) {
  const auto parsed = parseJson(bytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto left = intJson(jsonField(*parsed, "left"));
  const auto top = intJson(jsonField(*parsed, "top"));
  if (!left || !top) return std::nullopt;
  // Far outside any screen: not a position a window can take.
  constexpr qint64 kLimit = 1'000'000;
  if (*left > kLimit || *left < -kLimit || *top > kLimit || *top < -kLimit) return std::nullopt;
  return QPoint(int(*left), int(*top));
}

bool widgetPositionAcceptable(int left, int top, const std::optional<WindowBounds>& v) {
  if (!v) return true;
  // The sums are taken in 64 bits so that adding the widget size to an int position cannot
  // overflow.
  const qint64 overlapX = std::min<qint64>(qint64(left) + kWidgetWidth, qint64(v->left) + v->width) - std::max(left, v->left);
  const qint64 overlapY = std::min<qint64>(qint64(top) + kWidgetHeight, qint64(v->top) + v->height) - std::max(top, v->top);
  // Accepted only when the widget's rectangle overlaps the given bounds by at least kMinOverlap on
  // both axes; with no bounds any position passes.
  return overlapX >= kMinOverlap && overlapY >= kMinOverlap;
}

}  // namespace home

namespace home {

namespace {
constexpr double kInnerLeft = 40, kInnerRight = 40, kProgressWidth = 360;
constexpr double kPrimaryWidth = 200, kPrimaryGap = 10, kIconWidth = 40, kIconStep = 46;

// With no icon buttons the row is the primary button alone, 200; two icons give 200 + 10 + 40 + 46
// = 296.
double buttonRowWidth(int iconButtons) {
  return kPrimaryWidth + (iconButtons > 0 ? kPrimaryGap + kIconWidth + (iconButtons - 1) * kIconStep : 0);
}
}  // namespace

double mainPanelMinWidth(int iconButtons) {
  // Example: two icon buttons give max(296, 360) + 80 = 440.
  return std::max(buttonRowWidth(iconButtons), kProgressWidth) + kInnerLeft + kInnerRight;
}

FriendsFit friendsPanelFit(double width, int iconButtons) {
  // The room the window leaves right of the left padding and the panel's least width; the wider
  // fit that fits is chosen.
  const double free = width - mainPanelPadding(width).left - mainPanelMinWidth(iconButtons);
  if (free >= friendsPanelRoom(FriendsFit::expanded)) return FriendsFit::expanded;
  if (free >= friendsPanelRoom(FriendsFit::strip)) return FriendsFit::strip;
  return FriendsFit::none;
}

double friendsPanelRoom(FriendsFit fit) {
  switch (fit) {
    case FriendsFit::expanded: return 2 * kFriendsMargin + kFriendsPanelWidth;
    case FriendsFit::strip: return 2 * kFriendsMargin + kFriendsStripWidth;
    case FriendsFit::none: break;
  }
  return 0;
}

MainPanelRects mainPanelRects(QSizeF window, int iconButtons, double reservedRight) {
  const double w = window.width(), h = window.height();
  const PanelPadding pad = mainPanelPadding(w);
  // Narrower than its content only where the window leaves no room for that beside the left
  // padding and as much at the right; never below 280.
  const double least = std::max(280.0, std::min(mainPanelMinWidth(iconButtons), w - 2 * pad.left));
  // First centred between the paddings; if it then reaches into the reserved right space, it is
  // laid out again with that space as the right bound.
  double free = w - pad.left - pad.right;
  double pw = std::clamp(free, least, 760.0);
  double x = pad.left + std::max(0.0, (free - pw) / 2);
  // Example: width 1000, two icons, 300 reserved: pw 760 at x 92 ends at 852, past 700, so free
  // becomes 676, pw 676 and x 24.
  if (x + pw > w - reservedRight) {
    free = w - pad.left - reservedRight;
    pw = std::clamp(free, least, 760.0);
    x = pad.left + std::max(0.0, (free - pw) / 2);
  }
  const double y = mainPanelTop(h);
  MainPanelRects r;
  r.panel = QRectF(x, y, pw, kMainPanelHeight);
  const QRectF inner = r.panel.adjusted(kInnerLeft, 32, -kInnerRight, -24);

  r.header = QRectF(inner.left(), inner.top(), inner.width(), 44);
  r.icon = QRectF(inner.left(), inner.top(), 44, 44);
  r.guardPill = QRectF(inner.right() - 124, inner.top() + 8, 124, 28);
  // The titles fill the space between the icon and the guard pill, with gaps of 14 and 10.
  r.titles = QRectF(r.icon.right() + 14, inner.top(), r.guardPill.left() - r.icon.right() - 24, 44);

  constexpr double kButtons = 52, kFooter = 21, kStatus = 34, kPills = 30, kSlot = 116, kProgress = 34;
  // Stacked up from the inner bottom: status, a 2 gap, footer, an 18 gap, then the buttons.
  const double statusTop = inner.bottom() - kStatus;
  r.status = QRectF(inner.left(), statusTop, inner.width(), kStatus);
  r.footer = QRectF(inner.left(), statusTop - 2 - kFooter, inner.width(), kFooter);
  const double buttonsTop = r.footer.top() - 18 - kButtons;

  const double columnTop = r.header.bottom(), columnBottom = buttonsTop;
  const double content = kPills + 14 + kSlot + 14 + kProgress;
  const double spare = std::max(0.0, columnBottom - columnTop - content);
  // Three fifths of the spare height go above the column, so it sits below the middle of its
  // space.
  double cy = columnTop + spare * 3 / 5;
  const double cx = inner.center().x();
  r.studyPill = QRectF(cx - 5 - 78, cy, 78, kPills);
  r.breakPill = QRectF(cx + 5, cy, 78, kPills);
  cy += kPills + 14;
  r.slot = QRectF(inner.left(), cy, inner.width(), kSlot);
  cy += kSlot + 14;
  r.progress = QRectF(cx - kProgressWidth / 2, cy, kProgressWidth, kProgress);

  // The row is centred; each icon button is moved down 6 to centre its 40 height in the 52 of the
  // primary button.
  double bx = cx - buttonRowWidth(iconButtons) / 2;
  r.buttons << QRectF(bx, buttonsTop, kPrimaryWidth, kButtons);
  bx += kPrimaryWidth + kPrimaryGap;
  for (int i = 0; i < iconButtons; ++i, bx += kIconStep) r.buttons << QRectF(bx, buttonsTop + 6, kIconWidth, kIconWidth);
  return r;
}

QList<QRectF> windowControlRects(double windowWidth) {
  const double right = windowWidth - 14;
  // Three 44 by 28 buttons 2 apart at the top right, the last ending 14 from the window's right
  // edge.
  return {QRectF(right - 3 * 44 - 4, 8, 44, 28), QRectF(right - 2 * 44 - 2, 8, 44, 28), QRectF(right - 44, 8, 44, 28)};
}

CompactRects compactRects(QSizeF window) {
  CompactRects r;
  r.panel = QRectF(QPointF(0, 0), window);
  const QRectF inner = r.panel.adjusted(18, 16, -18, -14);
  constexpr double kMode = 14, kTime = 40, kBar = 6, kButton = 30;
  const double content = kMode + 4 + kTime + 10 + kBar + 12 + kButton;
  // The content is 106 high and centred in the inner height; when the window is shorter it starts
  // at the inner top.
  double y = inner.top() + std::max(0.0, (inner.height() - content) / 2);
  r.mode = QRectF(inner.left(), y, inner.width(), kMode);
  y += kMode + 4;
  r.time = QRectF(inner.left(), y, inner.width(), kTime);
  y += kTime + 10;
  r.progress = QRectF(inner.left(), y, inner.width(), kBar);
  y += kBar + 12;
  // The two buttons split the inner width equally, with a gap of 10.
  const double bw = (inner.width() - 10) / 2;
  r.toggle = QRectF(inner.left(), y, bw, kButton);
  r.second = QRectF(inner.left() + bw + 10, y, bw, kButton);
  return r;
}

}  // namespace home
