#include "kit/setting_rows.h"

#include <QPainter>

#include "kit/buttons.h"
#include "kit/form_controls.h"
#include "kit/qb_text.h"

namespace {

QBTextStyle bodyText(const QBTheme& t, qreal size, int weight, qreal height, QColor color) {
  return QBTextStyle::plain(t.textStyles.body.family, size, weight, height, color);
}

QBTextStyle cardTitle(const QBTheme& t) { return bodyText(t, 20, 800, 1.2, t.ink); }

}  // namespace

// ---- SettingCard

SettingCard::SettingCard(QString title, QWidget* child, QWidget* parent) : QBControl(parent), _title(std::move(title)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  const int titleH = static_cast<int>(std::ceil(QBText::lineHeight(cardTitle(QBTheme::of(parent)))));
  setChild(child, QMargins(22, 18 + titleH + 16, 22, 18));
}

void SettingCard::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  p.fillPath(qbRoundedRect(box, 14), fill(t));
  qbStrokeRoundedBox(p, box, 14, t.outline(), t.border);
  const QBTextStyle title = cardTitle(t);
  QBText::draw(p, QRectF(box.left() + 22, box.top() + 18, box.width() - 44, QBText::lineHeight(title)), title, _title);
}

// ---- FileRow

FileRow::FileRow(QString label, QBTextController* controller, std::function<void()> onBrowse,
                 std::function<void()> onDefault, std::optional<QString> subtext, QWidget* parent)
    : QBControl(parent), _label(std::move(label)), _subtext(std::move(subtext)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  _field = new QuorbiTextField(controller, {}, this);
  _field->setAccessibleName(_label);
  _browse = new SmallPanelButton(QStringLiteral("Browse"), std::move(onBrowse), this);
  _default = new SmallPanelButton(QStringLiteral("Default"), std::move(onDefault), this);
  setFixedHeight(sizeHint().height());
}

qreal FileRow::_headerHeight() const {
  const QBTheme& t = QBTheme::of(this);
  qreal h = QBText::lineHeight(bodyText(t, 13, 500, 1.2, t.ink));
  if (_subtext) h += 2 + QBText::lineHeight(t.textStyles.caption);
  return h;
}

QSize FileRow::sizeHint() const { return QSize(420, static_cast<int>(std::ceil(_headerHeight() + 6 + 40))); }

void FileRow::resizeEvent(QResizeEvent*) {
  const int top = static_cast<int>(std::ceil(_headerHeight() + 6));
  const int w = width();
  _default->move(w - 64, top + 5);
  _browse->move(w - 64 - 8 - 64, top + 5);
  _field->setGeometry(0, top, std::max(0, w - 64 - 8 - 64 - 10), 40);
}

void FileRow::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  const QBTextStyle label = bodyText(t, 13, 500, 1.2, t.ink);
  QBText::draw(p, QRectF(box.left(), box.top(), box.width(), QBText::lineHeight(label)), label, _label);
  if (_subtext) {
    const qreal y = box.top() + QBText::lineHeight(label) + 2;
    QBText::draw(p, QRectF(box.left(), y, box.width(), QBText::lineHeight(t.textStyles.caption)), t.textStyles.caption,
                 *_subtext);
  }
}

// ---- AppearanceRow

AppearanceRow::AppearanceRow(QString title, QString subtitle, QWidget* trailing, QWidget* parent)
    : QBControl(parent), _title(std::move(title)), _subtitle(std::move(subtitle)), _trailing(trailing) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  if (_trailing) _trailing->setParent(this);
  setFixedHeight(sizeHint().height());
}

QSize AppearanceRow::sizeHint() const {
  const QBTheme& t = QBTheme::of(this);
  const qreal text = QBText::lineHeight(t.textStyles.bodyStrong) + 2 + QBText::lineHeight(t.textStyles.caption);
  const qreal trailing = _trailing ? _trailing->sizeHint().height() : 0;
  return QSize(420, static_cast<int>(std::ceil(std::max(text, trailing) + 8)));
}

void AppearanceRow::resizeEvent(QResizeEvent*) {
  if (!_trailing) return;
  const QSize s = _trailing->sizeHint();
  _trailing->setGeometry(width() - s.width(), (height() - s.height()) / 2, s.width(), s.height());
}

void AppearanceRow::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  const qreal trailingW = _trailing ? _trailing->sizeHint().width() + 12 : 0;
  const qreal w = std::max<qreal>(0, box.width() - trailingW);
  const qreal th = QBText::lineHeight(t.textStyles.bodyStrong), sh = QBText::lineHeight(t.textStyles.caption);
  const qreal top = box.top() + (box.height() - th - 2 - sh) / 2;
  QBText::draw(p, QRectF(box.left(), top, w, th), t.textStyles.bodyStrong, _title);
  QBText::draw(p, QRectF(box.left(), top + th + 2, w, sh), t.textStyles.caption, _subtitle);
}

// ---- DashedRRectPainter

QList<std::pair<qreal, qreal>> DashedRRectPainter::dashSegments(qreal length) {
  QList<std::pair<qreal, qreal>> out;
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
  if (length <= 0) return;
  QPen pen(color, strokeWidth);
  pen.setCapStyle(Qt::FlatCap);
  p.save();
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  for (const auto& [from, to] : dashSegments(length)) {
    QPainterPath dash(outline.pointAtPercent(outline.percentAtLength(from)));
    for (qreal d = from + 1; d < to; d += 1) dash.lineTo(outline.pointAtPercent(outline.percentAtLength(d)));
    dash.lineTo(outline.pointAtPercent(outline.percentAtLength(to)));
    p.drawPath(dash);
  }
  p.restore();
}

// ---- QBChip

QBChip::QBChip(QString label, std::function<void()> onRemove, QWidget* parent)
    : QBControl(parent), _label(std::move(label)) {
  setOnClick(std::move(onRemove));
  setFixedHeight(28);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  _hover.setOwner(this, [this] { refresh(); });
}

QBTextStyle QBChip::_labelStyle() const {
  const QBTheme& t = drawTheme();
  return bodyText(t, 12, t.isQuorbi() ? 600 : 500, 1.0, t.inkSoft);
}

QSize QBChip::sizeHint() const {
  return QSize(static_cast<int>(std::ceil(12 + QBText::width(_labelStyle(), _label, this) + 6 + 16 + 4)), 28);
}

QRectF QBChip::removeButtonRect() const { return QRectF(width() - 4 - 16, (height() - 16) / 2.0, 16, 16); }

void QBChip::onStateChanged() {
  _hover.setTarget(hovered() ? 1 : 0, 120);
  refresh();
}

void QBChip::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  const qreal r = box.height() / 2;
  if (t.isQuorbi()) p.fillPath(qbRoundedRect(box.translated(1.5, 1.5), r), t.ink);
  p.fillPath(qbRoundedRect(box, r), t.surface);
  qbStrokeRoundedBox(p, box, r, t.outline(), t.border);
  const QRectF button = removeButtonRect().translated(box.topLeft());
  QBText::draw(p, QRectF(box.left() + 12, box.top(), std::max<qreal>(0, button.left() - 6 - box.left() - 12), box.height()),
               _labelStyle(), _label);
  const qreal h = _hover.value();
  if (h > 0) p.fillPath(qbRoundedRect(button, 8), qbScaleAlpha(t.surfaceSunken, h));
  qbPaintIcon(p, button, QString::fromLatin1(qbicon::close), 10, qbLerpColor(t.inkFaint, t.ink, h));
}

// ---- QBChipAdd

QBChipAdd::QBChipAdd(std::function<void()> onTap, QWidget* parent) : QBControl(parent) {
  setOnClick(std::move(onTap));
  setFixedHeight(28);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize QBChipAdd::sizeHint() const {
  const QBTheme& t = QBTheme::of(this);
  const qreal text = QBText::width(bodyText(t, 12, t.isQuorbi() ? 600 : 500, 1.0, t.ink), QStringLiteral("Add"), this);
  return QSize(static_cast<int>(std::ceil(10 + 12 + 4 + text + 10)), 28);
}

DashedRRectPainter QBChipAdd::dashPainter() const {
  const QBTheme& t = drawTheme();
  return {hovered() ? t.borderStrong : t.border, 999, t.outline()};
}

void QBChipAdd::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  const DashedRRectPainter dashes = dashPainter();
  const qreal h = dashes.strokeWidth / 2;
  dashes.paint(p, box.adjusted(h, h, -h, -h));
  const QColor c = hovered() ? t.ink : t.inkFaint;
  const QBTextStyle text = bodyText(t, 12, t.isQuorbi() ? 600 : 500, 1.0, c);
  const qreal tw = QBText::width(text, QStringLiteral("Add"), p.device());
  const qreal x = box.left() + (box.width() - (12 + 4 + tw)) / 2;
  qbPaintIcon(p, QRectF(x, box.top(), 12, box.height()), QString::fromLatin1(qbicon::add), 12, c);
  QBText::draw(p, QRectF(x + 16, box.top(), tw + 1, box.height()), text, QStringLiteral("Add"));
}

// ---- SmartContextFieldChip

SmartContextFieldChip::SmartContextFieldChip(QString label, bool selected, std::function<void()> onTap, QWidget* parent)
    : QBControl(parent), _label(std::move(label)), _selected(selected), _check(selected ? 1 : 0) {
  setOnClick(std::move(onTap));
  setFixedHeight(28);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  _check.setOwner(this, [this] {
    updateGeometry();
    refresh();
  });
  _hover.setOwner(this, [this] { refresh(); });
}

SmartContextFieldChip::Colors SmartContextFieldChip::colors(const QBTheme& t, bool selected, bool hovered) {
  if (selected) {
    const QColor c = t.controls.selectedFill;
    return {c, c, t.controls.onSelectedChip};
  }
  if (hovered) return {t.surfaceSunken, t.borderStrong, t.ink};
  return {t.surface, t.border, t.inkSoft};
}

void SmartContextFieldChip::setSelected(bool selected) {
  if (selected == _selected) return;
  _selected = selected;
  _check.animateTo(selected ? 1 : 0, 120);
  refresh();
}

void SmartContextFieldChip::onStateChanged() {
  _hover.setTarget(hovered() ? 1 : 0, 120);
  refresh();
}

QSize SmartContextFieldChip::sizeHint() const {
  const QBTheme& t = QBTheme::of(this);
  const QBTextStyle text = bodyText(t, 12, _selected || t.isQuorbi() ? 700 : 500, 1.0, t.ink);
  return QSize(static_cast<int>(std::ceil(10 + 18 * _check.value() + QBText::width(text, _label, this) + 10)), 28);
}

void SmartContextFieldChip::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  const Colors hoverless = colors(t, _selected, false), hov = colors(t, _selected, true);
  const qreal h = _selected ? 0 : _hover.value();
  const QColor fill = qbLerpColor(hoverless.fill, hov.fill, h);
  const QColor outline = qbLerpColor(hoverless.outline, hov.outline, h);
  const QColor content = qbLerpColor(hoverless.content, hov.content, h);
  const qreal r = box.height() / 2;
  if (t.isQuorbi()) p.fillPath(qbRoundedRect(box.translated(1.5, 1.5), r), t.ink);
  p.fillPath(qbRoundedRect(box, r), fill);
  qbStrokeRoundedBox(p, box, r, t.outline(), outline);
  const qreal check = _check.value();
  qreal x = box.left() + 10;
  if (check > 0) {
    p.save();
    p.setOpacity(p.opacity() * check);
    qbPaintIcon(p, QRectF(x, box.top(), 13, box.height()), QString::fromLatin1(qbicon::check), 13, content);
    p.restore();
    x += 18 * check;
  }
  const QBTextStyle text = bodyText(t, 12, _selected || t.isQuorbi() ? 700 : 500, 1.0, content);
  QBText::draw(p, QRectF(x, box.top(), std::max<qreal>(0, box.right() - 10 - x + 1), box.height()), text, _label);
}
