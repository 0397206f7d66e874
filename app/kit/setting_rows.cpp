/*
 * Paints and lays out settings rows and chips for the kit's controls. SettingCard draws a rounded,
 * outlined card with a title and holds a child widget below it. FileRow lays out a labelled text
 * field with Browse and Default buttons, and AppearanceRow shows a title and subtitle beside an
 * optional trailing widget. The chips are pill shapes that share paintChipBox: a removable chip, a
 * dashed "Add" chip drawn with DashedRRectPainter, and a selectable chip whose check mark animates
 * in and widens it. Sizes come from QBTheme::of(this).settingRows, and colours come from
 * drawTheme() at paint time.
 */
#include "kit/setting_rows.h"

#include <QPainter>

#include "kit/buttons.h"
#include "kit/form_controls.h"
#include "kit/qb_text.h"

// ---- SettingCard

SettingCard::SettingCard(QString title, QWidget* child, QWidget* parent) : QBControl(parent), _title(std::move(title)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  const QBSettingRowLook& look = QBTheme::of(parent).settingRows;
  const int titleH = static_cast<int>(std::ceil(QBText::lineHeight(look.cardTitle)));
  // The child's top margin leaves room for padding, one title line and the gap: with padY 16, a
  // title lineHeight of 20.4 (ceiled to 21) and gap 8, the child starts 45 px down.
  setChild(child, QMargins(look.cardPadX, look.cardPadY + titleH + look.cardTitleGap, look.cardPadX, look.cardPadY));
}

void SettingCard::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  const QBSettingRowLook& look = t.settingRows;
  // Fills first, then strokes, so the outline sits on top of the fill.
  p.fillPath(qbRoundedRect(box, look.cardRadius), fill(t));
  qbStrokeRoundedBox(p, box, look.cardRadius, look.outlineWidth, t.border);
  const QBTextStyle title = look.cardTitle.withColor(t.ink);
  // The title box is one title line tall, inside the horizontal padding, in the space left above
  // the child.
  QBText::draw(p, QRectF(box.left() + look.cardPadX, box.top() + look.cardPadY, box.width() - 2 * look.cardPadX,
                         QBText::lineHeight(title)),
               title, _title);
}

// ---- FileRow

FileRow::FileRow(QString label, QBTextController* controller, std::function<void()> onBrowse,
                 std::function<void()> onDefault, std::optional<QString> subtext, QWidget* parent)
    : QBControl(parent), _label(std::move(label)), _subtext(std::move(subtext)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  _field = new QuorbiTextField(controller, {}, this);
  // The label is painted rather than shown as a widget, so the field carries it as its accessible
  // name.
  _field->setAccessibleName(_label);
  _browse = new SmallPanelButton(QStringLiteral("Browse"), std::move(onBrowse), this);
  _default = new SmallPanelButton(QStringLiteral("Default"), std::move(onDefault), this);
  // The height is fixed once, from the theme in effect at construction.
  setFixedHeight(sizeHint().height());
}

qreal FileRow::_headerHeight() const {
  const QBTheme& t = QBTheme::of(this);
  qreal h = QBText::lineHeight(t.settingRows.fileLabel);
  // Subtext adds a gap and one caption line under the label.
  if (_subtext) h += t.settingRows.fileSubtextGap + QBText::lineHeight(t.textStyles.caption);
  return h;
}

QSize FileRow::sizeHint() const {
  const QBSettingRowLook& look = QBTheme::of(this).settingRows;
  return QSize(look.rowWidth, static_cast<int>(std::ceil(_headerHeight() + look.fileFieldGap + look.fieldHeight)));
}

void FileRow::resizeEvent(QResizeEvent*) {
  const QBSettingRowLook& look = QBTheme::of(this).settingRows;
  const int top = static_cast<int>(std::ceil(_headerHeight() + look.fileFieldGap));
  const int w = width(), bw = look.fileButtonWidth;
  // The buttons are right-aligned, Default at the edge and Browse left of it. With w 400, bw 80,
  // gap 8 and a right gap of 12, Default is at x 320, Browse at 232, and the field is 220 wide.
  _default->move(w - bw, top + look.fileButtonTop);
  _browse->move(w - bw - look.fileButtonGap - bw, top + look.fileButtonTop);
  // The field width is clamped at 0 when the row is narrower than the buttons.
  _field->setGeometry(0, top, std::max(0, w - bw - look.fileButtonGap - bw - look.fileFieldRightGap), look.fieldHeight);
}

void FileRow::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  const QBTextStyle label = t.settingRows.fileLabel.withColor(t.ink);
  QBText::draw(p, QRectF(box.left(), box.top(), box.width(), QBText::lineHeight(label)), label, _label);
  if (_subtext) {
    // The subtext's top matches the offset _headerHeight adds, so it lines up with the reserved
    // space.
    const qreal y = box.top() + QBText::lineHeight(label) + t.settingRows.fileSubtextGap;
    QBText::draw(p, QRectF(box.left(), y, box.width(), QBText::lineHeight(t.textStyles.caption)), t.textStyles.caption,
                 *_subtext);
  }
}

// ---- AppearanceRow

AppearanceRow::AppearanceRow(QString title, QString subtitle, QWidget* trailing, QWidget* parent)
    : QBControl(parent), _title(std::move(title)), _subtitle(std::move(subtitle)), _trailing(trailing) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Reparenting puts the trailing widget inside the row, where resizeEvent positions it.
  if (_trailing) _trailing->setParent(this);
  setFixedHeight(sizeHint().height());
}

QSize AppearanceRow::sizeHint() const {
  const QBTheme& t = QBTheme::of(this);
  const QBSettingRowLook& look = t.settingRows;
  const qreal text =
      QBText::lineHeight(t.textStyles.bodyStrong) + look.appearanceTextGap + QBText::lineHeight(t.textStyles.caption);
  const qreal trailing = _trailing ? _trailing->sizeHint().height() : 0;
  // The row is as tall as the taller of the two text lines and the trailing widget, plus
  // appearancePad.
  return QSize(look.rowWidth, static_cast<int>(std::ceil(std::max(text, trailing) + look.appearancePad)));
}

void AppearanceRow::resizeEvent(QResizeEvent*) {
  if (!_trailing) return;
  const QSize s = _trailing->sizeHint();
  // The trailing widget keeps its size hint, sits flush right and is centred vertically.
  _trailing->setGeometry(width() - s.width(), (height() - s.height()) / 2, s.width(), s.height());
}

void AppearanceRow::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  const qreal gap = t.settingRows.appearanceTextGap;
  const qreal trailingW = _trailing ? _trailing->sizeHint().width() + t.settingRows.appearanceTrailingGap : 0;
  // The text width excludes the trailing widget and its gap, and never goes below 0.
  const qreal w = std::max<qreal>(0, box.width() - trailingW);
  const qreal th = QBText::lineHeight(t.textStyles.bodyStrong), sh = QBText::lineHeight(t.textStyles.caption);
  // Title, gap and subtitle are centred as one block.
  const qreal top = box.top() + (box.height() - th - gap - sh) / 2;
  QBText::draw(p, QRectF(box.left(), top, w, th), t.textStyles.bodyStrong, _title);
  QBText::draw(p, QRectF(box.left(), top + th + gap, w, sh), t.textStyles.caption, _subtitle);
}

// ---- DashedRRectPainter

QList<std::pair<qreal, qreal>> DashedRRectPainter::dashSegments(qreal length) {
  QList<std::pair<qreal, qreal>> out;
  // Each dash is kDash long, followed by a kGap; the last dash is clipped to the length, and none
  // starts at or beyond it.
  for (qreal d = 0; d < length;) {
    const qreal end = std::min(d + kDash, length);
    out.append({d, end});
    d = end + kGap;
  }
  return out;
}

void DashedRRectPainter::paint(QPainter& p, const QRectF& box) const {
  const QPainterPath outline = qbRoundedRect(box, radius);
  const qreal length = outline.length();
  // A zero-length outline, as from an empty box, draws nothing.
  if (length <= 0) return;
  QPen pen(color, strokeWidth);
  // Flat caps end each dash exactly at its length instead of extending it by the pen width.
  pen.setCapStyle(Qt::FlatCap);
  p.save();
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  for (const auto& [from, to] : dashSegments(length)) {
    QPainterPath dash(outline.pointAtPercent(outline.percentAtLength(from)));
    // The dash is sampled every 1 unit along the outline, so it bends around corners instead of
    // cutting across them.
    for (qreal d = from + 1; d < to; d += 1) dash.lineTo(outline.pointAtPercent(outline.percentAtLength(d)));
    // The exact end point is added so the dash is not short by the last fraction of a unit.
    dash.lineTo(outline.pointAtPercent(outline.percentAtLength(to)));
    p.drawPath(dash);
  }
  p.restore();
}

// ---- QBChip

QBChip::QBChip(QString label, std::function<void()> onRemove, QWidget* parent)
    : QBControl(parent), _label(std::move(label)) {
  // onRemove becomes the click handler of the whole control; removeButtonRect is used here only
  // for painting.
  setOnClick(std::move(onRemove));
  setFixedHeight(QBTheme::of(parent).settingRows.chipHeight);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Each hover animation step triggers a refresh.
  _hover.setOwner(this, [this] { refresh(); });
}

QBTextStyle QBChip::_labelStyle() const {
  const QBTheme& t = drawTheme();
  return t.settingRows.chipText.withColor(t.inkSoft);
}

QSize QBChip::sizeHint() const {
  const QBSettingRowLook& look = QBTheme::of(this).settingRows;
  // The width is the left pad, the label, a gap, the remove button and its inset from the right
  // edge.
  const qreal w = look.chipPadLeft + QBText::width(_labelStyle(), _label, this) + look.chipLabelGap + look.removeSize +
                  look.removeInset;
  return QSize(static_cast<int>(std::ceil(w)), look.chipHeight);
}

QRectF QBChip::removeButtonRect() const {
  const QBSettingRowLook& look = QBTheme::of(this).settingRows;
  const qreal s = look.removeSize;
  // The square button is inset from the right edge and centred vertically.
  return QRectF(width() - look.removeInset - s, (height() - s) / 2.0, s, s);
}

void QBChip::onStateChanged() {
  _hover.setTarget(hovered() ? 1 : 0, drawTheme().settingRows.hoverMs);
  refresh();
}

namespace {

// The fill of a fully rounded chip over its offset shadow, and its outline.
void paintChipBox(QPainter& p, const QBTheme& t, const QRectF& box, QColor fill, QColor outline) {
  const QBSettingRowLook& look = t.settingRows;
  // A radius of half the height gives fully rounded ends.
  const qreal r = box.height() / 2;
  // The optional shadow is the same pill, offset by chipSolidShadow and filled with ink, painted
  // before the fill so it shows only beyond it.
  if (look.chipSolidShadow) p.fillPath(qbRoundedRect(box.translated(*look.chipSolidShadow), r), t.ink);
  p.fillPath(qbRoundedRect(box, r), fill);
  qbStrokeRoundedBox(p, box, r, look.outlineWidth, outline);
}

}  // namespace

void QBChip::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  const QBSettingRowLook& look = t.settingRows;
  paintChipBox(p, t, box, t.surface, t.border);
  const QRectF button = removeButtonRect().translated(box.topLeft());
  const qreal left = box.left() + look.chipPadLeft;
  // The label ends one gap before the remove button, with width clamped at 0.
  QBText::draw(p, QRectF(left, box.top(), std::max<qreal>(0, button.left() - look.chipLabelGap - left), box.height()),
               _labelStyle(), _label);
  const qreal h = _hover.value();
  // As hover rises, a sunken backdrop fades in behind the button and the icon moves from faint to
  // full ink.
  if (h > 0) p.fillPath(qbRoundedRect(button, look.removeRadius), qbScaleAlpha(t.surfaceSunken, h));
  qbPaintIcon(p, button, QString::fromLatin1(qbicon::close), look.removeIcon, qbLerpColor(t.inkFaint, t.ink, h));
}

// ---- QBChipAdd

QBChipAdd::QBChipAdd(std::function<void()> onTap, QWidget* parent) : QBControl(parent) {
  setOnClick(std::move(onTap));
  setFixedHeight(QBTheme::of(parent).settingRows.chipHeight);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize QBChipAdd::sizeHint() const {
  const QBSettingRowLook& look = QBTheme::of(this).settingRows;
  const qreal text = QBText::width(look.chipText, QStringLiteral("Add"), this);
  return QSize(static_cast<int>(std::ceil(look.addPad + look.addIcon + look.addIconGap + text + look.addPad)),
               look.chipHeight);
}

DashedRRectPainter QBChipAdd::dashPainter() const {
  const QBTheme& t = drawTheme();
  // The dashed border turns stronger while hovered.
  return {hovered() ? t.borderStrong : t.border, 999, t.settingRows.outlineWidth};
}

void QBChipAdd::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  const QBSettingRowLook& look = t.settingRows;
  const DashedRRectPainter dashes = dashPainter();
  const qreal h = dashes.strokeWidth / 2;
  // The box is inset by half the stroke so the stroke stays inside the widget.
  dashes.paint(p, box.adjusted(h, h, -h, -h));
  const QColor c = hovered() ? t.ink : t.inkFaint;
  const QBTextStyle text = look.chipText.withColor(c);
  const qreal tw = QBText::width(text, QStringLiteral("Add"), p.device());
  // Icon, gap and text are centred together as one group.
  const qreal x = box.left() + (box.width() - (look.addIcon + look.addIconGap + tw)) / 2;
  qbPaintIcon(p, QRectF(x, box.top(), look.addIcon, box.height()), QString::fromLatin1(qbicon::add), look.addIcon, c);
  // One pixel of slack keeps the box at least as wide as the measured text, so elision never cuts
  // "Add".
  QBText::draw(p, QRectF(x + look.addIcon + look.addIconGap, box.top(), tw + 1, box.height()), text,
               QStringLiteral("Add"));
}

// ---- SmartContextFieldChip

SmartContextFieldChip::SmartContextFieldChip(QString label, bool selected, std::function<void()> onTap, QWidget* parent)
    : QBControl(parent), _label(std::move(label)), _selected(selected), _check(selected ? 1 : 0) {
  setOnClick(std::move(onTap));
  setFixedHeight(QBTheme::of(parent).settingRows.chipHeight);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The check's progress changes sizeHint's width, so each animation step also requests new
  // geometry.
  _check.setOwner(this, [this] {
    updateGeometry();
    refresh();
  });
  _hover.setOwner(this, [this] { refresh(); });
}

SmartContextFieldChip::Colors SmartContextFieldChip::colors(const QBTheme& t, bool selected, bool hovered) {
  if (selected) {
    const QColor c = t.controls.selectedFill;
    // When selected, the fill and outline share the same colour.
    return {c, c, t.controls.onSelectedChip};
  }
  if (hovered) return {t.surfaceSunken, t.borderStrong, t.ink};
  return {t.surface, t.border, t.inkSoft};
}

void SmartContextFieldChip::setSelected(bool selected) {
  if (selected == _selected) return;
  _selected = selected;
  // Selecting or deselecting animates the check over checkMs instead of jumping.
  _check.animateTo(selected ? 1 : 0, drawTheme().settingRows.checkMs);
  refresh();
}

void SmartContextFieldChip::onStateChanged() {
  _hover.setTarget(hovered() ? 1 : 0, drawTheme().settingRows.hoverMs);
  refresh();
}

QBTextStyle SmartContextFieldChip::_labelStyle(const QBTheme& t) const {
  const QBSettingRowLook& look = t.settingRows;
  // A selected label uses a different weight, which also changes the chip's width.
  return _selected ? look.fieldChipText.withWeight(look.fieldChipSelectedWeight) : look.fieldChipText;
}

QSize SmartContextFieldChip::sizeHint() const {
  const QBTheme& t = QBTheme::of(this);
  const QBSettingRowLook& look = t.settingRows;
  // The width grows with the check's progress: with checkAdvance 18 at 0.5, 9 px are added.
  const qreal w = look.fieldChipPad + look.checkAdvance * _check.value() + QBText::width(_labelStyle(t), _label, this) +
                  look.fieldChipPad;
  return QSize(static_cast<int>(std::ceil(w)), look.chipHeight);
}

void SmartContextFieldChip::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  const Colors hoverless = colors(t, _selected, false), hov = colors(t, _selected, true);
  // Hover is ignored while selected, so the selected colours stay fixed.
  const qreal h = _selected ? 0 : _hover.value();
  const QColor fill = qbLerpColor(hoverless.fill, hov.fill, h);
  const QColor outline = qbLerpColor(hoverless.outline, hov.outline, h);
  const QColor content = qbLerpColor(hoverless.content, hov.content, h);
  const QBSettingRowLook& look = t.settingRows;
  paintChipBox(p, t, box, fill, outline);
  const qreal check = _check.value();
  qreal x = box.left() + look.fieldChipPad;
  if (check > 0) {
    p.save();
    // The check fades in with its progress, on top of any opacity the painter already has.
    p.setOpacity(p.opacity() * check);
    qbPaintIcon(p, QRectF(x, box.top(), look.checkIcon, box.height()), QString::fromLatin1(qbicon::check), look.checkIcon,
                content);
    p.restore();
    // The label slides right as the check grows, by the same amount sizeHint adds.
    x += look.checkAdvance * check;
  }
  const QBTextStyle text = _labelStyle(t).withColor(content);
  // The label box ends at the right pad, with one pixel of slack against rounding.
  QBText::draw(p, QRectF(x, box.top(), std::max<qreal>(0, box.right() - look.fieldChipPad - x + 1), box.height()), text,
               _label);
}
