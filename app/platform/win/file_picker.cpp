// The open-file dialog, shown by a PowerShell child process so that the app's own thread never
// runs a modal loop. The child gets an argument list (no shell); the filter is quoted as a
// single-quoted PowerShell string.

#include <string>
#include <thread>
#include <vector>

#include "platform/win/native_windows.h"
#include "platform/win/ui_thread.h"

namespace nativewin {
namespace {

std::string trimmed(const std::string& text) {
  const char* space = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(space);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

std::string readAll(HANDLE pipe) {
  std::string out;
  char chunk[4096];
  DWORD n = 0;
  while (ReadFile(pipe, chunk, sizeof(chunk), &n, nullptr) && n > 0) out.append(chunk, n);
  return out;
}

struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  ~Pipe() {
    if (read) CloseHandle(read);
    if (write) CloseHandle(write);
  }
  // The child's end is inheritable, ours is not.
  bool open(bool childReads) {
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    if (!CreatePipe(&read, &write, &sa, 0)) return false;
    return SetHandleInformation(childReads ? write : read, HANDLE_FLAG_INHERIT, 0) != 0;
  }
  static void close(HANDLE& handle) {
    if (handle) CloseHandle(handle);
    handle = nullptr;
  }
};

// Starts PowerShell with the script; the result is the trimmed UTF-8 standard output, none for
// a non-zero exit code, empty output or any failure.
std::optional<std::string> runPicker(const std::string& script) {
  Pipe input, output, errors;
  if (!input.open(true) || !output.open(false) || !errors.open(false)) return std::nullopt;

  std::wstring commandLine = L"powershell.exe";
  for (const std::wstring& argument : {std::wstring(L"-NoProfile"), std::wstring(L"-STA"),
                                       std::wstring(L"-Command"), toWide(script)})
    commandLine += L" " + quoteArgument(argument);

  // Only the three pipe ends go to the child, whatever else is inheritable in this process.
  HANDLE inherited[] = {input.read, output.write, errors.write};
  SIZE_T attributeBytes = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeBytes);
  std::vector<unsigned char> attributeStorage(attributeBytes);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeStorage.data());
  const bool haveAttributes =
      attributeBytes > 0 && InitializeProcThreadAttributeList(attributes, 1, 0, &attributeBytes) &&
      UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof(inherited),
                                nullptr, nullptr);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.read;
  startup.StartupInfo.hStdOutput = output.write;
  startup.StartupInfo.hStdError = errors.write;
  if (haveAttributes) startup.lpAttributeList = attributes;

  PROCESS_INFORMATION process{};
  const DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | (haveAttributes ? EXTENDED_STARTUPINFO_PRESENT : 0);
  const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                                      &startup.StartupInfo, &process);
  if (haveAttributes) DeleteProcThreadAttributeList(attributes);
  // Our copies of the child's ends go at once; closing the input's write end gives the child
  // an empty standard input.
  Pipe::close(input.read);
  Pipe::close(input.write);
  Pipe::close(output.write);
  Pipe::close(errors.write);
  if (!started) return std::nullopt;
  CloseHandle(process.hThread);

  std::thread drainErrors([handle = errors.read] { readAll(handle); });
  const std::string out = readAll(output.read);
  drainErrors.join();
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 1;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hProcess);
  if (exitCode != 0) return std::nullopt;
  std::string path = trimmed(out);
  if (path.empty()) return std::nullopt;
  return path;
}

}  // namespace

std::string pickerScript(const std::string& filter) {
  std::string quoted;
  for (char c : filter) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return "Add-Type -AssemblyName System.Windows.Forms\n"
         "[Console]::OutputEncoding = [System.Text.Encoding]::UTF8\n"
         "$dialog = New-Object System.Windows.Forms.OpenFileDialog\n"
         "$dialog.Filter = '" +
         quoted +
         "'\n"
         "if ($dialog.ShowDialog() -eq [System.Windows.Forms.DialogResult]::OK) {\n"
         "  Write-Output $dialog.FileName\n"
         "}\n";
}

std::wstring quoteArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  quoted += L'"';
  return quoted;
}

void pickFile(const std::string& filter, std::function<void(std::optional<std::string>)> done) {
  auto callback = UiThreadCallback::create();
  if (!callback) {
    if (done) done(std::nullopt);
    return;
  }
  std::thread([callback, script = pickerScript(filter), done = std::move(done)]() mutable {
    auto result = runPicker(script);
    callback->deliver([done = std::move(done), result = std::move(result)]() mutable {
      if (done) done(std::move(result));
    });
  }).detach();
}

}  // namespace nativewin
