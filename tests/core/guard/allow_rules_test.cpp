/*
 * Tests isAllowedWindow, which decides from a ForegroundInfo and a FocusConfig whether a
 * foreground window is permitted, and the wildcardMatch pattern helper. The cases cover matches by
 * process-name prefix, by a term inside the process name, by URL or title for browsers only, by
 * window class, by title pattern, by executable path and by app id. They also cover how configured
 * lists are trimmed and how the program's own process gets through with every list empty. The
 * wildcard table pins down the meaning of * and ?, case handling, and the literal treatment of
 * regex characters.
 */
#include <gtest/gtest.h>

#include "core/guard/allow_rules.h"

namespace {

// Parameters come in the order tests use most (process, title, url, class, path, app id), but the
// braces fill ForegroundInfo in its own field order, which puts path before class and url.
ForegroundInfo window(std::string process, std::string title, std::string url = {}, std::string cls = {},
                      std::string path = {}, std::string appId = {}) {
  return {std::move(process), std::move(title), std::move(path), std::move(cls), std::move(url), std::move(appId)};
}

TEST(AllowRules, DefaultSettings) {
  const FocusConfig config = FocusConfig::defaults();
  struct Case { const char* name; ForegroundInfo info; bool allowed; };
  // A term found in a browser's URL or title allows it, while a non-browser with the term only in
  // its title is refused. An Add title needs a Qt-like window class, but Preferences and the
  // Browse pattern pass for any program. Process names compare case-insensitively.
  const std::vector<Case> cases = {
      {"anki", window("anki.exe", "whatever"), true},
      {"anki prefix", window("ankiconnect-helper.exe", "x"), true},
      {"term in program name", window("myankitool.exe", "x"), true},
      {"browser on pubmed", window("chrome.exe", "Results", "https://pubmed.ncbi.nlm.nih.gov/?term=x"), true},
      {"browser by title", window("firefox.exe", "UWorld - QBank"), true},
      {"browser elsewhere", window("chrome.exe", "Video", "https://video.example.com/watch"), false},
      {"editor with term in title", window("notepad.exe", "PubMed notes.txt"), false},
      {"qt add dialog", window("python.exe", "Add", {}, "Qt5QWindowIcon"), true},
      {"qwindow class", window("x.exe", "Preferences", {}, "SomeQWindowThing"), true},
      {"foreign add dialog", window("word.exe", "Add", {}, "OpusApp"), false},
      {"unknown program title pattern", window("", "Preferences"), true},
      {"browse pattern any program", window("word.exe", "Browse (3 of 10 cards selected)", {}, "X"), true},
      {"anki path", window("python3", "Main", {}, {}, "/opt/anki/bin/python3"), true},
      {"anki title suffix", window("python3", "User 1 - Anki"), true},
      {"own program", window("quorbi_focus", "x"), true},
      {"own app id", window("", "x", {}, {}, {}, "com.QuorbiFocus.app"), true},
      {"case of process", window("CHROME.EXE", "Wikipedia"), true},
      {"title with only anki inside", window("vlc.exe", "my anki video"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(isAllowedWindow(c.info, config), c.allowed) << c.name;
}

TEST(AllowRules, ListsAreCleanedAndOwnProgramNeedsNoLists) {
  FocusConfig config = FocusConfig::defaults();
  // Blank entries are expected to be dropped and the rest trimmed and compared case-insensitively,
  // so " Notepad.exe " matches notepad.exe.
  config.allowedTerms = {"  ", "", " Notes "};
  config.allowedProcesses = {" Notepad.exe "};
  config.alwaysAllowedProcesses = {};
  config.alwaysAllowedTitlePatterns = {};
  EXPECT_FALSE(isAllowedWindow(window("chrome.exe", "anything"), config)) << "a blank term matches nothing";
  EXPECT_TRUE(isAllowedWindow(window("notepad.exe", "my notes"), config));
  EXPECT_TRUE(isAllowedWindow(window("quorbi_focus.exe", ""), config));
  config.allowedTerms = {};
  config.allowedProcesses = {};
  // The own-program check also accepts the name spelled with a space, and it works with every list
  // empty while anything else is refused.
  EXPECT_TRUE(isAllowedWindow(window("quorbi focus", ""), config));
  EXPECT_FALSE(isAllowedWindow(window("anything", "x"), config));

  // An always-allowed pattern is matched case-insensitively against the process name and also
  // against the app id.
  config.alwaysAllowedProcesses = {"Code*"};
  EXPECT_TRUE(isAllowedWindow(window("code", "x"), config));
  EXPECT_TRUE(isAllowedWindow(window("", "x", {}, {}, {}, "code-oss"), config));
}

TEST(AllowRules, WildcardMatch) {
  struct Case { const char* pattern; const char* text; bool match; };
  // Patterns must match the whole text, ignoring case. ? takes exactly one character, dots and
  // brackets are literal, and neither * nor ? spans a newline, though a newline written in the
  // pattern matches one.
  const std::vector<Case> cases = {
      {"anki*.exe", "anki.exe", true},     {"anki*.exe", "ANKI-2.exe", true}, {"anki*.exe", "xanki.exe", false},
      {"a?c", "abc", true},                {"a?c", "ac", false},               {"*", "", true},
      {"", "", true},                      {"", "a", false},                   {"a.c", "abc", false},
      {"(x)+[y]", "(x)+[y]", true},        {"*a*b", "xxaxxb", true},           {"*a*b", "xxaxxbc", false},
      {"a*c", "a\nc", false},              {"a?c", "a\nc", false},             {"a\n*", "a\nbc", true},
      {"br*(* of * cards)", "browse (1 of 2 cards)", true},
  };
  for (const Case& c : cases) EXPECT_EQ(wildcardMatch(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;

  // Many stars against a long near-miss finishes quickly (no exponential backtracking).
  EXPECT_FALSE(wildcardMatch(QString("*a").repeated(30) + "b", QString(5000, 'a')));
}

}  // namespace
