#pragma once
// The host's end of the now-playing channel, without the channel itself: a poll thread that
// refreshes a snapshot of the system's media session once a period, the snapshot's change
// signature, and the classification of the session's source. Qt-free, so the Linux host and
// the Windows lane build the same code; each platform supplies its MediaSessions.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// The host's current view of the media.
struct NowPlayingSnapshot {
  std::string title;
  std::string artist;
  std::string album;
  // "spotify", "apple", "youtube", "twitch", "browser" or "unknown".
  std::string source;
  bool isPlaying = false;
  // An encoded image; empty when there is none.
  Bytes artwork;

  bool operator==(const NowPlayingSnapshot&) const = default;
};

// title|artist|album|source|1 or 0|artwork byte count; empty for no snapshot.
std::string NowPlayingSignature(const std::optional<NowPlayingSnapshot>& snapshot);

// One media session as the platform reports it.
struct MediaSessionInfo {
  // The player's application id (Windows) or identity (MPRIS); only searched for words.
  std::string appId;
  std::string title;
  std::string artist;
  std::string album;
  bool isPlaying = false;
  Bytes artwork;
};

// A top-level window, for the search of browser titles.
struct TopLevelWindow {
  bool visible = false;
  std::uint32_t pid = 0;
  // The process's image path (only its last part counts); empty when it could not be read.
  std::string imagePath;
  std::string title;
};

// What a platform offers the poller. Both calls run on the poll thread only.
class MediaSessions {
 public:
  virtual ~MediaSessions() = default;
  // The session to show; none when there is none or it could not be read.
  virtual std::optional<MediaSessionInfo> currentSession() = 0;
  // Calls `visit` for each top-level window until it returns false.
  virtual void visitTopLevelWindows(const std::function<bool(const TopLevelWindow&)>& visit) = 0;
};

// Largest cover kept; a larger one gives no cover.
constexpr std::size_t kMaxArtworkBytes = 4 * 1024 * 1024;
// Longest title, artist and album kept, in UTF-16 units: what a window title holds (512 with
// its terminator). Longer ones are cut on a grapheme boundary.
constexpr std::size_t kMaxMetadataUnits = 511;

std::string AsciiLower(std::string text);
// Whether the image path's last part names a browser (Windows and Linux names).
bool IsBrowserExecutable(const std::string& imagePath);
// "youtube", "apple", "spotify", "twitch" from the browser windows' titles, "browser" when none
// names a service. A title that holds the media title wins over any browser window.
std::string FindSourceInBrowserTitles(const std::string& title, MediaSessions& windows);
std::string ClassifyMediaSource(const std::string& appId, const std::string& title, MediaSessions& windows);
// The snapshot of the current session, its texts bounded; none when there is none or it has
// neither title nor artist.
std::optional<NowPlayingSnapshot> CaptureMediaSnapshot(MediaSessions& sessions);

class NowPlayingPoller {
 public:
  // `makeSessions` runs on the poll thread when it starts (so a platform can set the thread up
  // there); `periodMs` is the time between polls.
  explicit NowPlayingPoller(std::function<std::unique_ptr<MediaSessions>()> makeSessions, int periodMs = 1000);
  // Stops the poll thread and joins it; must not run on the poll thread.
  ~NowPlayingPoller();
  NowPlayingPoller(const NowPlayingPoller&) = delete;
  NowPlayingPoller& operator=(const NowPlayingPoller&) = delete;

  // Starts the poll thread the first time; true when this call started it.
  bool start();
  bool started() const { return _started.load(); }

  struct Current {
    enum Kind { Unchanged, Empty, Snapshot } kind = Unchanged;
    NowPlayingSnapshot snapshot;
    std::string signature;
  };
  // Unchanged when `since` equals the current signature; else the snapshot and its signature,
  // or Empty when there is none.
  Current current(const std::string& since) const;

  // One capture with `sessions`, stored as the poll thread stores it.
  void pollOnce(MediaSessions& sessions);

 private:
  void _run();

  std::function<std::unique_ptr<MediaSessions>()> _makeSessions;
  const int _periodMs;
  std::atomic<bool> _stop{false};
  std::atomic<bool> _started{false};
  std::thread _thread;
  mutable std::mutex _mutex;
  std::condition_variable _wake;
  std::optional<NowPlayingSnapshot> _snapshot;
  std::string _signature;
};
