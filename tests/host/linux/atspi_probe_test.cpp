// The AT-SPI probe against real accessible programs in a session of its own: the small
// address-bar window for the ranking cases, a stopped program for the deadline, and Chromium
// showing a page served here.

#include <gtest/gtest.h>

#include <atomic>

#include "browser_fixture.h"
#include "linux/atspi_probe.h"

using namespace browsertest;
using namespace std::chrono_literals;

namespace {

std::string utf8(const std::u16string& s) {
  return QString::fromUtf16(s.data(), qsizetype(s.size())).toStdString();
}

urlprobe::Deadline in(std::chrono::milliseconds ms) { return std::chrono::steady_clock::now() + ms; }

// Probes until the answer is `expected` (a program builds its tree while it starts).
std::string probeUntil(urlprobe::AtspiUrlProbe& probe, quint64 window, const std::string& expected,
                       int timeoutMs = 15000) {
  std::string last;
  (void)QTest::qWaitFor(
      [&] {
        last = utf8(probe.probe(window, in(4000ms)));
        return last == expected;
      },
      timeoutMs);
  return last;
}

class AtspiProbe : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // What the host does when the guard starts; programs started afterwards are reachable.
    ASSERT_TRUE(urlprobe::EnableAccessibility());
    ASSERT_TRUE(accessibilityIsOn());
  }
};

TEST_F(AtspiProbe, TheAddressBarAmongAWindowsFields) {
  struct Case {
    const char* what;
    QStringList args;
    std::string url;
    QString then = {};        // a command to the window once it gave `url`
    std::string after = {};  // the answer after it
  };
  const std::vector<Case> cases{
      {"a field named as the address bar keeps plain words",
       {"--field", "Notes=second.example/2", "--field", "Address=plain words"},
       "plain words"},
      {"the letters url in any case make the address bar", {"--field", "Enter URL=typed.example"}, "typed.example"},
      {"otherwise the first field that looks like a URL",
       {"--field", "Search=a phrase", "--field", "Notes=first.example/1", "--field", "More=second.example/2"},
       "first.example/1"},
      {"no field gives one: the fallback finds a label's address",
       {"--field", "Search=how to study.better", "--label", "docs.example/page"},
       "docs.example/page"},
      {"a phrase typed over an address gives nothing",
       {"--field", "Search=ready.example", "--label", "Notes"},
       "ready.example",
       "text 0 a phrase",
       ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AddressBarWindow window;
    const quint64 id = window.start(QStringList{"--title", QString("Fields %1").arg(++n)} + c.args);
    ASSERT_NE(id, 0u);
    urlprobe::AtspiUrlProbe probe;
    EXPECT_EQ(probeUntil(probe, id, c.url), c.url);
    if (c.then.isEmpty()) continue;
    window.send(c.then);
    EXPECT_EQ(utf8(probe.probe(id, in(4000ms))), c.after);
  }
}

TEST_F(AtspiProbe, TheFoundFieldIsReadAgainAndSearchedForWhenGone) {
  AddressBarWindow window;
  const quint64 id = window.start({"--title", "Kept field", "--field", "Address=first.example/a"});
  ASSERT_NE(id, 0u);
  urlprobe::AtspiUrlProbe probe;
  ASSERT_EQ(probeUntil(probe, id, "first.example/a"), "first.example/a");
  window.send("text 0 first.example/b");
  EXPECT_EQ(utf8(probe.probe(id, in(4000ms))), "first.example/b");
  window.send("replace Address=second.example/c");  // the field found before is destroyed
  EXPECT_EQ(probeUntil(probe, id, "second.example/c", 5000), "second.example/c");
  EXPECT_EQ(utf8(probe.probe(0, in(1000ms))), "");
}

TEST_F(AtspiProbe, AFieldWithTheKeyboardKeepsWhatItHeldWithoutIt) {
  AddressBarWindow window;
  const quint64 id = window.start({"--title", "Typing", "--field", "Address=site.example/a"});
  ASSERT_NE(id, 0u);
  activate(id);
  urlprobe::AtspiUrlProbe probe;
  ASSERT_EQ(probeUntil(probe, id, "site.example/a"), "site.example/a");
  window.send("focus 0");
  window.send("text 0 news.e");
  EXPECT_EQ(utf8(probe.probe(id, in(4000ms))), "site.example/a");
  probe.forgetNodes();  // the walk that finds the field again follows the same rule
  EXPECT_EQ(utf8(probe.probe(id, in(4000ms))), "site.example/a");
  window.send("focus none");
  EXPECT_EQ(utf8(probe.probe(id, in(4000ms))), "news.e");
}

TEST_F(AtspiProbe, AStoppedProgramDoesNotStallTheProbesOfOtherWindows) {
  AddressBarWindow hung, healthy;
  const quint64 hungId = hung.start({"--title", "Hung", "--field", "Address=hung.example"});
  const quint64 healthyId = healthy.start({"--title", "Healthy", "--field", "Address=healthy.example"});
  ASSERT_TRUE(hungId && healthyId);
  activate(healthyId);  // the other one is found without being the active window
  auto& probe = *new urlprobe::AtspiUrlProbe;  // the state's detached worker may still use it
  ASSERT_EQ(probeUntil(probe, hungId, "hung.example"), "hung.example");
  ASSERT_EQ(probeUntil(probe, healthyId, "healthy.example"), "healthy.example");
  probe.forgetNodes();

  ::kill(pid_t(hung.pid()), SIGSTOP);
  static std::atomic_bool askingHung = false;  // the state's detached worker may outlive the test
  auto& state = *new urlprobe::UrlProbeState(
      {[&probe, hungId](urlprobe::WindowHandle w, urlprobe::Deadline d) {
         if (w == hungId) askingHung = true;
         return probe.probe(w, d);
       },
       {}},
      3000ms);
  state.request(hungId);
  ASSERT_TRUE(QTest::qWaitFor([] { return askingHung.load(); }, 5000)) << "the stopped program is not being asked";
  // The other window comes to the front; the guard asks for it on every tick.
  char16_t buffer[64] = {};
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        state.request(healthyId);
        return state.readCached(healthyId, buffer, 64) > 0;
      },
      20000))
      << "the probe of the stopped program must give up at its deadline";
  EXPECT_EQ(std::u16string(buffer), u"healthy.example");
  EXPECT_EQ(state.readCached(hungId, buffer, 64), 0);
  EXPECT_EQ(utf8(probe.probe(hungId, in(500ms))), "");
  ::kill(pid_t(hung.pid()), SIGCONT);
}

// Chromium in front, showing a page served here.
class ChromiumProbe : public AtspiProbe {
 protected:
  void SetUp() override {
    ASSERT_TRUE(chromium.start(page.url("/probe.html")));
    window = chromium.window("Probe page");
    ASSERT_NE(window, 0u) << chromium.process.readAll().toStdString();
    activate(window);
  }
  PageServer page;
  Chromium chromium;
  quint64 window = 0;
};

TEST_F(ChromiumProbe, ShowsThePageServedHere) {
  auto& probe = *new urlprobe::AtspiUrlProbe;  // the state's detached worker may still use it
  const std::string shown = page.shown("/probe.html").toStdString();
  EXPECT_EQ(probeUntil(probe, window, shown, 30000), shown);

  // Through the exports' state, as the guard asks on every tick.
  auto& state = *new urlprobe::UrlProbeState(
      {[&probe](urlprobe::WindowHandle w, urlprobe::Deadline d) { return probe.probe(w, d); }, {}});
  char16_t buffer[256] = {};
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        state.request(window);
        return state.readCached(window, buffer, 256) > 0;
      },
      10000));
  EXPECT_EQ(QString::fromUtf16(buffer).toStdString(), shown);
}

// Typing into Chromium's address bar: what is typed is no site until it is gone to.
TEST_F(ChromiumProbe, AnAddressTypedIntoTheBarIsNoSiteUntilItIsGoneTo) {
  auto& probe = *new urlprobe::AtspiUrlProbe;
  const std::string shown = page.shown("/probe.html").toStdString();
  ASSERT_EQ(probeUntil(probe, window, shown, 30000), shown);

  run("xdotool", {"key", "ctrl+l"});
  std::vector<std::string> answers;
  for (const QChar key : QString("news.example.org")) {
    run("xdotool", {"type", QString(key)});
    QTest::qWait(60);  // the key reaches the bar; the answer is to stay the page's
    answers.push_back(utf8(probe.probe(window, in(4000ms))));
  }
  run("xdotool", {"key", "Escape"});
  QTest::qWait(100);  // the bar takes the page's address back; the answer is to stay the page's
  answers.push_back(utf8(probe.probe(window, in(4000ms))));
  EXPECT_EQ(answers, std::vector<std::string>(answers.size(), shown));

  // Gone to, the new address counts.
  const std::string next = page.shown("/next.html").toStdString();
  run("xdotool", {"key", "ctrl+a"});
  run("xdotool", {"type", page.url("/next.html")});
  run("xdotool", {"key", "Return"});
  EXPECT_EQ(probeUntil(probe, window, next, 15000), next);
}

}  // namespace
