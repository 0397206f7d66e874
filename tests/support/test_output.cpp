/*
 * Resolves where tests write their output: testBuildFolder() reads QB_BUILD_DIR, and
 * testOutputFolder() creates a named subfolder under it.
 */
#include "test_output.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

QString testBuildFolder() {
  const QString build = qEnvironmentVariable("QB_BUILD_DIR");
  if (!build.isEmpty()) return build;
  ADD_FAILURE() << "QB_BUILD_DIR is not set: run the tests through CTest";
  // Because it is static, every call made without the variable shares one temporary folder, which
  // is removed at process exit.
  static QTemporaryDir instead;
  return instead.path();
}

QString testOutputFolder(const QString& sub) {
  const QString folder = QDir(testBuildFolder()).filePath(sub);
  EXPECT_TRUE(QDir().mkpath(folder)) << folder.toStdString();
  return folder;
}
