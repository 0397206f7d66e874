#pragma once
// The application object the tests' main() starts: a QCoreApplication, or a QApplication in
// the GUI tests (qb_test_main_gui).

#include <QCoreApplication>
#include <memory>

std::unique_ptr<QCoreApplication> makeTestApplication(int& argc, char** argv);
