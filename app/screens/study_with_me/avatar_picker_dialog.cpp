/*
 * Shows a full-window overlay with a centred card that holds a scrollable grid of avatar cells, a
 * Clear button when there is a current avatar, and Cancel and close buttons. The constructor
 * builds the card's layout and then watches the parent window, so the overlay keeps covering it
 * through every resize. resizeEvent places the card at cardRect, and paintEvent draws the dimmed
 * barrier and the card's shadow, fill and border at that same rectangle. Every button and cell
 * ends in choose, which hands out the single answer once and schedules the overlay's deletion.
 */
#include "screens/study_with_me/avatar_picker_dialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

#include "core/study_with_me/friends_model.h"
#include "kit/modal_panel.h"
#include "kit/qb_paint.h"
#include "kit/qb_text.h"
#include "kit/scroll_bars.h"
#include "screens/study_with_me/avatar_view.h"
#include "screens/study_with_me/card_controls.h"
#include "screens/study_with_me/swm_looks.h"

namespace {

// Cells per grid row; together with kPickerGap it sets each cell's side in cellSize.
constexpr int kPickerColumns = 7;
constexpr qreal kPickerGap = 8;

class AvatarCell : public QBControl {
 public:
  // AvatarGrid passes in a tap callback already bound to this cell's number, so the cell keeps no
  // link back to the dialog.
  AvatarCell(int n, bool selected, std::function<void()> onTap, QWidget* parent) : QBControl(parent), _n(n), _selected(selected) {
    setOnClick(std::move(onTap));
    setAccessibleName(QStringLiteral("Avatar %1").arg(n));
    setTracksPress(false);
  }
  bool selected() const { return _selected; }

 protected:
  void paintControl(QPainter& p, const QRectF& box) override {
    const QBTheme& t = drawTheme();
    p.setRenderHint(QPainter::Antialiasing);
    // The ring is inset by half its width because the stroke is centred on the path; a 2 px
    // selected ring is inset 1 px per side and stays inside the box.
    const qreal outline = _selected ? 2 : 1;
    const QRectF circle = box.adjusted(outline / 2, outline / 2, -outline / 2, -outline / 2);
    p.setPen(QPen(_selected ? t.accentStrong : t.border, outline));
    p.setBrush(_selected ? qbWithOpacity(t.accent, 0.18) : t.surfaceAlt);
    // Hover changes only the fill of unselected cells; the selected fill always wins.
    if (hovered() && !_selected) p.setBrush(t.surfaceSunken);
    p.drawEllipse(circle);
    // The picture sits 4 px inside the box, clear of the ring, and is clipped to a circle; when
    // picture returns null, only the fill shows.
    const QRectF inner = box.adjusted(4, 4, -4, -4);
    const QImage picture = QBAvatar::picture(_n, inner.width(), devicePixelRatioF());
    if (!picture.isNull()) {
      QPainterPath clip;
      clip.addEllipse(inner);
      p.setClipPath(clip);
      p.drawImage(inner, picture);
    }
  }

 private:
  int _n;
  bool _selected;
};

// The grid of cells; lays them out square for its width.
class AvatarGrid : public QWidget {
 public:
  // A cell is selected when its number equals current, and an empty current selects none. Cell
  // numbers start at 1.
  AvatarGrid(std::optional<int> current, std::function<void(int)> onPick, QWidget* parent) : QWidget(parent) {
    for (int n = 1; n <= swmui::kAvatarCount; ++n)
      _cells.append(new AvatarCell(n, current == n, [onPick, n] { onPick(n); }, this));
    // Height-for-width lets the scroll area derive the grid's height from its width, which keeps
    // the cells square.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  // Shares the width left after the gaps between seven columns, with a floor of 8 px: a width of
  // 520 gives (520 - 6 * 8) / 7 ≈ 67.4 px per cell.
  static qreal cellSize(int width) { return std::max(8.0, (width - kPickerGap * (kPickerColumns - 1)) / kPickerColumns); }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    // The row count rounds up, so a partial last row still takes a full row's height; the total is
    // rows times cell side plus the gaps between rows, rounded up.
    const int rows = (swmui::kAvatarCount + kPickerColumns - 1) / kPickerColumns;
    return int(std::ceil(rows * cellSize(width) + (rows - 1) * kPickerGap));
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    const qreal s = cellSize(width());
    for (int i = 0; i < _cells.size(); ++i) {
      // Cells fill row by row; index 9 lands in row 1, column 2, at x = 2 * (s + 8).
      const int r = i / kPickerColumns, c = i % kPickerColumns;
      _cells[i]->setGeometry(QRectF(c * (s + kPickerGap), r * (s + kPickerGap), s, s).toRect());
    }
  }

 private:
  QList<AvatarCell*> _cells;
};

// The card is at most 520 by 560 and is kept 24 px from each window edge; the 20 px padding
// applies on the top and sides.
constexpr qreal kPickerMaxWidth = 520, kPickerMaxHeight = 560, kPickerMargin = 24, kPickerPad = 20;

}  // namespace

AvatarPickerDialog::AvatarPickerDialog(std::optional<int> current, QBThemeMode mode,
                                       std::function<void(std::optional<int>)> answer, QWidget* window)
    : QWidget(window), _answer(std::move(answer)) {
  // Dialogs sit outside the screen's themed tree: carry the whole theme of the active look.
  QBTheme::buildThemeData(mode).applyTo(this);
  setObjectName(QStringLiteral("avatarPicker"));
  setAccessibleName(QStringLiteral("Pick one"));
  const QBTheme& t = QBTheme::of(this);
  _card = new QWidget(this);
  auto* column = new QVBoxLayout(_card);
  column->setContentsMargins(kPickerPad, kPickerPad, kPickerPad, 14);
  column->setSpacing(12);
  auto* header = new QHBoxLayout;
  auto* titles = new QVBoxLayout;
  titles->setSpacing(6);
  titles->addWidget(swmText(QStringLiteral("AVATAR"), swmEyebrow, {}, _card));
  titles->addWidget(swmText(QStringLiteral("Pick one"), swmTitle, {}, _card));
  header->addLayout(titles, 1);
  // Closing answers with nothing, the same as Cancel.
  auto* close = new QBModalCloseButton(QStringLiteral("Close"), [this] { choose(std::nullopt); }, _card);
  close->setAccessibleName(QStringLiteral("Close"));
  header->addWidget(close, 0, Qt::AlignTop);
  column->addLayout(header);

  _scroll = new QScrollArea(_card);
  _scroll->setFrameShape(QFrame::NoFrame);
  // Widget-resizable gives the grid the viewport's width, and its heightForWidth turns that width
  // into the height that scrolls.
  _scroll->setWidgetResizable(true);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _scroll->viewport()->setAutoFillBackground(false);
  qbStyleScrollBar(_scroll->verticalScrollBar(), t);
  auto* grid = new AvatarGrid(current, [this](int n) { choose(n); }, _scroll);
  _scroll->setWidget(grid);
  grid->setAutoFillBackground(false);  // setWidget turns it on
  column->addWidget(_scroll, 1);

  auto* footer = new QHBoxLayout;
  // Clear appears only when there is a current avatar and answers -1.
  if (current) footer->addWidget(new SwmTextButton(QString::fromLatin1(qbicon::close), QStringLiteral("Clear"), [this] { choose(-1); }, _card));
  footer->addStretch(1);
  footer->addWidget(new SwmTextButton({}, QStringLiteral("Cancel"), [this] { choose(std::nullopt); }, _card));
  column->addLayout(footer);

  // Watching the window's resizes keeps the overlay over the whole window; raise puts it above the
  // window's other children.
  window->installEventFilter(this);
  setGeometry(window->rect());
  raise();
}

QRectF AvatarPickerDialog::cardRect() const {
  // Each side is capped at its maximum and at the window minus both margins. A window 400 wide
  // gives w = 352 at x = 24. Below 48 px, w goes negative and the size floors at 0.
  const qreal w = std::min(kPickerMaxWidth, width() - 2 * kPickerMargin);
  const qreal h = std::min(kPickerMaxHeight, height() - 2 * kPickerMargin);
  return QRectF((width() - w) / 2, (height() - h) / 2, std::max(0.0, w), std::max(0.0, h));
}

void AvatarPickerDialog::choose(std::optional<int> answer) {
  // Moving the callback out first means any later choose, such as a second tap before deletion,
  // finds it empty and answers nothing. The overlay is hidden and queued for deletion before the
  // callback runs.
  auto done = std::exchange(_answer, {});
  hide();
  deleteLater();
  if (done) done(answer);
}

bool AvatarPickerDialog::eventFilter(QObject* watched, QEvent* event) {
  // Only resizes of the parent window are acted on; every event is still passed on.
  if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  return QWidget::eventFilter(watched, event);
}

void AvatarPickerDialog::resizeEvent(QResizeEvent*) { _card->setGeometry(cardRect().toRect()); }

// Accepting every press keeps clicks on the barrier from reaching the widgets underneath; such a
// click does not close the dialog.
void AvatarPickerDialog::mousePressEvent(QMouseEvent* e) { e->accept(); }

void AvatarPickerDialog::paintEvent(QPaintEvent*) {
  const QBTheme& t = QBTheme::of(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The barrier covers the whole window, and the card is painted at the same cardRect that
  // resizeEvent gives _card.
  p.fillRect(rect(), t.home.barrier);
  const QRectF card = cardRect();
  const AvatarPickerLook& look = qbLookOf<AvatarPickerLook>(t);
  qbPaintShadows(p, card, look.cardRadius, t.shadowLarge);
  p.fillPath(qbRoundedRect(card, look.cardRadius), t.surface);
  qbStrokeRoundedBox(p, card, look.cardRadius, look.outlineWidth, t.border);
}
