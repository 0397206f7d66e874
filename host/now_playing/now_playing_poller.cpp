#include "now_playing_poller.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <string_view>

#include "now_playing/grapheme_break.h"

namespace {

bool contains(const std::string& text, std::string_view word) { return text.find(word) != std::string::npos; }

struct BrowserSearch {
  std::string needle;
  std::string source;
};

// One window of the browser search: true to go on with the next window.
bool BrowserWindowVisitor(const TopLevelWindow& window, BrowserSearch& state) {
  if (!state.source.empty()) return false;
  if (!window.visible || window.pid == 0 || window.imagePath.empty()) return true;
  if (!IsBrowserExecutable(window.imagePath)) return true;
  // GetWindowTextW's capacity of 512 units on Windows; the same bound here.
  const std::string title = AsciiLower(window.title.substr(0, 511));
  if (title.empty()) return true;
  if (!state.needle.empty() && !contains(title, state.needle)) return true;
  if (contains(title, "apple music"))
    state.source = "apple";
  else if (contains(title, "youtube"))
    state.source = "youtube";
  else if (contains(title, "spotify"))
    state.source = "spotify";
  else if (contains(title, "twitch"))
    state.source = "twitch";
  else
    return true;
  return false;
}

}  // namespace

std::string NowPlayingSignature(const std::optional<NowPlayingSnapshot>& snapshot) {
  if (!snapshot) return {};
  return snapshot->title + "|" + snapshot->artist + "|" + snapshot->album + "|" + snapshot->source + "|" +
         (snapshot->isPlaying ? "1" : "0") + "|" + std::to_string(snapshot->artwork.size());
}

std::string AsciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

bool IsBrowserExecutable(const std::string& imagePath) {
  static constexpr std::array<std::string_view, 14> kBrowsers = {
      "chrome.exe", "msedge.exe", "firefox.exe", "brave.exe", "opera.exe", "vivaldi.exe",
      // The same browsers' executables on Linux.
      "chrome", "chromium", "msedge", "firefox", "firefox-esr", "brave", "opera", "vivaldi-bin"};
  const auto slash = imagePath.find_last_of("\\/");
  const std::string name = AsciiLower(slash == std::string::npos ? imagePath : imagePath.substr(slash + 1));
  return std::find(kBrowsers.begin(), kBrowsers.end(), name) != kBrowsers.end();
}

std::string FindSourceInBrowserTitles(const std::string& title, MediaSessions& windows) {
  for (const std::string& needle : {AsciiLower(title), std::string()}) {
    BrowserSearch state{needle, {}};
    windows.visitTopLevelWindows([&](const TopLevelWindow& window) { return BrowserWindowVisitor(window, state); });
    if (!state.source.empty()) return state.source;
    // Pass 2 (any browser window) only follows a pass that had a needle.
    if (needle.empty()) break;
  }
  return "browser";
}

std::string ClassifyMediaSource(const std::string& appId, const std::string& title, MediaSessions& windows) {
  const std::string id = AsciiLower(appId);
  if (contains(id, "spotify")) return "spotify";
  // "chromium": Chromium's player identity on Linux.
  for (std::string_view browser : {"chrome", "chromium", "msedge", "edge", "firefox", "brave"})
    if (contains(id, browser)) return FindSourceInBrowserTitles(title, windows);
  for (std::string_view apple : {"applemusic", "apple music", "itunes"})
    if (contains(id, apple)) return "apple";
  if (contains(id, "youtube")) return "youtube";
  if (contains(id, "twitch")) return "twitch";
  const std::string found = FindSourceInBrowserTitles(title, windows);
  return found == "browser" ? "unknown" : found;
}

std::optional<NowPlayingSnapshot> CaptureMediaSnapshot(MediaSessions& sessions) {
  std::optional<MediaSessionInfo> session = sessions.currentSession();
  if (!session || (session->title.empty() && session->artist.empty())) return std::nullopt;
  NowPlayingSnapshot snapshot;
  snapshot.title = CutToUtf16Units(session->title, kMaxMetadataUnits);
  snapshot.artist = CutToUtf16Units(session->artist, kMaxMetadataUnits);
  snapshot.album = CutToUtf16Units(session->album, kMaxMetadataUnits);
  snapshot.source = ClassifyMediaSource(session->appId, snapshot.title, sessions);
  snapshot.isPlaying = session->isPlaying;
  if (session->artwork.size() <= kMaxArtworkBytes) snapshot.artwork = std::move(session->artwork);
  return snapshot;
}

NowPlayingPoller::NowPlayingPoller(std::function<std::unique_ptr<MediaSessions>()> makeSessions, int periodMs)
    : _makeSessions(std::move(makeSessions)), _periodMs(periodMs) {}

NowPlayingPoller::~NowPlayingPoller() {
  {
    std::lock_guard lock(_mutex);
    _stop = true;
  }
  _wake.notify_all();
  if (_thread.joinable()) _thread.join();
}

bool NowPlayingPoller::start() {
  if (_started.exchange(true)) return false;
  _thread = std::thread([this] { _run(); });
  return true;
}

NowPlayingPoller::Current NowPlayingPoller::current(const std::string& since) const {
  std::lock_guard lock(_mutex);
  if (since == _signature) return {Current::Unchanged, {}, {}};
  if (!_snapshot) return {Current::Empty, {}, {}};
  return {Current::Snapshot, *_snapshot, _signature};
}

void NowPlayingPoller::pollOnce(MediaSessions& sessions) {
  std::optional<NowPlayingSnapshot> snapshot = CaptureMediaSnapshot(sessions);
  std::string signature = NowPlayingSignature(snapshot);
  std::lock_guard lock(_mutex);
  _snapshot = std::move(snapshot);
  _signature = std::move(signature);
}

void NowPlayingPoller::_run() {
  std::unique_ptr<MediaSessions> sessions = _makeSessions ? _makeSessions() : nullptr;
  while (!_stop) {
    if (sessions) pollOnce(*sessions);
    std::unique_lock lock(_mutex);
    _wake.wait_for(lock, std::chrono::milliseconds(_periodMs), [this] { return _stop.load(); });
  }
}
