// The kit draws its own faces, also where fonts of the same names are installed.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QPainterPath>
#include <QProcess>
#include <QRawFont>
#include <QTemporaryDir>

#include "kit/kit_fonts.h"
#include "kit/qb_text.h"
#include "test_output.h"

namespace {

// Set in the child of the test that runs with the installed fonts.
constexpr char kInstalledMark[] = "QB_FONTS_TEST_INSTALLED";

QByteArray fontFile(const QString& name) {
  QFile file(testBuildFolder() + "/assets/fonts/" + name);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
  return file.readAll();
}

// What a font draws of a text: the outline and the advance of each glyph.
struct Drawn {
  QList<QPainterPath> outlines;
  QList<QPointF> advances;
  bool operator==(const Drawn&) const = default;
};

Drawn drawnBy(const QRawFont& font, const QString& text) {
  const QList<quint32> glyphs = font.glyphIndexesForString(text);
  Drawn d;
  d.advances = font.advancesForGlyphIndexes(glyphs);
  for (quint32 glyph : glyphs) d.outlines << font.pathForGlyph(glyph);
  return d;
}

void expectTheKitsFacesDrawn() {
  ASSERT_GE(loadKitFonts(), 8);
  struct Face {
    const char* file;
    const char* family;
    int weight;
  };
  const Face faces[] = {
      {"Quicksand_500Medium.ttf", "Quicksand", 500}, {"Quicksand_600SemiBold.ttf", "Quicksand", 600},
      {"Quicksand_700Bold.ttf", "Quicksand", 700},   {"Nunito_500Medium.ttf", "Nunito", 500},
      {"Nunito_600SemiBold.ttf", "Nunito", 600},     {"Nunito_700Bold.ttf", "Nunito", 700},
      {"Nunito_800ExtraBold.ttf", "Nunito", 800},
  };
  const QString text = QStringLiteral("Quicksand & Nunito: 25:00");
  for (const Face& face : faces) {
    SCOPED_TRACE(face.file);
    const QRawFont own(fontFile(face.file), 48, QFont::PreferNoHinting);
    ASSERT_TRUE(own.isValid());
    QBTextStyle style;
    style.family = QString::fromLatin1(face.family);
    style.weight = face.weight;
    QFont font = QBText::font(style);
    font.setPixelSize(48);
    EXPECT_EQ(drawnBy(QRawFont::fromFont(font), text), drawnBy(own, text));
  }
  // The installed fonts were there: the kit's Quicksand has no extra-bold face.
  EXPECT_TRUE(QFontDatabase::styles("Quicksand").contains("ExtraBold")) << "the installed fonts are not found";
}

// Installed for the user as another version of the kit's fonts would be (the same maker, names
// and weights): each face of one family under the other's name. The drawing is checked in a
// child of this test, whose font configuration finds them.
TEST(KitFonts, EveryFaceOfTheKitDrawsWhereFontsOfTheSameNamesAreInstalled) {
  if (qEnvironmentVariableIsSet(kInstalledMark)) return expectTheKitsFacesDrawn();
  QTemporaryDir home;
  ASSERT_TRUE(QDir().mkpath(home.filePath("fonts")));
  const QStringList kitFiles = QDir(testBuildFolder() + "/assets/fonts").entryList({"Quicksand_*.ttf", "Nunito_*.ttf"});
  ASSERT_EQ(kitFiles.size(), 7);
  for (const QString& file : kitFiles) {
    const QString other = file.startsWith("Quicksand") ? "Nunito" : "Quicksand";
    QFile installed(home.filePath("fonts/other-" + file));
    ASSERT_TRUE(installed.open(QIODevice::WriteOnly));
    ASSERT_GT(installed.write(fontWithFamily(fontFile(file), other)), 0) << file.toStdString();
  }
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_DATA_HOME", home.path());
  env.insert("XDG_CACHE_HOME", home.filePath("cache"));
  env.insert(kInstalledMark, "1");
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  const ::testing::TestInfo* self = ::testing::UnitTest::GetInstance()->current_test_info();
  child.start(QCoreApplication::applicationFilePath(),
              {QString("--gtest_filter=%1.%2").arg(self->test_suite_name(), self->name())});
  ASSERT_TRUE(child.waitForFinished(60000));
  EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
}

TEST(KitFonts, BytesThatAreNoFontAreNotRenamed) {
  const QByteArray font = fontFile("Nunito_500Medium.ttf");
  for (const QByteArray& bytes : {QByteArray(), QByteArray("not a font at all"), font.left(12), font.left(400)})
    EXPECT_TRUE(fontWithFamily(bytes, "Other").isEmpty()) << bytes.size();
  EXPECT_TRUE(fontWithFamily(font, "").isEmpty());
}

}  // namespace
