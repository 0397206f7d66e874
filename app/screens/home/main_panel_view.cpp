/*
 * Draws and lays out the home screen's main timer panel. The header icon, titles, progress
 * captions, footer and status line are painted here, while buttons, pills and the progress bar are
 * child widgets on one controls layer that setFade dims as a whole. The owner passes the layout
 * rectangles through setRects and the state through setState, setStatus and setProgress. Each
 * setter repaints only the region it changed, and _placeControls lines the visible buttons up with
 * the given button rectangles.
 */
#include "screens/home/main_panel_view.h"

#include <QGraphicsOpacityEffect>
#include <QPaintEvent>
#include <QPainter>

#include "kit/buttons.h"
#include "kit/header_pill.h"
#include "kit/qb_text.h"
#include "kit/slim_progress.h"
#include "kit/theme/qb_theme.h"

namespace {

// Danger, warning and success have their own colours; info, and any value outside these cases,
// takes statusInfo.
QColor toneColor(const QBHomeStyle& style, home::StatusTone tone) {
  switch (tone) {
    case home::StatusTone::danger: return style.statusDanger;
    case home::StatusTone::warning: return style.statusWarning;
    case home::StatusTone::success: return style.statusSuccess;
    case home::StatusTone::info: break;
  }
  return style.statusInfo;
}

// The status line's icon: a bell, a timer, a check or an information sign.
void paintToneIcon(QPainter& p, const QRectF& box, home::StatusTone tone, const QColor& color) {
  p.setPen(QPen(color, 1.5));
  p.setBrush(Qt::NoBrush);
  switch (tone) {
    case home::StatusTone::danger:
      // Qt arc angles are in sixteenths of a degree, so this is the bell's upper half, from 0 to
      // 180 degrees.
      p.drawArc(box.adjusted(2, 1, -2, 2), 0, 180 * 16);
      p.drawLine(QPointF(box.left() + 2, box.center().y() + 2), QPointF(box.right() - 2, box.center().y() + 2));
      p.drawPoint(QPointF(box.center().x(), box.bottom()));
      break;
    case home::StatusTone::warning:
      p.drawEllipse(box.adjusted(1, 2, -1, 0));
      p.drawLine(box.center() + QPointF(0, 1), box.center() + QPointF(0, -3));
      break;
    case home::StatusTone::success:
      p.drawLine(QPointF(box.left() + 2, box.center().y()), QPointF(box.left() + 6, box.bottom() - 3));
      p.drawLine(QPointF(box.left() + 6, box.bottom() - 3), QPointF(box.right() - 1, box.top() + 3));
      break;
    case home::StatusTone::info:
      p.drawEllipse(box.adjusted(1, 1, -1, -1));
      p.drawLine(box.center() + QPointF(0, -0.5), box.center() + QPointF(0, 3));
      p.drawPoint(box.center() + QPointF(0, -3));
      break;
  }
}

// `text` elided to `width`; nothing where not even a letter and the ellipsis fit.
QString elidedLine(const QFontMetricsF& metrics, const QString& text, qreal width) {
  const QString shown = metrics.elidedText(text, Qt::ElideRight, width);
  // The result is at least the ellipsis. When it is shorter than two characters and not the whole
  // text, only the ellipsis fitted, so nothing is drawn. A one-letter text that fits whole is
  // kept.
  return shown.size() < 2 && shown != text ? QString() : shown;
}

// The profile pill's icon and a few letters.
constexpr int kLeastProfilePill = 64;

}  // namespace

// Each callback reads its action through a pointer into `actions` when the user acts. Actions set
// after construction still run, but the HomeActions object must outlive this view.
MainPanelView::MainPanelView(const HomeActions* actions, QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_NoSystemBackground);
  setAccessibleName(QStringLiteral("Timer panel"));
  _icon.load(home::existingFile(QStringLiteral("assets/quorbi-focus-icon.png")));

  _controls = new QWidget(this);
  _controlsFade = new QGraphicsOpacityEffect(_controls);
  // Off until setFade drops below full opacity, so a fully shown panel draws without the effect.
  _controlsFade->setEnabled(false);
  _controls->setGraphicsEffect(_controlsFade);

  // The label and kind stay empty here; the setState call at the end of the constructor fills
  // them.
  _primary = qbButton(qbbuttons::stretched(qbbuttons::large(qbbuttons::secondary)), {},
                      HomeActions::later(&actions->toggleTimer), {}, _controls);
  // Buttons are appended to _icons in creation order, and buttons() returns them in that order to
  // match the layout's button rectangles.
  auto icon = [this](const char* name, const QString& tooltip, const std::function<void()>* action) {
    auto* b = new QuorbiIconButton(QuorbiButtonKind::secondary, QString::fromLatin1(name), tooltip,
                                   HomeActions::later(action), _controls);
    b->setAccessibleName(tooltip);
    _icons << b;
    return b;
  };
  _reset = icon(qbicon::refresh, QStringLiteral("Reset"), &actions->reset);
  icon("tune", QStringLiteral("Customize"), &actions->customize);
  icon("bar_chart", QStringLiteral("Stats"), &actions->stats);
  icon("open_in_new", QStringLiteral("Pop-out"), &actions->popOut);
  icon("group_add", QStringLiteral("Invite friends to focus"), &actions->invite);
  // Its tooltip is set by setState, and only while there are accepted guests.
  _endSession = icon("stop_circle", QString(), &actions->endSession);

  _profilePill = new QBHeaderPill(QStringLiteral("style"), QStringLiteral("Profile"), false,
                                  HomeActions::later(&actions->profiles), QStringLiteral("Profiles"), _controls);
  _profilePill->setAccessibleName(QStringLiteral("Profile"));
  _guardPill = new QBHeaderPill(QStringLiteral("shield"), QStringLiteral("Guard on"), true, {}, {}, _controls);
  _studyPill = new QBHeaderPill(QStringLiteral("menu_book"), QStringLiteral("Study"), true, {}, {}, _controls);
  _breakPill = new QBHeaderPill(QStringLiteral("local_cafe"), QStringLiteral("Break"), false, {}, {}, _controls);
  _progressBar = new QBSlimProgress(0, _controls);
  setState(_state, _config);
}

void MainPanelView::setState(const HomeTimerState& state, const FocusConfig& config) {
  _state = state;
  _config = config;
  const bool host = state.followingHost;

  QuorbiButton::Params primary = _primary->params();
  primary.label = home::primaryButtonLabel(state.mode, state.running, host);
  // When the accent test fails, the button takes the danger kind.
  primary.kind = home::primaryButtonIsAccent(state.running, host) ? QuorbiButtonKind::primary : QuorbiButtonKind::danger;
  _primary->setAccessibleName(primary.label);
  _primary->setParams(std::move(primary));
  _reset->setVisible(!host);
  // Shown only to a host with at least one accepted guest. The tooltip is refreshed only while the
  // button is shown.
  const bool endSession = state.acceptedGuests > 0 && !host;
  if (endSession) {
    const QString tip = home::endSessionTooltip(state.acceptedGuests);
    _endSession->setTooltip(tip, 400);
    _endSession->setAccessibleName(tip);
  }
  _endSession->setVisible(endSession);

  const bool guard = config.monitorEnabled;
  _guardPill->setContent(guard ? QStringLiteral("shield") : QStringLiteral("timer"),
                         guard ? QStringLiteral("Guard on") : QStringLiteral("Pomodoro only"));
  _guardPill->setActive(guard);
  _guardPill->setAccessibleName(_guardPill->label());
  _studyPill->setActive(state.mode == TimerMode::study);
  _breakPill->setActive(state.mode == TimerMode::focusBreak);
  // Showing or hiding reset or end session changes the row's length, so the controls are placed
  // again.
  _placeControls();
  update();
}

void MainPanelView::setStatus(const QString& status) {
  // An unchanged status repaints nothing; a changed one repaints only the status line.
  if (status == _state.status) return;
  _state.status = status;
  _updateShown(_r.status);
}

void MainPanelView::setProfilePill(const QString& label, const QString& tooltip, bool queued) {
  // Nothing changed: the header is not laid out again.
  if (label == _profilePill->label() && queued == _profilePill->active() && tooltip == _profilePill->toolTip()) return;
  _profilePill->setContent(QStringLiteral("style"), label);
  _profilePill->setActive(queued);
  _profilePill->setToolTip(tooltip);
  _profilePill->setAccessibleName(label);
  // A new label can change the pill's width and so the header's layout.
  _placeControls();
}

void MainPanelView::setProgress(double progress) {
  if (progress == _progress) return;
  // Compared before _progress is overwritten, because the old caption is needed.
  const bool captionChanged = home::progressLabel(progress, _state.mode) != home::progressLabel(_progress, _state.mode);
  _progress = progress;
  // The bar repaints itself when its fill reaches another pixel; the caption only when it reads otherwise.
  _progressBar->setProgress(progress);
  if (captionChanged) _updateShown(_captionBox());
}

QRectF MainPanelView::_captionBox() const {
  // The bar starts 4 below the progress rectangle's top, and the 17-high caption sits 6 below the
  // bar. With top 100 and barHeight 4, the bar ends at 108 and the caption spans 114 to 131.
  const qreal barBottom = _r.progress.top() + 4 + QBTheme::of(this).progressStyle.barHeight;
  return QRectF(_r.progress.left(), barBottom + 6, _r.progress.width(), 17);
}

void MainPanelView::_updateShown(const QRectF& area) {
  // Padded by 2 px on each side. Only the region qbUncovered returns is repainted, and an empty
  // region schedules nothing.
  const QRegion shown = qbUncovered(this, area.toAlignedRect().adjusted(-2, -2, 2, 2));
  if (!shown.isEmpty()) update(shown);
}

void MainPanelView::setFade(double opacity) {
  if (opacity == _fade) return;
  _fade = opacity;
  // Below 0.05 the controls let the mouse through, so a nearly faded panel takes no clicks.
  _controlsFade->setEnabled(opacity < 0.999);
  _controlsFade->setOpacity(opacity);
  _controls->setAttribute(Qt::WA_TransparentForMouseEvents, opacity < 0.05);
  _controls->setVisible(opacity > 0.001);  // nothing of it shows: its animations stop
  update();
}

void MainPanelView::setGroupIndicator(QWidget* indicator) {
  if (indicator == _groupIndicator) return;
  // The view owns its indicator and deletes the previous one. The QPointer reads null once that
  // widget is gone, and deleting null does nothing.
  delete _groupIndicator.data();
  _groupIndicator = indicator;
  if (indicator) {
    // Reparented into the controls layer so it fades with the other controls.
    indicator->setParent(_controls);
    indicator->show();
  }
  _placeControls();
}

// Reset and end session can be hidden, so the count varies with the state.
int MainPanelView::iconButtonCount() const {
  int n = 0;
  for (QuorbiIconButton* b : _icons)
    if (!b->isHidden()) ++n;
  return n;
}

QList<QWidget*> MainPanelView::buttons() const {
  // The primary button first, then the visible icon buttons. Index i here pairs with _r.buttons[i]
  // in _placeControls.
  QList<QWidget*> shown{_primary};
  for (QuorbiIconButton* b : _icons)
    if (!b->isHidden()) shown << b;
  return shown;
}

void MainPanelView::setRects(const home::MainPanelRects& r) {
  _r = r;
  // The rectangles arrive in the parent's coordinates and are shifted to this view's own. With the
  // panel at (40, 60), a slot at (100, 200) becomes (60, 140).
  const QPointF o = -r.panel.topLeft();
  for (QRectF* rect : {&_r.header, &_r.icon, &_r.titles, &_r.guardPill, &_r.studyPill, &_r.breakPill, &_r.slot,
                       &_r.progress, &_r.footer, &_r.status})
    rect->translate(o);
  for (QRectF& b : _r.buttons) b.translate(o);
  _placeControls();
  update();
}

void MainPanelView::_placeControls() {
  // The controls layer covers the whole panel, so child geometry uses panel coordinates.
  _controls->setGeometry(rect());
  _placeHeader();
  const QList<QWidget*> row = buttons();
  if (row.size() != _r.buttons.size()) return;  // placed again once the rectangles follow the row
  for (int i = 0; i < row.size(); ++i) row[i]->setGeometry(_r.buttons[i].toRect());
  // The mode pills, 10 apart and centred together.
  const QSize a = _studyPill->sizeHint(), b = _breakPill->sizeHint();
  // With the slot's centre at x 200 and pills 70 and 60 wide, the pair spans 140, so the study
  // pill starts at 130 and the break pill at 210.
  const int left = int(_r.slot.center().x()) - (a.width() + 10 + b.width()) / 2;
  const int top = int(_r.studyPill.center().y()) - a.height() / 2;
  _studyPill->setGeometry(left, top, a.width(), a.height());
  _breakPill->setGeometry(left + a.width() + 10, top, b.width(), b.height());
  _progressBar->setGeometry(QRectF(_r.progress.left(), _r.progress.top() + 4, _r.progress.width(),
                                   QBTheme::of(this).progressStyle.barHeight)
                                .toRect());
}

void MainPanelView::_placeHeader() {
  // The header's right end: the guard pill, then 10 apart the group indicator.
  int right = int(_r.guardPill.right());
  const int middle = int(_r.guardPill.center().y());
  if (_groupIndicator) {
    const QSize s = _groupIndicator->sizeHint();
    _groupIndicator->setGeometry(right - s.width(), middle - s.height() / 2, s.width(), s.height());
    // The guard pill then ends 10 before the indicator's left edge.
    right -= s.width() + 10;
  }
  const QSize g = _guardPill->sizeHint();
  _guardPill->setGeometry(right - g.width(), middle - g.height() / 2, g.width(), g.height());
  // The profile pill stands 8 before the guard pill, its name elided where the header is short
  // of room, and out of the way where neither the whole pill nor a few letters of it after the
  // icon fit.
  const QSize pp = _profilePill->sizeHint();
  // Room runs from the titles' left edge to 8 before the guard pill. With a 120 px hint and 90 px
  // of room, the pill is 90 wide and shown elided. With 50 px of room it is hidden, since 50 < 64.
  // A negative room always hides it.
  const int room = _guardPill->x() - 8 - int(_r.titles.left());
  const int pw = std::min(pp.width(), room);
  _profilePill->setGeometry(_guardPill->x() - 8 - pw, _guardPill->y(), pw, pp.height());
  _profilePill->setVisible(!_state.followingHost && pw >= std::min(pp.width(), kLeastProfilePill));
  // The titles end 10 before the first pill; what does not fit there is elided.
  const qreal pillsLeft = _profilePill->isHidden() ? _guardPill->x() : _profilePill->x();
  const qreal titlesRight = std::min(_r.titles.right(), pillsLeft - 10);
  // Only a change of the titles' right edge repaints the header.
  if (titlesRight != _titlesRight) {
    _titlesRight = titlesRight;
    update(_r.header.toAlignedRect());
  }
}

void MainPanelView::paintEvent(QPaintEvent* e) {
  // A nearly faded panel paints nothing at all.
  if (_fade <= 0.01) return;
  const QBTheme& theme = QBTheme::of(this);
  const QBHomeStyle& style = theme.home;
  // A repaint under a control's glow or of one line draws only what it touches.
  const QRegion dirty = e->region();
  auto touched = [&dirty](const QRectF& r) { return dirty.intersects(r.toAlignedRect().adjusted(-2, -2, 2, 2)); };
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setOpacity(_fade);

  // Header.
  if (!_icon.isNull() && touched(_r.icon)) {
    // A bilinear draw of a picture six times larger drops pixels; an averaged copy keeps its shapes.
    const qreal dpr = devicePixelRatioF();
    const QSize device = (QSizeF(_r.icon.size()) * dpr).toSize();
    // The averaged copy is rebuilt only when the icon's device size or the pixel ratio changes.
    if (_iconShown.size() != device || _iconShown.devicePixelRatio() != dpr) {
      _iconShown = _icon.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      _iconShown.setDevicePixelRatio(dpr);
    }
    p.drawPixmap(_r.icon.topLeft(), _iconShown);
  }
  // The titles stop at _titlesRight and never get a negative width.
  const qreal titlesWidth = std::max(0.0, std::min(_r.titles.right(), _titlesRight) - _r.titles.left());
  const QRectF eyebrowBox(_r.titles.left(), _r.titles.top() + 2, titlesWidth, 14);
  const QRectF titleBox(_r.titles.left(), _r.titles.top() + 13, titlesWidth, 32);
  for (const auto& [box, textStyle, line, fitted] :
       {std::tuple(eyebrowBox, style.eyebrow, QStringLiteral("QUORBI FOCUS"), &_fittedEyebrow),
        std::tuple(titleBox, style.title, QStringLiteral("Ridiz Ediz"), &_fittedTitle)}) {
    const QFont font = QBText::font(textStyle, this);
    // Each line caches its elided text and width, and recomputes them only when the box width or
    // the font changes.
    if (fitted->room != box.width() || fitted->font != font) {
      *fitted = {font, box.width(), elidedLine(QFontMetricsF(font), line, box.width()), 0};
      fitted->width = QBText::width(textStyle, fitted->shown);
    }
    // Where the left-aligned line really draws.
    const QRectF drawn(box.topLeft(), QSizeF(std::min(box.width(), fitted->width + 2), box.height()));
    // A line elided to nothing is skipped, as is one the dirty region does not touch.
    if (fitted->shown.isEmpty() || !touched(drawn)) continue;
    p.setPen(textStyle.color);
    p.setFont(font);
    p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, fitted->shown);
  }

  // Progress block: the bar is the kit's, the captions are drawn here.
  const QRectF caption = _captionBox();
  if (touched(caption)) {
    p.setPen(style.caption.color);
    p.setFont(QBText::font(style.caption, this));
    // Both captions share one box: the progress label aligned left and the block count aligned
    // right.
    p.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter, home::progressLabel(_progress, _state.mode));
    p.drawText(caption, Qt::AlignRight | Qt::AlignVCenter, home::blockLabel(_state.appStudyBlocks));
  }

  // Footer and status line.
  if (touched(_r.footer)) {
    p.setPen(style.footer.color);
    p.setFont(QBText::font(style.footer, this));
    // The footer's wording follows only whether the timer runs.
    p.drawText(_r.footer, Qt::AlignHCenter | Qt::AlignVCenter, home::footerText(_state.running));
  }
  if (touched(_r.status)) _paintStatus(p);
}

void MainPanelView::_paintStatus(QPainter& p) {
  const QBHomeStyle& style = QBTheme::of(this).home;
  // When the guard status is not shown, the guard hint takes its place in caption style,
  // word-wrapped from the top.
  if (!home::statusLineShowsGuard(_config, _state.running, _state.mode)) {
    p.setPen(style.caption.color);
    p.setFont(QBText::font(style.caption, this));
    const QFontMetricsF fm(p.font());
    QString text = home::guardHintText(_config);
    if (fm.horizontalAdvance(text) > _r.status.width() * 2)
      text = fm.elidedText(text, Qt::ElideRight, _r.status.width() * 2);
    p.drawText(_r.status, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
    return;
  }
  const home::StatusTone tone = home::statusTone(_state.status);
  const QColor color = toneColor(style, tone);
  const QFont font = QBText::font(style.status, this);
  const QFontMetricsF fm(font);
  // The 24 px kept back hold the 14 px icon, the 6 px gap and a little slack.
  const QString text = fm.elidedText(_state.status, Qt::ElideRight, _r.status.width() - 24);
  const double textWidth = fm.horizontalAdvance(text);
  // The icon, gap and text are centred together. With the centre at 150 and 100 px of text, the
  // icon starts at 90 and the text at 110.
  const double left = _r.status.center().x() - (textWidth + 20) / 2;
  const QRectF iconBox(left, _r.status.top() + 1, 14, 14);
  paintToneIcon(p, iconBox, tone, color);
  p.setPen(color);
  p.setFont(font);
  // The text box is 2 px wider than its measure so the last glyph is not clipped.
  p.drawText(QRectF(iconBox.right() + 6, _r.status.top(), textWidth + 2, 16), Qt::AlignLeft | Qt::AlignVCenter, text);
}
