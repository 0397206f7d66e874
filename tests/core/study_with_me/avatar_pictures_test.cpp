// The shipped avatar pictures: each one loads, fills its round and differs from the others.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <set>

#include "core/study_with_me/friends_model.h"

TEST(AvatarPictures, EveryPictureRendersRoundAndDistinct) {
  const QDir root(qEnvironmentVariable("QB_SOURCE_DIR"));
  std::set<QByteArray> seen;
  for (int n = 1; n <= swmui::kAvatarCount; ++n) {
    const QString path = root.filePath(swmui::avatarAssetPath(n));
    QSvgRenderer svg(path);
    ASSERT_TRUE(svg.isValid()) << path.toStdString();
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    svg.render(&painter, QRectF(0, 0, 48, 48));
    painter.end();
    // Drawn in the centre, nothing in the corners outside the round.
    EXPECT_EQ(qAlpha(image.pixel(24, 24)), 255) << n;
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0) << n;
    EXPECT_EQ(qAlpha(image.pixel(46, 46)), 0) << n;
    const QByteArray pixels(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    EXPECT_TRUE(seen.insert(pixels).second) << "picture " << n << " repeats another";
  }
}
