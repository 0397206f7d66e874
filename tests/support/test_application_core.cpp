/*
 * A plain QCoreApplication, for tests that need no GUI.
 */
#include "test_application.h"

std::unique_ptr<QCoreApplication> makeTestApplication(int& argc, char** argv) {
  return std::make_unique<QCoreApplication>(argc, argv);
}
