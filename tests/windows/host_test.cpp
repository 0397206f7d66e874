// The Windows host: command line, first window, theme, the window with a stub view, the
// executable's resources and the executable itself.

#include <gtest/gtest.h>

#include <map>

#include "host_args.h"
#include "host_window.h"
#include "recording_messenger.h"
#include "system_theme.h"
#include "win_test_support.h"

namespace {

// ---- command line ----

TEST(HostArguments, CommandLineToUtf8Arguments) {
  // Each case pairs a raw command line with the UTF-8 arguments expected once the program's own
  // name is dropped.
  struct Case {
    const wchar_t* commandLine;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases{
      {L"quorbi_focus.exe", {}},
      {L"\"C:\\Program Files\\Q\\quorbi_focus.exe\" --widget", {"--widget"}},
      {L"q.exe \"two words\" --hidden", {"two words", "--hidden"}},
      {L"q.exe Zo\u00eb \u6642\u8a08", {"Zo\xC3\xAB", "\xE6\x99\x82\xE8\xA8\x88"}},
      // A lone surrogate cannot be converted: the element is passed as "".
      {L"q.exe a\xD800z ok", {"", "ok"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.commandLine));
    EXPECT_EQ(ArgumentsFromCommandLine(c.commandLine), c.expected);
  }
  // A null pointer and an empty wide string both convert to an empty UTF-8 string.
  EXPECT_EQ(WideToUtf8(nullptr), "");
  EXPECT_EQ(WideToUtf8(L""), "");
}

TEST(HostArguments, WidgetFlagPicksTheFirstWindow) {
  struct Case {
    std::vector<std::string> args;
    std::wstring title;
    int width;
  };
  // Only the exact element "--widget", at any position, picks the widget window of 390 wide; a
  // different case, a "=1" suffix or a leading space falls back to the main window of 1280 wide,
  // as no arguments do.
  for (const Case& c : {Case{{"--widget"}, L"Quorbi Focus Widget", 390},
                        Case{{"multi_window", "1", "--widget", "--hidden"}, L"Quorbi Focus Widget", 390},
                        Case{{"--Widget"}, L"Quorbi Focus", 1280}, Case{{"--widget=1"}, L"Quorbi Focus", 1280},
                        Case{{" --widget"}, L"Quorbi Focus", 1280}, Case{{}, L"Quorbi Focus", 1280}}) {
    const FirstWindow first = FirstWindowFor(c.args);
    EXPECT_EQ(first.title, c.title);
    EXPECT_EQ(first.width, c.width);
    // The expected height follows from the width: 390 wide goes with the widget's 360 high,
    // anything else with the main window's 720.
    EXPECT_EQ(first.height, c.width == 390 ? 360 : 720);
  }
  // HasArgument matches whole elements exactly, so neither upper case nor a trailing space counts
  // as a match.
  EXPECT_TRUE(HasArgument({"a", "--hidden"}, "--hidden"));
  EXPECT_FALSE(HasArgument({"--HIDDEN", "--hidden "}, "--hidden"));
}

// ---- window with a stub view ----

struct StubRecord {
  // The record outlives each StubView, which holds it by reference, so the tests can still read
  // the counts after the window and its view are gone.
  RecordingMessenger messenger;
  int redraws = 0;
  int fontReloads = 0;
  int plugins = 0;
  // When set, the stub claims the message WM_APP + 7 and answers 77, which shows whether the host
  // lets the engine answer a message before it handles that message itself.
  bool answerCommands = false;
};

class StubView final : public EngineViewController {
 public:
  // With withView false no child window is made, so viewWindow returns null; the host is expected
  // to refuse to create its window then.
  StubView(StubRecord& record, int width, int height, bool withView) : _record(record) {
    if (!withView) return;
    // The view starts as a message-only window; the window test expects the host to reparent it
    // under the top-level window.
    _view = CreateWindowExW(0, L"STATIC", L"view", WS_CHILD | WS_VISIBLE, 0, 0, width, height, HWND_MESSAGE,
                            nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  ~StubView() override {
    if (_view) DestroyWindow(_view);
  }
  bool hasEngine() const override { return true; }
  HWND viewWindow() const override { return _view; }
  std::optional<LRESULT> handleTopLevelMessage(HWND, UINT message, WPARAM, LPARAM) override {
    if (_record.answerCommands && message == WM_APP + 7) return 77;
    return std::nullopt;
  }
  // Holds only one pending callback; a later call replaces an earlier one that has not run yet.
  void setNextFrameCallback(std::function<void()> callback) override { _frame = std::move(callback); }
  void forceRedraw() override { ++_record.redraws; }
  void reloadSystemFonts() override { ++_record.fontReloads; }
  void registerPlugins() override { ++_record.plugins; }
  ChannelMessenger* messenger() override { return &_record.messenger; }
  // Runs the pending frame callback at most once: std::exchange empties the slot before the call,
  // so a callback that sets a new one keeps it.
  void produceFrame() {
    if (auto frame = std::exchange(_frame, nullptr)) frame();
  }

 private:
  StubRecord& _record;
  HWND _view = nullptr;
  std::function<void()> _frame;
};

// The record is captured by reference, so it must outlive the window and every view this factory
// makes.
EngineFactory stubFactory(StubRecord& record, bool withView = true) {
  return [&record, withView](int width, int height, const EngineProject&) {
    return std::make_unique<StubView>(record, width, height, withView);
  };
}

TEST(HostWindowTest, CreatesHiddenAttachesTheViewAndShowsOnTheFirstFrame) {
  // Whether --hidden is given or not, the window is created invisible; only the first frame
  // decides whether it appears.
  for (const bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "--hidden" : "shown");
    StubRecord record;
    HostWindow window(MakeEngineProject(L"data"), hidden, stubFactory(record));
    ASSERT_TRUE(window.CreateTopLevel(L"Quorbi Focus", {10, 10}, {400, 300}));
    HWND top = window.windowHandle();
    ASSERT_TRUE(top);
    EXPECT_FALSE(IsWindowVisible(top));
    // Creating the top-level window registers the plugins once and forces exactly one redraw.
    EXPECT_EQ(record.plugins, 1);
    EXPECT_EQ(record.redraws, 1);

    // Position and size are given in 96-DPI units and scaled by the DPI near the requested point;
    // at 144 DPI the scale is 1.5, so a width of 400 becomes 600.
    const double scale = DpiNearPoint(POINT{10, 10}) / 96.0;
    const RECT rect = wintest::windowRect(top);
    EXPECT_EQ(rect.left, static_cast<int>(10 * scale));
    EXPECT_EQ(rect.right - rect.left, static_cast<int>(400 * scale));
    EXPECT_EQ(rect.bottom - rect.top, static_cast<int>(300 * scale));

    auto* view = static_cast<StubView*>(window.controller());
    HWND child = view->viewWindow();
    EXPECT_EQ(GetParent(child), top);
    RECT client{}, childRect{};
    GetClientRect(top, &client);
    GetClientRect(child, &childRect);
    // The view fills the client area: its client rectangle ends where the parent's does.
    EXPECT_EQ(childRect.right, client.right);
    EXPECT_EQ(childRect.bottom, client.bottom);

    // Producing the first frame shows the window only when it was not created hidden.
    view->produceFrame();
    EXPECT_EQ(IsWindowVisible(top) != 0, !hidden);

    // The view follows the client area.
    SetWindowPos(top, nullptr, 0, 0, 500, 420, SWP_NOMOVE | SWP_NOZORDER);
    // After the outer window is resized, the view has been resized to the new client area too.
    GetClientRect(top, &client);
    GetClientRect(child, &childRect);
    EXPECT_EQ(childRect.right, client.right);
    EXPECT_EQ(childRect.bottom, client.bottom);
  }
}

TEST(HostWindowTest, TheNowPlayingChannelLivesWithTheWindow) {
  StubRecord record;
  HostWindow window(MakeEngineProject(L"data"), true, stubFactory(record));
  ASSERT_TRUE(window.CreateTopLevel(L"Quorbi Focus", {10, 10}, {400, 300}));
  // While the window lives, exactly one handler is registered under the now-playing channel name.
  ASSERT_EQ(record.messenger.handlers.count("com.quorbifocus.now_playing"), 1u);
  const ChannelHandler handler = record.messenger.handlers["com.quorbifocus.now_playing"];
  // "start" succeeds with true, and "getCurrent" with an empty "since" succeeds with an empty
  // value.
  EXPECT_EQ(handler("start", {}), (ChannelReply{ChannelReply::Success, true}));
  EXPECT_EQ(handler("getCurrent", ChannelMap{{"since", std::string()}}), (ChannelReply{ChannelReply::Success, {}}));
  // Closing while the poll thread runs stops and joins it before the view goes.
  window.DestroyTopLevel();
  // Destroying the top-level window unregisters the channel, leaving the messenger with no handler
  // at all.
  EXPECT_TRUE(record.messenger.handlers.empty());
}

TEST(HostWindowTest, TheEngineHookAnswersFirstAndFontChangesReachTheEngine) {
  StubRecord record;
  record.answerCommands = true;
  HostWindow window(MakeEngineProject(L"data"), true, stubFactory(record));
  ASSERT_TRUE(window.CreateTopLevel(L"Quorbi Focus", {10, 10}, {300, 200}));
  // The stub's 77 comes back from SendMessageW, so the engine's hook answered this message before
  // the host's own processing did.
  EXPECT_EQ(SendMessageW(window.windowHandle(), WM_APP + 7, 0, 0), 77);
  SendMessageW(window.windowHandle(), WM_FONTCHANGE, 0, 0);
  // One WM_FONTCHANGE leads to exactly one reload of the system fonts in the engine.
  EXPECT_EQ(record.fontReloads, 1);
}

TEST(HostWindowTest, NoViewMeansNoWindow) {
  StubRecord record;
  HostWindow window(MakeEngineProject(L"data"), false, stubFactory(record, false));
  // A factory whose view has no window makes CreateTopLevel fail.
  EXPECT_FALSE(window.CreateTopLevel(L"Quorbi Focus", {10, 10}, {300, 200}));
}

TEST(HostWindowTest, ClosingEndsTheMessageLoopWhenAsked) {
  StubRecord record;
  HostWindow window(MakeEngineProject(L"data"), false, stubFactory(record));
  ASSERT_TRUE(window.CreateTopLevel(L"Quorbi Focus", {10, 10}, {300, 200}));
  // With quit-when-closed set, destroying the window from outside clears the host's handle and
  // controller and leaves a WM_QUIT in this thread's queue.
  window.SetQuitWhenClosed(true);
  DestroyWindow(window.windowHandle());
  EXPECT_EQ(window.windowHandle(), nullptr);
  EXPECT_EQ(window.controller(), nullptr);
  MSG message;
  EXPECT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

// ---- theme ----

std::vector<std::pair<HWND, BOOL>> g_darkCalls;
// Stands in for the host's window-attribute setter: it records only calls with attribute 20 and a
// BOOL-sized value, and reports success for every call.
HRESULT WINAPI recordAttribute(HWND window, DWORD attribute, const void* value, DWORD size) {
  if (attribute == 20 && size == sizeof(BOOL)) g_darkCalls.emplace_back(window, *static_cast<const BOOL*>(value));
  return S_OK;
}

// The per-user key whose AppsUseLightTheme value the host reads to choose a dark frame.
const wchar_t* kPersonalize = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// With a value, writes it as a DWORD; without one, deletes it, so a test can set light, dark or no
// preference at all.
void setLightTheme(std::optional<DWORD> value) {
  if (value)
    RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme", REG_DWORD, &*value, sizeof(DWORD));
  else
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme");
}

// The recorder is installed before the window exists, so the call made during creation is seen;
// the setter is reset to null at the end.
TEST(SystemTheme, DarkModeFollowsAppsUseLightThemeAndIsReadAgainOnColourChange) {
  g_darkCalls.clear();
  SetWindowAttributeSetter(&recordAttribute);
  setLightTheme(0);
  StubRecord record;
  HostWindow window(MakeEngineProject(L"data"), true, stubFactory(record));
  ASSERT_TRUE(window.CreateTopLevel(L"Quorbi Focus", {10, 10}, {300, 200}));
  HWND top = window.windowHandle();
  // AppsUseLightTheme 0 means dark: creation makes one call with TRUE for the new window.
  ASSERT_EQ(g_darkCalls.size(), 1u);
  EXPECT_EQ(g_darkCalls[0], std::make_pair(top, BOOL(TRUE)));

  setLightTheme(1);
  EXPECT_EQ(ReadAppsUseLightTheme(), 1u);
  // The colour-change message makes the host read the value again; with 1 (light) it sends FALSE.
  SendMessageW(top, 0x0320 /* WM_DWMCOLORIZATIONCOLORCHANGED */, 0, 0);
  ASSERT_EQ(g_darkCalls.size(), 2u);
  EXPECT_EQ(g_darkCalls[1], std::make_pair(top, BOOL(FALSE)));

  // Without the value the frame is left as it is.
  setLightTheme(std::nullopt);
  // Without the value the reader returns nullopt, and the next colour change makes no call.
  EXPECT_EQ(ReadAppsUseLightTheme(), std::nullopt);
  SendMessageW(top, 0x0320, 0, 0);
  EXPECT_EQ(g_darkCalls.size(), 2u);
  SetWindowAttributeSetter(nullptr);
}

// ---- the executable ----

std::wstring hostExe() { return wintest::exeFolder() + L"\\quorbi_focus.exe"; }

// Loaded as a data file, the executable's resources can be read without running any of its code.
TEST(HostExecutable, ResourcesExportsAndVersion) {
  HMODULE exe = LoadLibraryExW(hostExe().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_TRUE(exe);
  EXPECT_TRUE(FindResourceW(exe, MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */));
  HRSRC manifest = FindResourceW(exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* RT_MANIFEST */);
  ASSERT_TRUE(manifest);
  // The manifest resource has no terminator of its own, so its length comes from SizeofResource.
  const char* text = static_cast<const char*>(LockResource(LoadResource(exe, manifest)));
  const std::string xml(text, SizeofResource(exe, manifest));
  EXPECT_NE(xml.find("level=\"asInvoker\""), std::string::npos);
  EXPECT_NE(xml.find(">PerMonitorV2<"), std::string::npos);
  EXPECT_NE(xml.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos);
  FreeLibrary(exe);

  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(hostExe().c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<unsigned char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(hostExe().c_str(), 0, size, block.data()));
  // The strings the version resource must carry in its string table, each checked by key.
  const std::map<std::wstring, std::wstring> expected{
      {L"CompanyName", L"QuorbiFocus"},        {L"ProductName", L"QuorbiFocus"},
      {L"FileDescription", L"Quorbi Focus"},   {L"InternalName", L"quorbi_focus"},
      {L"OriginalFilename", L"quorbi_focus.exe"}, {L"FileVersion", L"1.0.0+1"},
      {L"ProductVersion", L"1.0.0+1"}};
  for (const auto& [key, value] : expected) {
    wchar_t* found = nullptr;
    UINT length = 0;
    // Every key is looked up under the same language and code-page block of StringFileInfo.
    const std::wstring path = L"\\StringFileInfo\\040904e4\\" + key;
    ASSERT_TRUE(VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&found), &length))
        << WideToUtf8(key.c_str());
    EXPECT_EQ(std::wstring(found), value);
  }

  // The exports by ordinal, in their order.
  HMODULE code = LoadLibraryExW(hostExe().c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  // This second load, without resolving references, gives a module whose export table can be
  // queried by name and by ordinal.
  ASSERT_TRUE(code);
  const char* names[] = {"qb_get_cached_url", "qb_get_url_for_hwnd", "qb_request_url_for_hwnd"};
  // Ordinal n must lead to the same function as the n-th name, which checks both the names and
  // their order.
  for (WORD ordinal = 1; ordinal <= 3; ++ordinal) {
    FARPROC byName = GetProcAddress(code, names[ordinal - 1]);
    EXPECT_TRUE(byName) << names[ordinal - 1];
    EXPECT_EQ(byName, GetProcAddress(code, MAKEINTRESOURCEA(ordinal))) << names[ordinal - 1];
  }
  FreeLibrary(code);
}

// Reads at most 127 characters plus the terminator; a longer title is cut.
std::wstring titleOf(HWND window) {
  wchar_t title[128] = {};
  GetWindowTextW(window, title, 128);
  return title;
}

TEST(HostExecutable, HiddenStaysHiddenWidgetShowsAndClosingExitsWithZero) {
  wintest::ChildProcess hidden(hostExe(), {L"--hidden"});
  wintest::ChildProcess widget(hostExe(), {L"--widget"});
  ASSERT_TRUE(hidden.started() && widget.started());
  HWND hiddenWindow = hidden.waitForWindow();
  HWND widgetWindow = widget.waitForWindow();
  ASSERT_TRUE(hiddenWindow && widgetWindow);
  EXPECT_EQ(titleOf(hiddenWindow), L"Quorbi Focus");
  EXPECT_EQ(titleOf(widgetWindow), L"Quorbi Focus Widget");
  // The widget window shows on its own, while the hidden one stays invisible.
  EXPECT_TRUE(wintest::pumpUntil([&] { return IsWindowVisible(widgetWindow) != 0; }));
  const double scale = DpiNearPoint(POINT{10, 10}) / 96.0;
  const RECT rect = wintest::windowRect(widgetWindow);
  // The widget's 390 by 360 is scaled by the same DPI rule as in the window tests.
  EXPECT_EQ(rect.right - rect.left, static_cast<int>(390 * scale));
  EXPECT_EQ(rect.bottom - rect.top, static_cast<int>(360 * scale));
  EXPECT_FALSE(IsWindowVisible(hiddenWindow));

  // Each process is closed by posting WM_CLOSE to its own window and must then exit with code 0.
  for (const auto* process : {&hidden, &widget}) {
    PostMessageW(process == &hidden ? hiddenWindow : widgetWindow, WM_CLOSE, 0, 0);
    EXPECT_EQ(process->waitForExit(), 0);
  }
}

}  // namespace
