// The gallery writes one picture per look, offscreen.

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

namespace {

// Runs the separate gallery program named by QB_KIT_GALLERY under Qt's offscreen platform, asking
// it to write PNGs into a temporary folder. It then checks that each of the three looks produced a
// large picture with varied content and a background corner colour distinct from the other looks.
TEST(Gallery, WritesOnePicturePerLook) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QProcess gallery;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The offscreen platform lets the gallery render without a display.
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  gallery.setProcessEnvironment(env);
  gallery.start(qEnvironmentVariable("QB_KIT_GALLERY"), {QStringLiteral("--png"), dir.path()});
  // The gallery may take up to 120 s to draw all three looks.
  ASSERT_TRUE(gallery.waitForFinished(120000));
  EXPECT_EQ(gallery.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(gallery.exitCode(), 0) << gallery.readAllStandardError().toStdString();
  QSet<QRgb> corners;
  for (const char* look : {"linenLight", "linenDark", "quorbi"}) {
    const QImage img(dir.filePath(QStringLiteral("kit-%1.png").arg(QString::fromLatin1(look))));
    ASSERT_FALSE(img.isNull()) << look;
    EXPECT_GE(img.width(), 1000);
    EXPECT_GE(img.height(), 800);
    corners.insert(img.pixel(4, 4));
    // Something is drawn: many distinct colours along a diagonal.
    QSet<QRgb> seen;
    // Every third pixel on the main diagonal is sampled; more than 20 colours rules out a blank or
    // flat picture.
    for (int i = 0; i < std::min(img.width(), img.height()); i += 3) seen.insert(img.pixel(i, i));
    EXPECT_GT(seen.size(), 20) << look;
  }
  EXPECT_EQ(corners.size(), 3) << "each look has its own background";
}

}  // namespace
