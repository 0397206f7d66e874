/*
 * Scripts the foreground window a test sees and records what the engine asks of the platform:
 * window actions land in `calls` as short tagged strings, and sounds land in `sounds`.
 * getForegroundInfo drains `script` before falling back to `foreground`, and counts every query.
 * Window bounds live in `bounds`, which restoreActiveWindow overwrites and getActiveWindowBounds
 * reports, so a restore shows in the next read.
 */
#pragma once
// A NativePlatform whose foreground window the test sets, recording sounds and window calls.

#include <deque>
#include <string>
#include <vector>

#include "native/native_platform.h"

class FakeNativePlatform : public NativePlatform {
 public:
  // What getForegroundInfo() answers: the next scripted window if any, else `foreground`.
  ForegroundInfo foreground;
  std::deque<ForegroundInfo> script;
  // Counts every getForegroundInfo call, scripted or not, so a test can check how often the engine
  // polled.
  int foregroundQueries = 0;
  std::vector<std::string> sounds;
  std::vector<std::string> calls;

  void closeActiveWindow() override { calls.push_back("closeActiveWindow"); }
  void minimizeActiveWindow() override { calls.push_back("minimizeActiveWindow"); }
  void toggleMaximizeActiveWindow() override { calls.push_back("toggleMaximizeActiveWindow"); }
  void hideActiveWindow() override { calls.push_back("hideActiveWindow"); }
  void dragActiveWindow() override { calls.push_back("dragActiveWindow"); }
  void setActiveWindowAlwaysOnTop(bool onTop) override { calls.push_back(onTop ? "alwaysOnTop:1" : "alwaysOnTop:0"); }
  // Arguments are folded into the logged text: makeActiveWindowBorderlessFixedSize(8, 640, 480)
  // logs "borderlessFixed:8:640x480".
  void makeActiveWindowBorderless(int r) override { calls.push_back("borderless:" + std::to_string(r)); }
  void makeActiveWindowBorderlessFixedSize(int r, int w, int h) override {
    calls.push_back("borderlessFixed:" + std::to_string(r) + ":" + std::to_string(w) + "x" + std::to_string(h));
  }
  // Always reports success, so code after a transparency request never sees it fail here.
  bool enableTransparentWindow() override {
    calls.push_back("enableTransparentWindow");
    return true;
  }
  std::optional<WindowBounds> getActiveWindowBounds() override { return bounds; }
  void restoreActiveWindow(const WindowBounds& b) override {
    calls.push_back("restoreActiveWindow");
    bounds = b;
  }
  void resizeActiveWindow(int w, int h) override { calls.push_back("resize:" + std::to_string(w) + "x" + std::to_string(h)); }
  // A fixed 1920 by 1080 desktop at the origin, whatever the test sets elsewhere.
  std::optional<WindowBounds> getVirtualScreenBounds() override { return WindowBounds{0, 0, 1920, 1080}; }
  void bringSelfToForeground() override { calls.push_back("bringSelfToForeground"); }
  void restoreWindowForProcess(int pid) override { calls.push_back("restoreWindowForProcess:" + std::to_string(pid)); }
  ForegroundInfo getForegroundInfo() override {
    ++foregroundQueries;
    if (!script.empty()) {
      ForegroundInfo next = script.front();
      script.pop_front();
      return next;
    }
    return foreground;
  }
  void playSound(const std::string& path) override { sounds.push_back(path); }

  // Setting this to std::nullopt makes getActiveWindowBounds report no active window.
  std::optional<WindowBounds> bounds = WindowBounds{100, 100, 230, 176};
};
