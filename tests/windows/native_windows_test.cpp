// The Windows bridge against real windows and processes under wine.

#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <iterator>

#include "platform/win/native_windows.h"
#include "win_test_support.h"

using wintest::ChildProcess;
using wintest::TestWindow;

namespace {

// A caller that gives no host URL functions gets an empty set instead, unlike a bare create(),
// which looks them up in this executable; on failure the expectation fails and null is returned.
std::unique_ptr<WindowsNative> makeNative(WindowsNativeOptions options = {}) {
  if (!options.hostUrl) options.hostUrl = nativewin::HostUrlFunctions{};
  auto native = WindowsNative::create(std::move(options));
  EXPECT_TRUE(native.has_value()) << (native ? "" : native.error());
  return native ? std::move(*native) : nullptr;
}

LONG_PTR styleOf(HWND window) { return GetWindowLongPtrW(window, GWL_STYLE); }

}  // namespace

// With loadDwmapi false the bridge reports no dwmapi, even where the system has it.
TEST(WindowsNativeBinding, BindsTheSystemLibrariesAndDwmapi) {
  auto native = makeNative();
  ASSERT_TRUE(native);
  EXPECT_TRUE(native->hasDwmapi());
  EXPECT_FALSE(makeNative({.loadDwmapi = false})->hasDwmapi());
}

TEST(WindowsNativeBinding, WithoutHostExportsTheUrlFunctionsStayUnboundAndOneLineIsPrinted) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring capture = std::wstring(temp) + L"qb_stderr_" + std::to_wstring(GetCurrentProcessId());
  // Standard error is flushed and descriptor 2 pointed at a temporary file only around create(),
  // so the capture holds just what create() prints; the saved descriptor is put back afterwards.
  std::fflush(stderr);
  const int saved = _dup(2);
  FILE* file = _wfopen(capture.c_str(), L"wb");
  ASSERT_TRUE(file);
  _dup2(_fileno(file), 2);

  auto native = WindowsNative::create();  // this executable exports none of them

  std::fflush(stderr);
  _dup2(saved, 2);
  _close(saved);
  std::fclose(file);
  std::ifstream in(capture.c_str(), std::ios::binary);
  const std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  DeleteFileW(capture.c_str());

  ASSERT_TRUE(native) << native.error();
  EXPECT_FALSE((*native)->hostUrlFunctions().getUrlForHwnd);
  EXPECT_FALSE((*native)->hostUrlFunctions().requestUrlForHwnd);
  EXPECT_FALSE((*native)->hostUrlFunctions().getCachedUrl);
  const std::string line = "[quorbi_focus] qb_get_url_for_hwnd lookup failed: ";
  // The capture must begin with the lookup failure of qb_get_url_for_hwnd, hold that line once,
  // and never mention the cache function.
  EXPECT_EQ(printed.rfind(line, 0), 0u) << printed;
  EXPECT_EQ(printed.find(line, 1), std::string::npos) << "printed once";
  EXPECT_EQ(printed.find("qb_get_cached_url"), std::string::npos);
  // With no host function bound, the URL of any window is empty.
  EXPECT_EQ((*native)->foregroundUrl(GetDesktopWindow()), "");
}

TEST(WindowsNativeOwnWindow, BorderlessFixedSizeClearsFrameBitsAndKeepsTheCorner) {
  auto native = makeNative();
  TestWindow window(L"own", 140, 120, 640, 480);
  ASSERT_TRUE(window.handle());
  const LONG_PTR before = styleOf(window.handle());
  // The test window starts with every bit of the 0xC50000 mask set, so clearing them is visible.
  ASSERT_EQ(before & 0xC50000, 0xC50000);

  native->makeActiveWindowBorderlessFixedSize(16, 230, 176);

  const LONG_PTR after = styleOf(window.handle());
  EXPECT_EQ(after & 0xC50000, 0);
  // Adding the mask back gives the old style, which shows that only bits inside the mask were
  // cleared.
  EXPECT_EQ(after | 0xC50000, before);  // nothing else of the style changed
  const RECT rect = wintest::windowRect(window.handle());
  // The window keeps its position and takes exactly the size given.
  EXPECT_EQ(rect.left, 140);
  EXPECT_EQ(rect.top, 120);
  EXPECT_EQ(rect.right - rect.left, 230);
  EXPECT_EQ(rect.bottom - rect.top, 176);

  // Resizing keeps the corner at 140, 120, and the bounds report left, top, width and height.
  native->resizeActiveWindow(1100, 720);
  const auto bounds = native->getActiveWindowBounds();
  ASSERT_TRUE(bounds);
  EXPECT_EQ(*bounds, (WindowBounds{140, 120, 1100, 720}));

  // Restoring sets both position and size from the bounds given.
  native->restoreActiveWindow({30, 40, 300, 200});
  EXPECT_EQ(native->getActiveWindowBounds(), (WindowBounds{30, 40, 300, 200}));
}

TEST(WindowsNativeOwnWindow, RoundedRegionFollowsTheCornerPreference) {
  struct Case {
    bool dwmapi;
    int radius;
    bool region;  // the window keeps a region of its own
  };
  // Only without dwmapi and with a positive radius does a region remain; with dwmapi, or with
  // radius 0, the window ends with no region of its own.
  for (const Case c : {Case{false, 12, true}, Case{true, 12, false}, Case{false, 0, false}}) {
    SCOPED_TRACE(testing::Message() << "dwmapi " << c.dwmapi << " radius " << c.radius);
    auto native = makeNative({.loadDwmapi = c.dwmapi});
    TestWindow window(L"round", 100, 100, 500, 400);
    // An earlier region must go when none is wanted.
    SetWindowRgn(window.handle(), CreateRectRgn(0, 0, 50, 50), TRUE);

    // A 50 by 50 region is set just before this, so the cases without a region show that the old
    // one was removed too.
    native->makeActiveWindowBorderlessFixedSize(c.radius, 230, 176);

    HRGN probe = CreateRectRgn(0, 0, 0, 0);
    const int kind = GetWindowRgn(window.handle(), probe);
    DeleteObject(probe);
    RECT box{};
    const int boxKind = GetWindowRgnBox(window.handle(), &box);
    if (c.region) {
      ASSERT_EQ(kind, COMPLEXREGION);
      ASSERT_NE(boxKind, ERROR);
      // The round rectangle is made one pixel larger on the far edges; its box is the window.
      EXPECT_EQ(box.left, 0);
      // The region's box starts at the window's corner and spans its full 230 by 176.
      EXPECT_EQ(box.top, 0);
      EXPECT_EQ(box.right, 230);
      EXPECT_EQ(box.bottom, 176);
    } else {
      EXPECT_EQ(kind, ERROR) << "no region expected";
    }
  }
}

TEST(WindowsNativeOwnWindow, BorderlessKeepsTheSizeAndTopmostToggles) {
  auto native = makeNative({.loadDwmapi = false});
  TestWindow window(L"own", 60, 70, 420, 300);
  // The borderless call without a fixed size keeps 420 by 300, and its region covers that whole
  // size.
  native->makeActiveWindowBorderless(8);
  EXPECT_EQ(styleOf(window.handle()) & 0xC50000, 0);
  RECT box{};
  ASSERT_NE(GetWindowRgnBox(window.handle(), &box), ERROR);
  EXPECT_EQ(box.right, 420);
  EXPECT_EQ(box.bottom, 300);

  native->setActiveWindowAlwaysOnTop(true);
  EXPECT_TRUE(GetWindowLongPtrW(window.handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
  native->setActiveWindowAlwaysOnTop(false);
  EXPECT_FALSE(GetWindowLongPtrW(window.handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);

  native->hideActiveWindow();
  EXPECT_FALSE(IsWindowVisible(window.handle()));
  // Hidden, it is still this process's window.
  native->bringSelfToForeground();
  // Hidden, the window still belongs to this process, so bringSelfToForeground finds it and shows
  // it again.
  EXPECT_TRUE(IsWindowVisible(window.handle()));
}

TEST(WindowsNativeOwnWindow, WithoutAWindowOfItsOwnNothingHappensToTheForegroundWindow) {
  auto native = makeNative();
  ChildProcess helper(wintest::exePath(), {L"--qb-helper", L"visible-window"});
  ASSERT_TRUE(helper.started());
  HWND foreign = helper.waitForWindow();
  ASSERT_TRUE(foreign);
  ASSERT_TRUE(wintest::pumpUntil([&] { return IsWindowVisible(foreign) != 0; }));
  SetForegroundWindow(foreign);
  wintest::pumpUntil([&] { return GetForegroundWindow() == foreign; }, 3000);
  const LONG_PTR style = styleOf(foreign);
  const RECT rect = wintest::windowRect(foreign);

  // Each active-window call here acts only on a window of this process; with a foreign window in
  // front, every call leaves it alone and the queries report nothing.
  native->makeActiveWindowBorderlessFixedSize(10, 230, 176);
  native->makeActiveWindowBorderless(10);
  native->setActiveWindowAlwaysOnTop(true);
  native->restoreActiveWindow({0, 0, 50, 50});
  native->resizeActiveWindow(60, 60);
  native->toggleMaximizeActiveWindow();
  native->minimizeActiveWindow();
  native->hideActiveWindow();
  native->closeActiveWindow();
  EXPECT_FALSE(native->getActiveWindowBounds());
  EXPECT_FALSE(native->enableTransparentWindow());
  // Pumps for 200 ms so that any posted effect would have arrived before the checks.
  wintest::pumpUntil([] { return false; }, 200);

  EXPECT_TRUE(IsWindow(foreign));
  EXPECT_TRUE(IsWindowVisible(foreign));
  EXPECT_FALSE(IsIconic(foreign));
  EXPECT_EQ(styleOf(foreign), style);
  EXPECT_FALSE(GetWindowLongPtrW(foreign, GWL_EXSTYLE) & WS_EX_TOPMOST);
  const RECT now = wintest::windowRect(foreign);
  EXPECT_EQ(now.left, rect.left);
  EXPECT_EQ(now.right, rect.right);
}

TEST(WindowsNativeProcessWindow, ShowsTheHiddenOrMinimisedWindowOfAChildByItsPid) {
  auto native = makeNative();
  for (const wchar_t* mode : {L"hidden-window", L"minimized-window"}) {
    SCOPED_TRACE(testing::Message() << mode);
    ChildProcess helper(wintest::exePath(), {L"--qb-helper", mode});
    ASSERT_TRUE(helper.started());
    HWND window = helper.waitForWindow();
    ASSERT_TRUE(window);
    // A hidden helper is ready at once; a minimised one is awaited until it is iconic.
    ASSERT_TRUE(wintest::pumpUntil([&] { return std::wstring(mode) == L"hidden-window" || IsIconic(window); }));
    // The lookup by pid finds the helper's own top-level window, even while it is hidden.
    EXPECT_EQ(native->findWindowForProcessId(static_cast<int>(helper.pid())), window);

    native->restoreWindowForProcess(static_cast<int>(helper.pid()));

    // The restore may land later, so the check polls for up to 5 s until the window is visible and
    // no longer minimised.
    EXPECT_TRUE(wintest::pumpUntil([&] { return IsWindowVisible(window) && !IsIconic(window); }, 5000));
  }
}

TEST(WindowsNativeProcessWindow, NoPidOrNoWindowOrAnotherProgramLeavesEveryWindowAlone) {
  auto native = makeNative();
  TestWindow own(L"own hidden", 50, 50, 200, 200, false);
  ChildProcess hidden(wintest::exePath(), {L"--qb-helper", L"hidden-window"});
  ChildProcess windowless(wintest::exePath(), {L"--qb-helper", L"no-window"});
  // Another executable (the host) with a hidden window: a stale pid could name such a process.
  ChildProcess foreign(wintest::exeFolder() + L"\\quorbi_focus.exe", {L"--hidden"});
  // The host process runs another executable, so its hidden window must never be shown even when
  // its pid is named.
  ASSERT_TRUE(hidden.started() && windowless.started() && foreign.started());
  HWND helperWindow = hidden.waitForWindow();
  HWND foreignWindow = foreign.waitForWindow();
  ASSERT_TRUE(helperWindow && foreignWindow);
  // Pumps for 300 ms so every child window has settled before its state is read.
  wintest::pumpUntil([] { return false; }, 300);
  ASSERT_FALSE(IsWindowVisible(foreignWindow));
  EXPECT_FALSE(native->findWindowForProcessId(static_cast<int>(windowless.pid())));

  // Pid 0, -1, a process without a window and a process of another program each leave every window
  // hidden, this process's own included.
  for (int pid : {0, -1, static_cast<int>(windowless.pid()), static_cast<int>(foreign.pid())})
    native->restoreWindowForProcess(pid);
  wintest::pumpUntil([] { return false; }, 300);

  EXPECT_FALSE(IsWindowVisible(own.handle()));
  EXPECT_FALSE(IsWindowVisible(helperWindow));
  EXPECT_FALSE(IsWindowVisible(foreignWindow));
}

TEST(WindowsNativeSnapshot, ReadsTheForegroundWindowOfThisProcess) {
  auto native = makeNative();
  const std::wstring title = L"Probe \u00e9t\u00e9 window";
  TestWindow window(title, 80, 80, 300, 200, true, L"QbProbeClass");
  ASSERT_EQ(GetForegroundWindow(), window.handle());

  const ForegroundInfo info = native->getForegroundInfo();

  // The title arrives as UTF-8 from the wide window text.
  EXPECT_EQ(info.title, "Probe \xC3\xA9t\xC3\xA9 window");
  EXPECT_EQ(info.className, "QbProbeClass");
  // The process name is the file name of this test executable, while the path stays whole.
  EXPECT_EQ(info.processName, "win_native_test.exe");
  EXPECT_EQ(nativewin::toWide(info.processPath), wintest::exePath());
  EXPECT_EQ(info.url, "");
  EXPECT_EQ(info.appId, "");

  // A title beyond the buffer arrives cut to 511 units.
  SetWindowTextW(window.handle(), std::wstring(700, L'x').c_str());
  // A 700-character title is cut to 511 characters.
  EXPECT_EQ(native->getForegroundInfo().title, std::string(511, 'x'));
}

TEST(WindowsNativeSnapshot, ReadsTheForegroundWindowOfAnotherProcess) {
  auto native = makeNative();
  // The same program under an upper-case, non-ASCII name.
  const std::wstring copy = wintest::exeFolder() + L"\\QB_PROBE_\u00c9.EXE";
  // The copy has an upper-case, non-ASCII name, to show how the name and the path are reported.
  ASSERT_TRUE(CopyFileW(wintest::exePath().c_str(), copy.c_str(), FALSE));
  {
    ChildProcess helper(copy, {L"--qb-helper", L"visible-window"});
    ASSERT_TRUE(helper.started());
    HWND window = helper.waitForWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(wintest::pumpUntil([&] { return GetForegroundWindow() == window; }));

    const ForegroundInfo info = native->getForegroundInfo();

    EXPECT_EQ(info.title, "qb helper");
    EXPECT_EQ(info.className, "QbHelperWindow");
    // The process name is reported lower-cased in UTF-8, while the path keeps the case it has on
    // disk.
    EXPECT_EQ(info.processName, "qb_probe_\xC3\xA9.exe");
    EXPECT_EQ(nativewin::toWide(info.processPath), copy);
  }
  DeleteFileW(copy.c_str());
}

TEST(WindowsNativeSnapshot, FileNameOfAProcessPath) {
  // fileName cuts after the last slash or backslash; a name without either, or an empty one, comes
  // back unchanged.
  EXPECT_EQ(nativewin::fileName("C:/Program Files/Browser/CHROME.EXE"), "CHROME.EXE");
  EXPECT_EQ(nativewin::fileName("C:\\a\\b.exe"), "b.exe");
  EXPECT_EQ(nativewin::fileName("plain.exe"), "plain.exe");
  EXPECT_EQ(nativewin::fileName(""), "");
}

// ---- URL memo -------------------------------------------------------------------------------

namespace {

// State of the fake exported functions; they are plain function pointers without captures, so they
// reach it through g_host, which each test sets and then clears.
struct FakeHost {
  int syncCalls = 0;
  std::vector<std::intptr_t> requests;
  std::wstring syncUrl = L"https://sync.test/1";
  std::map<std::intptr_t, std::wstring> cache;
};
FakeHost* g_host = nullptr;

// Copies at most capacity characters and returns how many, with no terminator, as the exported
// functions do.
int writeUrl(const std::wstring& url, wchar_t* buffer, int capacity) {
  const int n = std::min<int>(static_cast<int>(url.size()), capacity);
  std::copy(url.begin(), url.begin() + n, buffer);
  return n;
}
int fakeGetUrl(std::intptr_t, wchar_t* buffer, int capacity) {
  ++g_host->syncCalls;
  return writeUrl(g_host->syncUrl, buffer, capacity);
}
void fakeRequest(std::intptr_t window) { g_host->requests.push_back(window); }
// An uncached window yields 0, meaning no URL yet.
int fakeCached(std::intptr_t window, wchar_t* buffer, int capacity) {
  const auto it = g_host->cache.find(window);
  return it == g_host->cache.end() ? 0 : writeUrl(it->second, buffer, capacity);
}

}  // namespace

TEST(WindowsNativeUrl, SynchronousProbeIsRememberedForEightSecondsPerWindow) {
  FakeHost host;
  g_host = &host;
  // The injected clock reads this variable, which each step advances, so the memo's age is exact
  // to the millisecond.
  auto t = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  auto native = makeNative({.now = [&] { return t; },
                            .hostUrl = nativewin::HostUrlFunctions{&fakeGetUrl, nullptr, nullptr}});
  HWND a = reinterpret_cast<HWND>(0x1010);
  HWND b = reinterpret_cast<HWND>(0x2020);
  using std::chrono::milliseconds;
  struct Step {
    milliseconds advance;
    HWND window;
    std::wstring hostUrl;  // what the page shows now
    std::string expected;
    int probes;  // total probes so far
  };
  // Trace: a is probed at 0 and its answer kept through 7999 ms; at 8000 ms it is probed again;
  // b's empty answer is kept 10 ms later; a is probed again only 20 ms after its last probe, so
  // only the latest window's answer is remembered; a null window is never probed.
  const std::vector<Step> steps{
      {milliseconds(0), a, L"https://sync.test/1", "https://sync.test/1", 1},
      {milliseconds(7999), a, L"https://sync.test/2", "https://sync.test/1", 1},  // remembered
      {milliseconds(1), a, L"https://sync.test/2", "https://sync.test/2", 2},     // 8 s: probes again
      {milliseconds(10), b, L"", "", 3},                                           // other window
      {milliseconds(10), b, L"https://sync.test/3", "", 3},                        // empty is remembered too
      {milliseconds(10), a, L"https://sync.test/4", "https://sync.test/4", 4},
      {milliseconds(0), nullptr, L"https://sync.test/5", "", 4},                   // no window, no probe
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "step " << i);
    t += steps[i].advance;
    host.syncUrl = steps[i].hostUrl;
    EXPECT_EQ(native->foregroundUrl(steps[i].window), steps[i].expected);
    EXPECT_EQ(host.syncCalls, steps[i].probes);
  }
  g_host = nullptr;
}

TEST(WindowsNativeUrl, RequestAndCachePairNeverProbesSynchronously) {
  FakeHost host;
  g_host = &host;
  auto native = makeNative({.hostUrl = nativewin::HostUrlFunctions{&fakeGetUrl, &fakeRequest, &fakeCached}});
  HWND a = reinterpret_cast<HWND>(0x1010);
  // Each call sends one request and reads the cache: the first finds nothing, the second finds the
  // page the host has cached since.
  EXPECT_EQ(native->foregroundUrl(a), "");  // first tick: nothing cached yet
  host.cache[0x1010] = L"https://cached.test/page";
  EXPECT_EQ(native->foregroundUrl(a), "https://cached.test/page");
  EXPECT_EQ(host.requests, (std::vector<std::intptr_t>{0x1010, 0x1010}));
  // With both the request and the cache function bound, the synchronous probe is never called.
  EXPECT_EQ(host.syncCalls, 0);
  g_host = nullptr;
}

// Without any host function the URL is empty even for a window handle that is not null.
TEST(WindowsNativeUrl, NoHostFunctionsGiveNoUrl) {
  auto native = makeNative();
  EXPECT_EQ(native->foregroundUrl(reinterpret_cast<HWND>(0x1010)), "");
}

// ---- files ----------------------------------------------------------------------------------

namespace {

// Writes one byte, so each file exists with content.
void touch(const std::wstring& path) { std::ofstream(path.c_str()) << "x"; }

// Creates its folder at once; the destructor removes what was made in reverse order, trying each
// entry as a file and then as a folder, and then the folder itself.
class ScopedFolder {
 public:
  explicit ScopedFolder(std::wstring path) : _path(std::move(path)) { CreateDirectoryW(_path.c_str(), nullptr); }
  ~ScopedFolder() {
    for (auto it = _files.rbegin(); it != _files.rend(); ++it) {
      if (!DeleteFileW(it->c_str())) RemoveDirectoryW(it->c_str());
    }
    RemoveDirectoryW(_path.c_str());
  }
  std::wstring file(const std::wstring& name) {
    _files.push_back(_path + L"\\" + name);
    touch(_files.back());
    return _files.back();
  }
  std::wstring folder(const std::wstring& name) {
    _files.push_back(_path + L"\\" + name);
    CreateDirectoryW(_files.back().c_str(), nullptr);
    return _files.back();
  }
  const std::wstring& path() const { return _path; }

 private:
  std::wstring _path;
  std::vector<std::wstring> _files;
};

}  // namespace

TEST(ResolveExistingFile, TriesThePathTheWorkingFolderTheExecutableAndTheAssets) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  ScopedFolder work(std::wstring(temp) + L"qb_resolve_" + std::to_wstring(GetCurrentProcessId()));
  // Builds data\app_assets\assets beside the executable, the folder under which asset paths are
  // tried.
  ScopedFolder data(wintest::exeFolder() + L"\\data");
  ScopedFolder assetRoot(data.path() + L"\\app_assets");
  ScopedFolder assets(assetRoot.path() + L"\\assets");
  ScopedFolder besideExe(wintest::exeFolder() + L"\\qb_resolve_beside");

  const std::wstring inWork = work.file(L"both.wav");
  besideExe.file(L"both.wav");
  const std::wstring exeOnly = besideExe.file(L"exe_only.wav");
  const std::wstring assetOnly = assets.file(L"piano-alert.wav");
  work.folder(L"folder.wav");
  const std::wstring absolute = work.file(L"absolute.mp3");

  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  // The working folder is the first place a relative path is tried; the previous one is set back
  // after the cases.
  ASSERT_TRUE(SetCurrentDirectoryW(work.path().c_str()));

  const std::string workU = nativewin::toUtf8(work.path());
  const std::string exeU = nativewin::toUtf8(wintest::exeFolder());
  struct Case {
    std::string input;
    std::optional<std::string> expected;
  };
  // A hit in the working folder comes back as given, trimmed; one beside the executable is joined
  // to its folder with a backslash; an asset path keeps its own forward slash; folders, missing,
  // blank and absolute paths that do not exist give nullopt.
  const std::vector<Case> cases{
      {"both.wav", "both.wav"},  // the working folder wins
      {"  both.wav \t", "both.wav"},
      {"qb_resolve_beside\\exe_only.wav", exeU + "\\qb_resolve_beside\\exe_only.wav"},
      {"assets/piano-alert.wav", exeU + "\\data\\app_assets\\assets/piano-alert.wav"},
      {"folder.wav", std::nullopt},  // a folder is no file
      {"missing.wav", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {nativewin::toUtf8(absolute), nativewin::toUtf8(absolute)},
      {workU + "/absolute.mp3", workU + "/absolute.mp3"},
      {"C:\\qb-nowhere\\none.wav", std::nullopt},
      // An absolute path is taken only as it is, never under the other folders.
      {"\\\\qb-nowhere\\share\\both.wav", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(resolveExistingFile(c.input), c.expected);
  }
  SetCurrentDirectoryW(previous);
  (void)inWork, (void)exeOnly, (void)assetOnly;
}

TEST(MciPlayback, EachPlaybackHasItsOwnAliasAndNoQuotes) {
  // The path's double quotes are dropped, the alias is a fixed prefix followed by the number
  // given, and open, play and close all name that alias.
  const auto first = nativewin::mciPlayback("C:\\a \"b\"\\c.mp3", 1700000000000001);
  EXPECT_EQ(first.open, "open \"C:\\a b\\c.mp3\" alias quorbifocus1700000000000001");
  EXPECT_EQ(first.play, "play quorbifocus1700000000000001 from 0");
  EXPECT_EQ(first.close, "close quorbifocus1700000000000001");
  EXPECT_NE(nativewin::mciPlayback("x.mp3", 1700000003000001).open, first.open);
}

// ---- pickers --------------------------------------------------------------------------------

namespace {

// Splits the log at 0 bytes; any text after the last 0 byte is not returned.
std::vector<std::string> readArguments(const std::wstring& log) {
  std::ifstream file(log.c_str(), std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::string current;
  for (char c : data) {
    if (c == '\0') {
      args.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  return args;
}

struct PickerRun {
  bool finished = false;
  std::optional<std::string> result;
};

// Each test points the fake at a log named after this process; TearDown deletes it and clears all
// three variables, so later tests see the fake's defaults.
class PickerTest : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    _log = std::wstring(temp) + L"qb_fake_ps_" + std::to_wstring(GetCurrentProcessId()) + L".log";
    SetEnvironmentVariableW(L"QB_FAKE_PS_LOG", _log.c_str());
  }
  void TearDown() override {
    DeleteFileW(_log.c_str());
    for (const wchar_t* name : {L"QB_FAKE_PS_LOG", L"QB_FAKE_PS_OUT", L"QB_FAKE_PS_EXIT"})
      SetEnvironmentVariableW(name, nullptr);
  }
  void answer(const std::wstring& out, int exitCode) {
    SetEnvironmentVariableW(L"QB_FAKE_PS_OUT", out.c_str());
    SetEnvironmentVariableW(L"QB_FAKE_PS_EXIT", std::to_wstring(exitCode).c_str());
  }
  // The callback must not have run before pick returns, since the answer comes through the message
  // loop, which is then pumped for up to 20 s.
  PickerRun run(const std::function<void(std::function<void(std::optional<std::string>)>)>& pick) {
    PickerRun run;
    pick([&run](std::optional<std::string> path) {
      run.finished = true;
      run.result = std::move(path);
    });
    EXPECT_FALSE(run.finished) << "the answer comes from the message loop";
    EXPECT_TRUE(wintest::pumpUntil([&] { return run.finished; }, 20000));
    return run;
  }
  std::wstring _log;
};

}  // namespace

TEST_F(PickerTest, RunsPowerShellWithTheScriptAsOneArgumentAndDoublesApostrophes) {
  // The trailing CR LF is trimmed and the UTF-16 path arrives as UTF-8.
  answer(L"C:\\Users\\Zo\u00eb\\Bilder\\m\u00f6we.png\r\n", 0);
  const PickerRun result =
      run([](auto done) { nativewin::pickFile("Tom's \"best\" files (*.png)|*.png", std::move(done)); });
  EXPECT_EQ(result.result, "C:\\Users\\Zo\xC3\xAB\\Bilder\\m\xC3\xB6we.png");

  const auto args = readArguments(_log);
  ASSERT_EQ(args.size(), 4u);
  EXPECT_EQ(args[0], "-NoProfile");
  EXPECT_EQ(args[1], "-STA");
  EXPECT_EQ(args[2], "-Command");
  // The filter sits in a single-quoted PowerShell string, so its apostrophe is doubled and its
  // double quotes are kept as they are.
  EXPECT_EQ(args[3],
            "Add-Type -AssemblyName System.Windows.Forms\n"
            "[Console]::OutputEncoding = [System.Text.Encoding]::UTF8\n"
            "$dialog = New-Object System.Windows.Forms.OpenFileDialog\n"
            "$dialog.Filter = 'Tom''s \"best\" files (*.png)|*.png'\n"
            "if ($dialog.ShowDialog() -eq [System.Windows.Forms.DialogResult]::OK) {\n"
            "  Write-Output $dialog.FileName\n"
            "}\n");
}

TEST_F(PickerTest, CancelFailureAndTheTwoFilters) {
  // Output of only blanks and a line break counts as cancel, giving nullopt.
  answer(L"  \r\n", 0);  // cancelled: nothing printed
  EXPECT_EQ(run([](auto done) { pickImageFile(std::move(done)); }).result, std::nullopt);
  auto args = readArguments(_log);
  ASSERT_EQ(args.size(), 4u);
  EXPECT_NE(args[3].find("$dialog.Filter = '" + std::string(nativewin::kImageFilter) + "'\n"), std::string::npos);

  // A nonzero exit gives nullopt even though a path was printed.
  answer(L"C:\\music\\song.mp3", 3);  // a failing PowerShell gives no choice
  EXPECT_EQ(run([](auto done) { pickAudioFile(std::move(done)); }).result, std::nullopt);
  args = readArguments(_log);
  ASSERT_EQ(args.size(), 4u);
  EXPECT_NE(args[3].find("$dialog.Filter = '" + std::string(nativewin::kAudioFilter) + "'\n"), std::string::npos);

  // A bare line feed is trimmed as well.
  answer(L"C:\\music\\song.mp3\n", 0);
  EXPECT_EQ(run([](auto done) { pickAudioFile(std::move(done)); }).result, "C:\\music\\song.mp3");
}

TEST(QuoteArgument, RoundTripsThroughTheSystemCommandLineParser) {
  for (const std::wstring& arg : {std::wstring(L"plain"), std::wstring(L""), std::wstring(L"two words"),
                                 std::wstring(L"say \"hi\""), std::wstring(L"C:\\path with\\"),
                                 std::wstring(L"back\\\\\"slash"), std::wstring(L"line\nbreak")}) {
    // "after" must come back as its own third argument, which proves the quoted argument ends
    // exactly where it should.
    const std::wstring commandLine = L"prog.exe " + nativewin::quoteArgument(arg) + L" after";
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(commandLine.c_str(), &count);
    ASSERT_TRUE(argv);
    // Three arguments means the quoted one neither split nor swallowed its neighbour, even when
    // empty or ending in a backslash.
    ASSERT_EQ(count, 3) << nativewin::toUtf8(commandLine);
    EXPECT_EQ(std::wstring(argv[1]), arg);
    EXPECT_EQ(std::wstring(argv[2]), L"after");
    LocalFree(argv);
  }
}

// ---- sounds ---------------------------------------------------------------------------------

namespace {

struct SoundLog {
  std::vector<std::pair<std::wstring, DWORD>> played;
  std::vector<std::wstring> mci;
};
SoundLog* g_sounds = nullptr;

// Records the name and flags of each call and reports success; it reads through g_sounds, which
// the test sets.
BOOL WINAPI fakePlaySound(const wchar_t* name, HMODULE, DWORD flags) {
  g_sounds->played.emplace_back(name, flags);
  return TRUE;
}
// Records each MCI command string and reports success, leaving the return buffer untouched.
DWORD WINAPI fakeMci(const wchar_t* command, wchar_t*, UINT, HWND) {
  g_sounds->mci.emplace_back(command);
  return 0;
}

}  // namespace

TEST(WindowsNativeSound, WavGoesToPlaySoundOtherFilesToMciClosedLater) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  ScopedFolder folder(std::wstring(temp) + L"qb_sound_" + std::to_wstring(GetCurrentProcessId()));
  const std::wstring wav = folder.file(L"ALERT.WAV");
  const std::wstring mp3 = folder.file(L"song.mp3");
  SoundLog log;
  g_sounds = &log;
  auto native = makeNative({.playSound = &fakePlaySound,
                            .mciSendString = &fakeMci,
                            .mciCloseDelay = std::chrono::milliseconds(50)});

  std::string forward = nativewin::toUtf8(wav);
  // The wav path is given with forward slashes to show that the bridge turns them back into
  // backslashes.
  for (auto& c : forward)
    if (c == '\\') c = '/';
  native->playSound(forward);
  ASSERT_EQ(log.played.size(), 1u);
  EXPECT_EQ(log.played[0].first, wav);  // backslashes again
  // The wav goes to PlaySound with exactly these flags and sends no MCI command.
  EXPECT_EQ(log.played[0].second, 0x20003u);
  EXPECT_TRUE(log.mci.empty());

  native->playSound(nativewin::toUtf8(mp3));
  native->playSound(nativewin::toUtf8(mp3));
  // Two mp3 plays give an open and a play each, four commands in all, the closes coming only
  // later.
  ASSERT_EQ(log.mci.size(), 4u);
  EXPECT_EQ(log.mci[0].rfind(L"open \"", 0), 0u);
  EXPECT_NE(log.mci[0].find(L"song"), std::wstring::npos);  // the short form of the same file
  const std::wstring alias = log.mci[0].substr(log.mci[0].find(L" alias ") + 7);
  EXPECT_EQ(alias.rfind(L"quorbifocus", 0), 0u);
  EXPECT_EQ(log.mci[1], L"play " + alias + L" from 0");
  EXPECT_NE(log.mci[2], log.mci[0]) << "each playback has its own alias";

  // The devices are closed by the message loop once the delay has passed.
  EXPECT_TRUE(wintest::pumpUntil([&] { return log.mci.size() == 6; }, 5000));
  // After the 50 ms delay the message loop closes both devices, each by its own alias.
  EXPECT_EQ(log.mci[4].rfind(L"close quorbifocus", 0), 0u);
  EXPECT_EQ(log.mci[5].rfind(L"close quorbifocus", 0), 0u);
  EXPECT_NE(log.mci[4], log.mci[5]);

  // A missing file plays nothing.
  native->playSound(nativewin::toUtf8(folder.path()) + "\\missing.wav");
  // A missing file and an empty path reach neither PlaySound nor MCI.
  native->playSound("");
  EXPECT_EQ(log.played.size(), 1u);
  EXPECT_EQ(log.mci.size(), 6u);
  g_sounds = nullptr;
}

TEST(WindowsNativeOwnWindow, MinimiseMaximiseAndClose) {
  auto native = makeNative({.loadDwmapi = false});
  TestWindow window(L"own", 60, 70, 420, 300);
  // Without dwmapi the transparent window cannot be enabled.
  EXPECT_FALSE(native->enableTransparentWindow());  // no dwmapi, no blur
  // Each toggle flips between maximised and normal.
  native->toggleMaximizeActiveWindow();
  EXPECT_TRUE(IsZoomed(window.handle()));
  native->toggleMaximizeActiveWindow();
  EXPECT_FALSE(IsZoomed(window.handle()));
  native->minimizeActiveWindow();
  EXPECT_TRUE(IsIconic(window.handle()));
  // bringSelfToForeground also restores its own minimised window.
  native->bringSelfToForeground();
  EXPECT_FALSE(IsIconic(window.handle()));
  // Closing destroys the window outright.
  native->closeActiveWindow();
  EXPECT_FALSE(IsWindow(window.handle()));
}

// ---- task memory ----------------------------------------------------------------------------

namespace {

struct TaskMemoryLog {
  int allocations = 0;
  int frees = 0;
  // With -1 no allocation ever fails.
  int failFrom = -1;  // allocations from this index on fail
};
TaskMemoryLog* g_memory = nullptr;

void* WINAPI countingAlloc(SIZE_T bytes) {
  // The index is taken before the count rises, so failFrom 0 fails the very first allocation.
  const int index = g_memory->allocations++;
  if (g_memory->failFrom >= 0 && index >= g_memory->failFrom) return nullptr;
  return std::malloc(bytes);
}
void WINAPI countingFree(void* block) {
  ++g_memory->frees;
  std::free(block);
}

}  // namespace

TEST(WindowsNativeTaskMemory, EveryOperationReturnsItsBuffersAndAFailedAllocationGivesNoPartialSnapshot) {
  TestWindow window(L"memory probe", 90, 90, 300, 200, true, L"QbMemoryClass");
  ASSERT_EQ(GetForegroundWindow(), window.handle());
  FakeHost host;
  g_host = &host;
  TaskMemoryLog memory;
  g_memory = &memory;
  auto native = makeNative({.hostUrl = nativewin::HostUrlFunctions{&fakeGetUrl, nullptr, nullptr},
                            .coTaskMemAlloc = &countingAlloc,
                            .coTaskMemFree = &countingFree});

  const ForegroundInfo full = native->getForegroundInfo();
  EXPECT_EQ(full.title, "memory probe");
  EXPECT_EQ(full.url, "https://sync.test/1");
  native->makeActiveWindowBorderlessFixedSize(10, 230, 176);
  native->restoreWindowForProcess(static_cast<int>(GetCurrentProcessId()));
  native->bringSelfToForeground();
  EXPECT_TRUE(native->getActiveWindowBounds());
  const int allocations = memory.allocations;
  // These calls together make more than 8 task-memory allocations, and every one of them is freed.
  EXPECT_GT(allocations, 8);
  EXPECT_EQ(memory.frees, allocations);

  // Each allocation of the snapshot failing in turn: either the whole snapshot or nothing.
  for (int fail = 0; fail < 5; ++fail) {
    // With allocation n failing, the n that succeeded are all freed and the snapshot comes back
    // empty; a snapshot that stops early frees all it took, hence the min.
    SCOPED_TRACE(testing::Message() << "allocation " << fail << " fails");
    // A fresh log for each round resets both counts.
    memory = {.failFrom = fail};
    const ForegroundInfo info = native->getForegroundInfo();
    EXPECT_EQ(info, ForegroundInfo{});
    EXPECT_EQ(memory.frees, std::min(fail, memory.allocations));
  }
  memory = {.failFrom = 0};
  // With the first allocation failing, the bounds query reports nothing and has nothing to free.
  EXPECT_FALSE(native->getActiveWindowBounds());
  EXPECT_EQ(memory.frees, 0);
  g_memory = nullptr;
  g_host = nullptr;
}
