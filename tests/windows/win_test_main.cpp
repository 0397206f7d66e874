// GoogleTest entry of the lane's tests; "--qb-helper MODE" runs the executable as a helper
// process of its own tests instead.

#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include "win_test_support.h"

int main(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide && count >= 3 && std::wstring(wide[1]) == L"--qb-helper") {
    const std::wstring mode = wide[2];
    LocalFree(wide);
    return wintest::runHelper(mode);
  }
  if (wide) LocalFree(wide);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
