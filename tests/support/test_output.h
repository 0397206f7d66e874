#pragma once
// Where tests write what they leave behind (pictures for review, a failing step's display): the
// build folder of the run, never the checkout.

#include <QString>

// QB_BUILD_DIR, which CTest sets. Without it the calling test fails, and a folder that goes with
// the process takes its place.
QString testBuildFolder();

// `sub` ("screenshots/swm") under the build folder, made when missing.
QString testOutputFolder(const QString& sub);
