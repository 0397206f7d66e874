#include "host_args.h"

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

std::string WideToUtf8(const wchar_t* text) {
  if (!text) return {};
  const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string utf8(static_cast<std::size_t>(n), '\0');
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, utf8.data(), n, nullptr, nullptr) != n)
    return {};
  utf8.resize(static_cast<std::size_t>(n - 1));  // the terminating 0
  return utf8;
}

std::vector<std::string> ArgumentsFromCommandLine(const wchar_t* commandLine) {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(commandLine, &count);
  if (!argv) return args;
  for (int i = 1; i < count; ++i) args.push_back(WideToUtf8(argv[i]));
  LocalFree(argv);
  return args;
}

std::vector<std::string> CollectArgumentsUtf8() { return ArgumentsFromCommandLine(GetCommandLineW()); }

bool HasArgument(const std::vector<std::string>& args, const std::string& flag) {
  return std::find(args.begin(), args.end(), flag) != args.end();
}

FirstWindow FirstWindowFor(const std::vector<std::string>& args) {
  if (HasArgument(args, "--widget")) return {L"Quorbi Focus Widget", 390, 360};
  return {L"Quorbi Focus", 1280, 720};
}

void AttachDebugConsole(const std::function<void()>& resync) {
  if (!AllocConsole()) return;
  FILE* stream = nullptr;
  if (freopen_s(&stream, "CONOUT$", "w", stdout) != 0) _dup2(_fileno(stdout), 1);
  if (freopen_s(&stream, "CONOUT$", "w", stderr) != 0) _dup2(_fileno(stdout), 2);
  std::ios::sync_with_stdio();
  if (resync) resync();
}

void AttachConsoleForDiagnostics(const std::function<void()>& resync) {
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) AttachDebugConsole(resync);
}
