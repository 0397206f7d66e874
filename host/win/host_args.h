#pragma once
// Start-up helpers of the Windows host: console, command line, first window.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// UTF-16 -> UTF-8, invalid sequences rejected: an empty or failed conversion gives "".
std::string WideToUtf8(const wchar_t* text);

// The arguments of a command line without the program path, each as UTF-8 (an element that
// cannot be converted is passed as "").
std::vector<std::string> ArgumentsFromCommandLine(const wchar_t* commandLine);
std::vector<std::string> CollectArgumentsUtf8();

// Whole-element, case-sensitive match.
bool HasArgument(const std::vector<std::string>& args, const std::string& flag);

struct FirstWindow {
  std::wstring title;
  int width;
  int height;
};
FirstWindow FirstWindowFor(const std::vector<std::string>& args);

// Opens a console for diagnostics and points standard output and error at it; `resync` lets
// the engine pick up the new streams.
void AttachDebugConsole(const std::function<void()>& resync);

// AttachConsole(parent), or a console of its own under a debugger.
void AttachConsoleForDiagnostics(const std::function<void()>& resync);
