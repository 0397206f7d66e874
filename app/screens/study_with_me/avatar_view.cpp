/*
 * Draws round avatars: a shipped picture rendered from SVG when one can be found, otherwise the
 * name's initial, with an optional presence dot. picture resolves each asset once per working
 * folder and caches rendered images by file and device pixel size, so repeated paints reuse one
 * image. paint clips to a circle, draws that image or the initial, and then draws the dot outside
 * the clip. The QBAvatar widget keeps a fixed size equal to its params' size and repaints only
 * when its params change.
 */
#include "screens/study_with_me/avatar_view.h"

#include <QCache>
#include <QDir>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <cmath>

#include "core/config/data_file.h"
#include "core/study_with_me/friends_model.h"
#include "kit/qb_text.h"
#include "kit/theme/qb_theme.h"
#include "native/native_platform.h"

// Source-over for straight alpha: the result's alpha is ta + ba(1 - ta), and each channel is the
// alpha-weighted mix divided by that alpha. Red at alpha 0.5 over opaque white gives alpha 1 with
// channels (1, 0.5, 0.5).
QColor swmOver(const QColor& top, const QColor& bottom) {
  const qreal ta = top.alphaF(), ba = bottom.alphaF();
  const qreal a = ta + ba * (1 - ta);
  // Two fully transparent colours would divide by zero, so they give transparent black instead.
  if (a <= 0) return QColor(0, 0, 0, 0);
  auto channel = [&](qreal t, qreal b) { return (t * ta + b * ba * (1 - ta)) / a; };
  return QColor::fromRgbF(float(channel(top.redF(), bottom.redF())), float(channel(top.greenF(), bottom.greenF())),
                          float(channel(top.blueF(), bottom.blueF())), float(a));
}

QBAvatar::QBAvatar(QBAvatarParams params, QWidget* parent) : QWidget(parent), _params(std::move(params)) {
  setAttribute(Qt::WA_TranslucentBackground);
  // Fixed to the square of params.size so layouts cannot stretch it.
  setFixedSize(sizeHint());
}

namespace {
QString existingAsset(const QString& path) {
  const auto found = resolveExistingFile(toStdString(path));
  return found ? toQString(*found) : QString();
}
}  // namespace

QString QBAvatar::assetPathFor(int n) { return swmui::avatarAssetPath(n); }

QImage QBAvatar::picture(std::optional<int> avatarId, qreal size, qreal dpr) {
  const QString asset = swmui::avatarPicturePath(avatarId);
  if (asset.isEmpty() || size <= 0) return {};
  // Device pixels, rounded up and at least 1: size 32 at dpr 1.5 renders 48 px.
  const int px = std::max(1, int(std::ceil(size * dpr)));
  // Where each picture was found (resolution depends on the working folder), and the rendered
  // pictures by file and device size; a file that is missing or unreadable draws the initial.
  static QHash<QString, QString> found;
  // Each entry costs its image's bytes, up to 4 MiB in total; beyond that QCache drops the least
  // recently used entries.
  static QCache<QString, QImage> rendered(4 * 1024 * 1024);
  // The working folder is part of the key because resolving a relative asset depends on it. A
  // failed lookup is stored as an empty path, so a missing file is not searched for again.
  const QString where = QDir::currentPath() + QLatin1Char('|') + asset;
  auto known = found.constFind(where);
  if (known == found.constEnd()) known = found.insert(where, existingAsset(asset));
  const QString& file = *known;
  if (file.isEmpty()) return {};
  const QString key = file + QLatin1Char('@') + QString::number(px);
  if (const QImage* hit = rendered.object(key)) return *hit;
  QImage image;
  QSvgRenderer svg(file);
  // An SVG that won't load leaves the image null. That null is cached too, at cost 1, so later
  // paints draw the initial without reading the file again.
  if (svg.isValid()) {
    image = QImage(px, px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.setAspectRatioMode(Qt::KeepAspectRatio);
    svg.render(&painter, QRectF(0, 0, px, px));
    painter.end();
    // The ratio makes drawImage into a rectangle of logical size map device pixels one to one.
    image.setDevicePixelRatio(dpr);
  }
  rendered.insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes()));
  return image;
}

void QBAvatar::paint(QPainter& p, QPointF topLeft, const QBAvatarParams& params, const QBTheme& theme) {
  const QRectF box(topLeft, QSizeF(params.size, params.size));
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath round;
  round.addEllipse(box);
  // IntersectClip keeps any clip the caller already set.
  p.setClipPath(round, Qt::IntersectClip);
  const QImage image = picture(params.avatarId, params.size, p.device() ? p.device()->devicePixelRatioF() : 1.0);
  if (!image.isNull()) {
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(box, image);
  } else {
    // The initial is drawn at 45% of the diameter: 14.4 px for a 32 px avatar.
    QBTextStyle style = theme.textStyles.bodyStrong.withSize(0.45 * params.size).withHeight(1.0).withColor(theme.ink);
    QBText::draw(p, box, style, swmui::avatarInitial(params.displayName), {.align = Qt::AlignCenter, .elide = false});
  }
  p.restore();
  // The dot is drawn after restore, outside the round clip, at the box's bottom-right corner. A
  // surface-coloured disc under a coloured one 1.5 px smaller on each side gives it a ring.
  if (params.statusColor) {
    const qreal d = swmui::avatarDotDiameter(params.size);
    const QRectF dot(box.right() - d, box.bottom() - d, d, d);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(theme.surface);
    p.drawEllipse(dot);
    p.setBrush(*params.statusColor);
    p.drawEllipse(dot.adjusted(1.5, 1.5, -1.5, -1.5));
    p.restore();
  }
}

void QBAvatar::setParams(QBAvatarParams params) {
  // Equal params skip both the resize and the repaint.
  if (params == _params) return;
  _params = std::move(params);
  setFixedSize(sizeHint());
  update();
}

QSize QBAvatar::sizeHint() const {
  const int side = int(std::ceil(_params.size));
  return {side, side};
}

void QBAvatar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paint(p, {0, 0}, _params, QBTheme::of(this));
}
