#include "screens/home/compact_panel_view.h"

#include <QPainter>

#include "kit/buttons.h"
#include "kit/frosted_panel.h"
#include "kit/qb_text.h"
#include "kit/slim_progress.h"
#include "platform/own_window.h"
#include "screens/home/home_layout.h"

namespace {

constexpr int kWindowRadius = 22;  // the compact window's rounded outline

QuorbiButton* smallButton(const QString& label, std::function<void()> action, QWidget* parent) {
  return qbButton(qbbuttons::stretched(qbbuttons::small(qbbuttons::secondary)), label, std::move(action), {}, parent);
}

}  // namespace

CompactPanelView::CompactPanelView(const HomeActions* actions, bool isWidget, QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_NoSystemBackground);
  _toggle = smallButton(home::compactToggleLabel(false), HomeActions::later(&actions->toggleTimer), this);
  _second = smallButton(home::compactSecondLabel(isWidget),
                        HomeActions::later(isWidget ? &actions->back : &actions->fullView), this);
  _progress = new QBSlimProgress(0, this);
  setState(_mode, _running);
}

void CompactPanelView::setState(TimerMode mode, bool running) {
  _mode = mode;
  _running = running;
  // Start is the primary kind, or the secondary one where the look says so.
  const QBTheme& theme = QBTheme::of(this);
  QuorbiButton::Params toggle = _toggle->params();
  toggle.label = home::compactToggleLabel(running);
  toggle.kind = running                            ? QuorbiButtonKind::danger
                : theme.home.compactStartSecondary ? QuorbiButtonKind::secondary
                                                   : QuorbiButtonKind::primary;
  _toggle->setAccessibleName(toggle.label);
  _toggle->setParams(std::move(toggle));
  _placeProgress();  // the look may have changed the bar's height
  update(home::compactRects(size()).mode.toAlignedRect());
}

void CompactPanelView::setTick(const QString& text, double progress) {
  _progress->setProgress(progress);
  if (text == _text) return;
  _text = text;
  update(home::compactRects(size()).time.toAlignedRect().adjusted(-2, -2, 2, 2));
}

void CompactPanelView::setTransparentWindow(bool transparent) {
  if (transparent == _transparent) return;
  _transparent = transparent;
  update();
}

QList<QWidget*> CompactPanelView::buttons() const { return {_toggle, _second}; }

void CompactPanelView::resizeEvent(QResizeEvent*) {
  const auto r = home::compactRects(size());
  _toggle->setGeometry(r.toggle.toRect());
  _second->setGeometry(r.second.toRect());
  _placeProgress();
}

// The bar keeps the look's own height, centred on its place.
void CompactPanelView::_placeProgress() {
  const auto r = home::compactRects(size());
  const int bar = _progress->sizeHint().height();
  _progress->setGeometry(QRectF(r.progress.left(), r.progress.center().y() - bar / 2.0, r.progress.width(), bar).toRect());
}

void CompactPanelView::paintEvent(QPaintEvent*) {
  const QBTheme& theme = QBTheme::of(this);
  const QBHomeStyle& style = theme.home;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const auto r = home::compactRects(size());
  if (_transparent) {
    FrostedPanel::Params card;
    card.fillOpacity = 0.92;
    card.blurSigma = 20;
    card.mediumShadow = true;
    card.radius = kWindowRadius;
    // Nothing of the desktop shows through a transparent window's capture: no blur.
    FrostedPanel::paintPanel(p, r.panel.adjusted(1, 1, -1, -1), FrostedPanel::resolve(theme, card), nullptr);
  } else {
    if (style.compactOutlineWidth > 0) {
      // The window's stepped shape is the outline's outer edge: whatever of the shape lies
      // outside the fill is outline, so no fill shows beyond it at the corners.
      const qreal w = style.compactOutlineWidth;
      p.setClipRegion(roundedRegion(size(), kWindowRadius));
      p.fillRect(rect(), style.compactOutline);
      p.fillPath(qbRoundedRect(QRectF(rect()).adjusted(w, w, -w, -w), kWindowRadius - w), style.compactFill);
      p.setClipping(false);
    } else {
      p.fillRect(rect(), style.compactFill);
    }
  }
  QBTextOptions centred;
  centred.align = Qt::AlignCenter;
  centred.elide = false;
  p.setPen(style.compactMode.color);
  p.setFont(QBText::font(style.compactMode, this));
  p.drawText(r.mode, Qt::AlignCenter, home::compactModeLabel(_mode));
  QBText::draw(p, r.time, style.compactClock, _text, centred);
}
