// Stands in for powershell.exe in the picker tests: records its arguments and answers as told.
//   QB_FAKE_PS_LOG   file that receives the arguments, UTF-8, each followed by a 0 byte
//   QB_FAKE_PS_OUT   text written to standard output (UTF-8)
//   QB_FAKE_PS_EXIT  exit code

#include <windows.h>

#include <string>

namespace {

std::wstring variable(const wchar_t* name) {
  wchar_t value[8192];
  const DWORD n = GetEnvironmentVariableW(name, value, 8192);
  return n > 0 && n < 8192 ? std::wstring(value, n) : std::wstring();
}

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring log = variable(L"QB_FAKE_PS_LOG");
  if (!log.empty()) {
    std::string record;
    for (int i = 1; i < argc; ++i) record += utf8(argv[i]) + '\0';
    HANDLE file = CreateFileW(log.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    if (file != INVALID_HANDLE_VALUE) {
      WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
      CloseHandle(file);
    }
  }
  // Standard input is closed for us: a read ends at once.
  char probe[16];
  DWORD read = 0;
  ReadFile(GetStdHandle(STD_INPUT_HANDLE), probe, sizeof(probe), &read, nullptr);

  const std::string out = utf8(variable(L"QB_FAKE_PS_OUT"));
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), "fake\n", 5, &written, nullptr);
  const std::wstring code = variable(L"QB_FAKE_PS_EXIT");
  return code.empty() ? 0 : _wtoi(code.c_str());
}
