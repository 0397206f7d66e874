#pragma once
// A person's round avatar: one of the shipped pictures, or the first letter of the name when
// there is none (no number, a number outside the set, or a picture file that is missing or
// unreadable), with an optional presence dot at the bottom right.

#include <QColor>
#include <QImage>
#include <QWidget>
#include <optional>

struct QBTheme;

// `top` laid over `bottom` (source-over of straight colours).
QColor swmOver(const QColor& top, const QColor& bottom);

struct QBAvatarParams {
  std::optional<int> avatarId;
  QString displayName;
  qreal size = 32;
  std::optional<QColor> statusColor;  // no dot when empty
  bool operator==(const QBAvatarParams&) const = default;
};

class QBAvatar : public QWidget {
 public:
  explicit QBAvatar(QBAvatarParams params, QWidget* parent = nullptr);

  // "assets/avatars/avatars/NN-word.svg" of picture n, 1..50; empty for other numbers.
  static QString assetPathFor(int n);
  // The rendered picture of `avatarId` at `size` logical pixels and `dpr`, from a cache; null
  // when there is no picture to draw.
  static QImage picture(std::optional<int> avatarId, qreal size, qreal dpr);
  // Draws an avatar into the square of `params.size` at `topLeft`.
  static void paint(QPainter& p, QPointF topLeft, const QBAvatarParams& params, const QBTheme& theme);

  const QBAvatarParams& params() const { return _params; }
  void setParams(QBAvatarParams params);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QBAvatarParams _params;
};
