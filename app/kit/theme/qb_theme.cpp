/*
 * Defines the three built-in themes as sets of colour roles, text styles, shadows, progress styles
 * and heat-map ramps, then derives their control looks and home-screen style from those roles. It
 * also provides the colour helpers the looks use, a registry that gives each widget the theme of
 * its nearest attached ancestor, and a children-first change announcement through a custom event.
 * ThemeData turns a mode into a Qt palette and font and attaches the same theme, so QBTheme::of
 * agrees with the palette. lerp blends two themes' colours and switches their other values at the
 * halfway point.
 */
#include "kit/theme/qb_theme.h"

#include <QApplication>
#include <QHash>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <cmath>

#include "kit/kit_fonts.h"

namespace {

// Converts the family with fromLatin1, so family names must be plain Latin-1 text. Unlike
// QBTextStyle::plain, it also takes the letter spacing and the tabular-figures flag.
QBTextStyle style(const char* family, qreal size, int weight, std::optional<qreal> spacing, qreal height, QColor color,
                  bool tabular = false) {
  QBTextStyle s = QBTextStyle::plain(QString::fromLatin1(family), size, weight, height, color);
  s.letterSpacing = spacing;
  s.tabularFigures = tabular;
  return s;
}

}  // namespace

// Registers the shared theme pointer with Qt's meta-type system so it can be held in a QVariant.
Q_DECLARE_METATYPE(std::shared_ptr<const QBTheme>)

QString qbThemeModeName(QBThemeMode mode) {
  switch (mode) {
    case QBThemeMode::linenLight: return QStringLiteral("linenLight");
    case QBThemeMode::linenDark: return QStringLiteral("linenDark");
    case QBThemeMode::quorbi: return QStringLiteral("quorbi");
  }
  // Reached only for a value outside the three enumerators, such as a cast integer; such a value
  // is named as the light linen look.
  return QStringLiteral("linenLight");
}

// Rounds to the nearest step and clamps: 0.55 gives 140.25, which rounds to 140; 1.2 gives 255,
// and a negative opacity gives 0.
int qbAlpha(qreal opacity) { return std::clamp(static_cast<int>(std::lround(255.0 * opacity)), 0, 255); }

// Replaces the colour's alpha outright, ignoring whatever alpha it had.
QColor qbWithOpacity(QColor c, qreal opacity) {
  c.setAlpha(qbAlpha(opacity));
  return c;
}

// Scales the existing alpha instead. The factor is clamped to [0, 1], so this can only lower the
// alpha: alpha 200 with factor 0.5 gives 100.
QColor qbScaleAlpha(QColor c, qreal factor) {
  c.setAlpha(std::clamp(static_cast<int>(std::lround(c.alpha() * std::clamp(factor, 0.0, 1.0))), 0, 255));
  return c;
}

// Blends each RGBA channel linearly. `t` is not clamped, but each channel is: mixing 0 and 255 at
// 0.5 gives 127.5, which rounds to 128.
QColor qbLerpColor(QColor a, QColor b, qreal t) {
  auto mix = [t](int x, int y) { return std::clamp(static_cast<int>(std::lround(x + (y - x) * t)), 0, 255); };
  return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()), mix(a.alpha(), b.alpha()));
}

// Every style is drawn in the one ink `c`. The eyebrow, body and caption take fixed opacities of
// it, and only the clock uses tabular figures.
QBTextStyles QBTextStyles::forInk(QColor c) {
  QBTextStyles s;
  s.display = style("Quicksand", 28, 600, -0.56, 1.15, c);
  s.title = style("Quicksand", 22, 600, -0.33, 1.2, c);
  s.heading = style("Nunito", 15, 600, std::nullopt, 1.3, c);
  s.eyebrow = style("Nunito", 11, 600, 1.54, 1.0, qbWithOpacity(c, 0.55));
  s.body = style("Nunito", 14, 500, std::nullopt, 1.5, qbWithOpacity(c, 0.72));
  s.bodyStrong = style("Nunito", 14, 600, std::nullopt, 1.5, c);
  s.caption = style("Nunito", 12, 500, std::nullopt, 1.4, qbWithOpacity(c, 0.55));
  s.clock = style("Quicksand", 116, 600, -4.64, 0.9, c, true);
  return s;
}

// Several slots share one style: titleSmall and labelLarge are both bodyStrong. The display and
// clock sizes are overridden per slot.
QBTextTheme QBTextStyles::toTextTheme() const {
  QBTextTheme t;
  t.displayLarge = clock;
  t.displayMedium = clock.withSize(96);
  t.displaySmall = display.withSize(36);
  t.headlineLarge = display;
  t.headlineMedium = title;
  t.headlineSmall = title.withSize(18);
  t.titleLarge = heading.withSize(17);
  t.titleMedium = heading;
  t.titleSmall = bodyStrong;
  t.bodyLarge = body.withSize(15);
  t.bodyMedium = body;
  t.bodySmall = caption;
  t.labelLarge = bodyStrong;
  t.labelMedium = caption.withWeight(600);
  t.labelSmall = eyebrow;
  return t;
}

// Each stop list has one entry per colour, spread from 0 to 1.
QBProgressStyle QBProgressStyle::linenLight() {
  return {{argb(0xFFF8B86E), argb(0xFFF08456), argb(0xFFD9527A), argb(0xFF8E5BCB)}, {0, 0.35, 0.7, 1},
          argb(0x73D9527A), 12, 6};
}
QBProgressStyle QBProgressStyle::linenDark() {
  return {{argb(0xFF5BD0FF), argb(0xFF6FB1FF), argb(0xFFA479FF), argb(0xFFFF7AC6)}, {0, 0.35, 0.7, 1},
          argb(0x8C5F91FF), 14, 6};
}
// Gives two colours, a fully transparent colour and one more trailing number than the linen
// styles, which leave that last field at its default.
QBProgressStyle QBProgressStyle::quorbi() {
  return {{argb(0xFFF0A235), argb(0xFFDE8418)}, {0, 1}, argb(0x00000000), 0, 14, 2};
}

QBTheme QBTheme::linenLight() {
  QBTheme t;
  t.mode = QBThemeMode::linenLight;
  t.accent = argb(0xFFF4D26B);
  t.accentStrong = argb(0xFFE6BC4A);
  t.accentSoft = argb(0xFFFBEEC4);
  t.onAccent = argb(0xFF3A3014);
  t.background = argb(0xFFF4ECDF);
  t.surface = argb(0xFFFFFAF2);
  t.surfaceAlt = argb(0xFFFAF3E6);
  t.surfaceSunken = argb(0xFFF0E6D3);
  t.border = argb(0xFFE4D7BE);
  t.borderStrong = argb(0xFFC9B791);
  t.ink = argb(0xFF2B1D10);
  t.inkSoft = argb(0xFF5A4632);
  t.inkFaint = argb(0xFF8A7458);
  t.success = argb(0xFF6F9E72);
  t.warning = argb(0xFFD9893A);
  t.danger = argb(0xFFC25A4A);
  t.textStyles = QBTextStyles::forInk(t.ink);
  // Linen light shadows are layered soft shadows in a faint tint. The medium and large shadows use
  // negative spread so they stay inside the card's width.
  t.shadowSmall = {{argb(0x103A2410), {0, 1}, 2, 0}, {argb(0x0A3A2410), {0, 1}, 1, 0}};
  t.shadowMedium = {{argb(0x2E3A2410), {0, 8}, 24, -8}, {argb(0x103A2410), {0, 2}, 6, 0}};
  t.shadowLarge = {{argb(0x4D3A2410), {0, 24}, 60, -20}, {argb(0x1F3A2410), {0, 8}, 20, -8}};
  t.progressStyle = QBProgressStyle::linenLight();
  t.heatRamp = {argb(0xFFEDE3D0), argb(0xFFF4D9A7), argb(0xFFF2B257), argb(0xFFE0884A), argb(0xFFA4571F)};
  qbFillControlLooks(t);
  t.home = QBHomeStyle::forTheme(t);
  return t;
}

QBTheme QBTheme::linenDark() {
  QBTheme t;
  t.mode = QBThemeMode::linenDark;
  t.accent = argb(0xFFF4D26B);
  t.accentStrong = argb(0xFFFFC979);
  t.accentSoft = argb(0xFF5A4818);
  t.onAccent = argb(0xFFFFE7BC);
  t.background = argb(0xFF1A140E);
  t.surface = argb(0xFF251C13);
  t.surfaceAlt = argb(0xFF2E2418);
  t.surfaceSunken = argb(0xFF3A2E1F);
  t.border = argb(0xFF4A3B27);
  t.borderStrong = argb(0xFF65523A);
  t.ink = argb(0xFFF6ECDB);
  t.inkSoft = argb(0xFFC9B591);
  t.inkFaint = argb(0xFF94815F);
  t.success = argb(0xFF6F9E72);
  t.warning = argb(0xFFD9893A);
  t.danger = argb(0xFFC25A4A);
  t.textStyles = QBTextStyles::forInk(t.ink);
  // Dark linen uses black shadows at higher opacity, with a single layer for the small shadow.
  t.shadowSmall = {{argb(0x66000000), {0, 1}, 2, 0}};
  t.shadowMedium = {{argb(0x8C000000), {0, 8}, 24, -8}, {argb(0x4D000000), {0, 2}, 6, 0}};
  t.shadowLarge = {{argb(0xB3000000), {0, 24}, 60, -20}, {argb(0x66000000), {0, 8}, 20, -8}};
  t.progressStyle = QBProgressStyle::linenDark();
  t.heatRamp = {argb(0xFF2E2418), argb(0xFF6F4818), argb(0xFFA4691F), argb(0xFFD9893A), argb(0xFFFFC979)};
  qbFillControlLooks(t);
  t.home = QBHomeStyle::forTheme(t);
  return t;
}

QBTheme QBTheme::quorbi() {
  QBTheme t;
  t.mode = QBThemeMode::quorbi;
  t.accent = argb(0xFFF2B257);
  t.accentStrong = argb(0xFFE89B3F);
  t.accentSoft = argb(0xFFFBE6C1);
  t.onAccent = argb(0xFF3A2410);
  t.background = argb(0xFFF8E2BD);
  t.surface = argb(0xFFFFF7E2);
  t.surfaceAlt = argb(0xFFF8E4B8);
  t.surfaceSunken = argb(0xFFECCF94);
  t.border = argb(0xFF8A4F1A);
  t.borderStrong = argb(0xFF5A2F08);
  t.ink = argb(0xFF3A1F08);
  t.inkSoft = argb(0xFF6E4218);
  t.inkFaint = argb(0xFFA47340);
  t.success = argb(0xFF6F9E72);
  t.warning = argb(0xFFD9893A);
  t.danger = argb(0xFFC25A4A);
  t.textStyles = QBTextStyles::forInk(t.ink);
  // With zero blur, quorbi's shadows are hard offset copies of the shape.
  t.shadowSmall = {{argb(0xFF8A4F1A), {2, 2}, 0, 0}};
  t.shadowMedium = {{argb(0xFF8A4F1A), {3, 3}, 0, 0}};
  t.shadowLarge = {{argb(0x8C7A4F22), {6, 6}, 0, 0}};
  t.progressStyle = QBProgressStyle::quorbi();
  // Quorbi reuses the light linen heat ramp.
  t.heatRamp = {argb(0xFFEDE3D0), argb(0xFFF4D9A7), argb(0xFFF2B257), argb(0xFFE0884A), argb(0xFFA4571F)};
  // Must come after the roles, the text styles and the shadows: the control looks are filled from
  // the mode and the colour roles. The home style is built last because it reads both.
  qbFillControlLooks(t);
  t.home = QBHomeStyle::forTheme(t);
  return t;
}

// Goes through the enum's integer value. It gives the matching theme only while the enumerators'
// values line up with fromIndex's 0, 1 and everything above.
QBTheme QBTheme::fromMode(QBThemeMode mode) { return fromIndex(static_cast<int>(mode)); }

QBTheme QBTheme::fromIndex(int index) {
  // Any index of 0 or below gives light linen, and any index above 1 gives quorbi.
  if (index <= 0) return linenLight();
  if (index == 1) return linenDark();
  return quorbi();
}

namespace {

// The looks attached to widgets: every paint asks for its look, so a lookup costs a hash find
// per widget up the tree.
QHash<const QWidget*, std::shared_ptr<const QBTheme>>& attachedLooks() {
  // Keyed by raw pointer. attach removes each entry when its widget is destroyed, so a later
  // widget at the same address does not inherit it.
  static QHash<const QWidget*, std::shared_ptr<const QBTheme>> looks;
  return looks;
}

}  // namespace

// The first attached widget met walking up from `widget` wins, so a nested attachment overrides an
// outer one. A null widget, or no attachment on the way, gets light linen, built once. The
// returned reference points into the stored copy and lasts only until that root is attached again
// or destroyed.
const QBTheme& QBTheme::of(const QWidget* widget) {
  const auto& looks = attachedLooks();
  if (!looks.isEmpty())
    for (const QWidget* w = widget; w; w = w->parentWidget())
      if (const auto it = looks.constFind(w); it != looks.constEnd()) return **it;
  static const QBTheme fallback = linenLight();
  return fallback;
}

void QBTheme::attach(QWidget* root, const QBTheme& theme) {
  if (!root) return;
  auto& looks = attachedLooks();
  // Connects only on the first attach, so attaching again does not stack handlers. The lambda uses
  // the pointer only as a key.
  if (!looks.contains(root)) QObject::connect(root, &QObject::destroyed, [root] { attachedLooks().remove(root); });
  // Each attach stores a fresh shared copy of `theme`, replacing any earlier one for this root.
  looks.insert(root, std::make_shared<const QBTheme>(theme));
}

QEvent::Type QBTheme::changeEventType() {
  // Registered once per process; every caller gets the same event type.
  static const auto type = QEvent::Type(QEvent::registerEventType());
  return type;
}

namespace {

// Post-order: every descendant widget is listed before its parent, so `root` comes last.
void widgetsInsideFirst(QWidget* w, QList<QPointer<QWidget>>& order) {
  for (QObject* child : w->children())
    if (auto* c = qobject_cast<QWidget*>(child)) widgetsInsideFirst(c, order);
  order << w;
}

}  // namespace

void QBTheme::announceChange(QWidget* root) {
  if (!root) return;
  // Taken first: a widget may make or delete others as it restyles.
  QList<QPointer<QWidget>> order;
  widgetsInsideFirst(root, order);
  // The QPointer entries become null when a widget is deleted during the loop. Such widgets are
  // skipped, and one deleted by its own handler is not updated.
  for (const QPointer<QWidget>& w : order) {
    if (!w) continue;
    QEvent changed(changeEventType());
    // sendEvent is synchronous, so each widget restyles before the next one, inner ones first.
    QCoreApplication::sendEvent(w, &changed);
    if (w) w->update();
  }
}

QBTheme::ThemeData QBTheme::buildThemeData(QBThemeMode mode) {
  const QBTheme t = fromMode(mode);
  ThemeData d;
  // Only linenDark counts as dark; quorbi takes a light base.
  d.dark = t.mode == QBThemeMode::linenDark;
  d.scaffoldBackground = t.background;
  d.fontFamily = t.textStyles.body.family;
  // `extensions` holds a copy of the whole theme.
  d.extensions = {t};
  return d;
}

QPalette QBTheme::ThemeData::palette() const {
  const QBTheme& t = theme();
  QPalette p;
  // The window colour comes from scaffoldBackground, which buildThemeData sets to the theme's
  // background.
  p.setColor(QPalette::Window, scaffoldBackground);
  p.setColor(QPalette::WindowText, t.ink);
  p.setColor(QPalette::Base, t.surface);
  p.setColor(QPalette::AlternateBase, t.surfaceAlt);
  p.setColor(QPalette::Text, t.ink);
  p.setColor(QPalette::PlaceholderText, t.inkFaint);
  p.setColor(QPalette::Button, t.surface);
  p.setColor(QPalette::ButtonText, t.ink);
  p.setColor(QPalette::Highlight, t.accentSoft);
  p.setColor(QPalette::HighlightedText, t.ink);
  p.setColor(QPalette::ToolTipBase, t.surface);
  p.setColor(QPalette::ToolTipText, t.ink);
  return p;
}

// Sets the palette and font first, then attaches, so later theme lookups and the palette come from
// the same theme.
void QBTheme::ThemeData::applyTo(QWidget* root) const {
  if (!root) return;
  root->setPalette(palette());
  QFont f = root->font();
  // Only the family changes; the root's other font settings, such as size, are kept.
  f.setFamily(kitFontFamily(fontFamily));
  root->setFont(f);
  QBTheme::attach(root, theme());
}

// Colours blend continuously. Mode, text styles, shadows, progress style and control looks switch
// wholesale at t = 0.5. At t = 0.25, for example, the result has this theme's structure with its
// colours a quarter of the way to the other's. The home style is rebuilt from the blended roles.
QBTheme QBTheme::lerp(const QBTheme* other, double t) const {
  if (!other) return *this;
  // A NaN makes both comparisons false, so it takes the other theme and blends at 1, reproducing
  // the other's colours.
  const bool takeOther = !(t < 0.5);  // NaN takes the other's
  QBTheme r = takeOther ? *other : *this;
  auto c = [t](QColor a, QColor b) { return qbLerpColor(a, b, std::isnan(t) ? 1.0 : t); };
  r.accent = c(accent, other->accent);
  r.accentStrong = c(accentStrong, other->accentStrong);
  r.accentSoft = c(accentSoft, other->accentSoft);
  r.onAccent = c(onAccent, other->onAccent);
  r.background = c(background, other->background);
  r.surface = c(surface, other->surface);
  r.surfaceAlt = c(surfaceAlt, other->surfaceAlt);
  r.surfaceSunken = c(surfaceSunken, other->surfaceSunken);
  r.border = c(border, other->border);
  r.borderStrong = c(borderStrong, other->borderStrong);
  r.ink = c(ink, other->ink);
  r.inkSoft = c(inkSoft, other->inkSoft);
  r.inkFaint = c(inkFaint, other->inkFaint);
  r.success = c(success, other->success);
  r.warning = c(warning, other->warning);
  r.danger = c(danger, other->danger);
  r.heatRamp.clear();
  // Blends the heat ramps only up to the shorter ramp's length; any extra entries are dropped.
  const qsizetype n = std::min(heatRamp.size(), other->heatRamp.size());
  for (qsizetype i = 0; i < n; ++i) r.heatRamp.append(c(heatRamp[i], other->heatRamp[i]));
  r.home = QBHomeStyle::forTheme(r);
  return r;
}

// ---- The home screen's styles

QBHomeStyle QBHomeStyle::forTheme(const QBTheme& t) {
  // Built from the theme's roles and text styles, so it must be rebuilt whenever those change, as
  // lerp does.
  const QBTextStyles& ts = t.textStyles;
  QBHomeStyle h;
  h.shade = argb(0x29000000);
  h.pictureMat = argb(0xFF0F1523);
  h.eyebrow = ts.eyebrow;
  h.title = ts.display;
  h.caption = ts.caption;
  h.footer = ts.bodyStrong;
  h.status = ts.caption.withWeight(600);
  h.statusDanger = t.danger;
  h.statusWarning = t.warning;
  h.statusSuccess = t.success;
  h.statusInfo = t.inkSoft;
  h.clock = ts.clock.withSize(116).withColor(t.ink);
  h.clockStopped = t.inkSoft;
  h.compactFill = t.surface;
  h.compactOutline = t.border;
  // The compact clock panel gets an outline only in quorbi; it is 0 in the linen looks.
  h.compactOutlineWidth = t.isQuorbi() ? 2.5 : 0;
  h.compactMode = ts.eyebrow.withSpacing(1.5).withColor(t.inkSoft);
  h.compactClock = ts.clock.withSize(38).withSpacing(-1.52).withColor(t.ink);
  h.barrier = t.isDark() ? argb(0x99000000) : argb(0x52140E0A);
  // Quorbi gives 1.5, dark linen 0.8 and light linen 1.0.
  h.dialogOutline = t.isQuorbi() ? 1.5 : t.isDark() ? 0.8 : 1.0;
  h.dialogTitle = ts.title;
  h.dialogBody = ts.body;
  h.nightScene = t.isDark();
  // Only quorbi sets a default picture; the other looks keep the field's default.
  if (t.isQuorbi()) h.defaultPicture = QStringLiteral("assets/quorbibackground.png");
  h.dockedClockOnSurface = t.isQuorbi();
  h.compactStartSecondary = t.isQuorbi();
  return h;
}
