// The probe's portable rules: what looks like an address, the address bar, the fallback's
// ranking over a tree, and the buffer rule of the reading exports.

#include <gtest/gtest.h>

#include "url_probe/url_rules.h"

using namespace urlprobe;

namespace {

Deadline never() { return std::chrono::steady_clock::time_point::max(); }

TEST(UrlRules, WhatLooksLikeAUrl) {
  struct Case {
    std::u16string text;
    bool url;
  };
  const std::vector<Case> cases{
      {u"", false},
      {u"https://example.org/a b", true},  // a scheme wins over a blank
      {u"127.0.0.1:8765/index.html", true},
      {u"localhost:3000", true},
      {u"example.org", true},
      {u"weather: tomorrow", false},  // a colon with a blank is a phrase
      {u"how to study.better", false},
      {u"notes", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    EXPECT_EQ(LooksLikeUrl(c.text), c.url);
  }
}

TEST(UrlRules, TheDefiniteAddressBar) {
  struct Case {
    std::u16string id, name;
    bool definite;
  };
  const std::vector<Case> cases{
      {u"urlbar-input", u"", true},
      {u"URLBAR-INPUT", u"", false},  // the id is matched exactly
      {u"", u"Address and search bar", true},
      {u"view_1012", u"Search or enter ADDRESS", true},
      {u"", u"Enter URL", true},
      {u"", u"curly", true},  // the letters url anywhere
      {u"", u"Search", false},
      {u"", u"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsDefiniteAddressBar(c.id, c.name), c.definite);
}

TEST(UrlRules, EditFieldsInSearchOrder) {
  struct Field {
    std::u16string id, name, value;
  };
  struct Case {
    const char* what;
    std::vector<Field> fields;
    std::u16string result;
    bool definite;
  };
  const std::vector<Case> cases{
      {"a definite bar keeps plain words", {{u"urlbar-input", u"", u"plain words"}, {u"", u"", u"b.org"}}, u"plain words",
       true},
      {"a definite bar after a URL-like field wins", {{u"", u"", u"a.org"}, {u"", u"Address", u"b.org/x"}}, u"b.org/x",
       true},
      {"the first URL-like of two ordinary fields", {{u"", u"", u"a.org"}, {u"", u"", u"b.org"}}, u"a.org", false},
      {"phrases and empty fields are passed over",
       {{u"", u"Search", u"a phrase"}, {u"", u"Address", u""}, {u"", u"", u"c.org"}},
       u"c.org",
       false},
      {"nothing URL-like", {{u"", u"", u"words"}}, u"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EditFieldPick pick;
    for (const Field& f : c.fields)
      if (pick.offer(f.id, f.name, f.value)) break;
    EXPECT_EQ(pick.result(), c.result);
    EXPECT_EQ(pick.definite(), c.definite);
  }
}

// A tree written out as data; each node counts how often its children were asked for.
struct FakeNode final : AccessibleNode {
  int roleNumber = 0;
  NodeKind nodeKind = NodeKind::other;
  bool isFocused = false;
  std::u16string nodeValue, nodeName;
  std::vector<FakeNode> kids;
  int* visits = nullptr;

  int role() override { return roleNumber; }
  NodeKind kind() override { return nodeKind; }
  bool focused() override { return isFocused; }
  std::u16string value() override { return nodeValue; }
  std::u16string name() override { return nodeName; }
  std::vector<std::unique_ptr<AccessibleNode>> children() override {
    if (visits) ++*visits;
    std::vector<std::unique_ptr<AccessibleNode>> out;
    for (const FakeNode& k : kids) out.push_back(std::make_unique<FakeNode>(k));
    return out;
  }
};

FakeNode node(NodeKind kind, std::u16string value, std::u16string name = {}, bool focused = false,
              std::vector<FakeNode> kids = {}) {
  FakeNode n;
  n.roleNumber = int(kind) + 100;
  n.nodeKind = kind;
  n.nodeValue = std::move(value);
  n.nodeName = std::move(name);
  n.isFocused = focused;
  n.kids = std::move(kids);
  return n;
}

FakeNode window(std::vector<FakeNode> kids) { return node(NodeKind::other, u"", u"Window", false, std::move(kids)); }

std::u16string best(FakeNode root, int maxDepth = 6) {
  std::vector<UrlCandidate> candidates;
  CollectCandidates(&root, candidates, 0, maxDepth, never());
  const UrlCandidate* b = BestCandidate(candidates);
  return b ? b->text : u"";
}

TEST(UrlRules, AnAddressBeingTypedKeepsTheLastCommittedOne) {
  struct Step {
    std::uintptr_t window;
    std::u16string text;
    bool editing;
    std::u16string answer;
  };
  const Step steps[] = {
      {1, u"news.e", true, u""},  // typed before anything was committed
      {1, u"site.example/a", false, u"site.example/a"},
      {1, u"news.e", true, u"site.example/a"},
      {1, u"news.example.org", true, u"site.example/a"},
      {2, u"other.example", false, u"other.example"},  // each window has its own
      {1, u"site.example/a", true, u"site.example/a"},  // reverted, still in the bar
      {1, u"news.example.org", false, u"news.example.org"},  // left the bar: gone there
      {2, u"typed", true, u"other.example"},
  };
  CommittedAddresses committed;
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.text.begin(), s.text.end()));
    EXPECT_EQ(committed.answer(s.window, s.text, s.editing), s.answer);
  }
}

TEST(UrlRules, FallbackRanking) {
  using K = NodeKind;
  struct Case {
    const char* what;
    FakeNode root;
    std::u16string best;
  };
  const std::vector<Case> cases{
      {"a focused combo box beats an unfocused document",
       window({node(K::document, u"https://doc.example/"), node(K::comboBox, u"combo.example/x", u"", true)}),
       u"combo.example/x"},
      {"focus beats score", window({node(K::comboBox, u"combo.example"), node(K::link, u"link.example", u"", true)}),
       u"link.example"},
      {"the higher score among unfocused",
       window({node(K::link, u"link.example"), node(K::text, u"text.example"), node(K::other, u"other.example")}),
       u"text.example"},
      {"equal score: the shallower", window({node(K::other, u"", u"", false, {node(K::text, u"deep.example")}),
                                             node(K::text, u"shallow.example")}),
       u"shallow.example"},
      {"a full tie keeps the earlier", window({node(K::text, u"first.example"), node(K::text, u"second.example")}),
       u"first.example"},
      {"a value and a name of one node: the value first", window({node(K::text, u"value.example", u"name.example")}),
       u"value.example"},
      {"tabs and tab lists are skipped with their subtrees",
       window({node(K::pageTabList, u"list.example", u"", true, {node(K::text, u"inner.example", u"", true)}),
               node(K::pageTab, u"tab.example", u"", true), node(K::link, u"link.example")}),
       u"link.example"},
      {"a document's subtree is not walked",
       window({node(K::document, u"", u"Page", false, {node(K::comboBox, u"inside.example", u"", true)}),
               node(K::link, u"link.example")}),
       u"link.example"},
      {"texts that do not look like URLs give nothing", window({node(K::text, u"a phrase", u"Notes")}), u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(best(c.root), c.best);
  }
}

TEST(UrlRules, TheWalkStopsAtItsDepthAndAtTheDeadline) {
  // Depths 0 to 6 are visited; a node at depth 7 is not.
  FakeNode chain = node(NodeKind::text, u"depth7.example");
  for (int depth = 6; depth >= 0; --depth) chain = node(NodeKind::other, u"", u"", false, {chain});
  EXPECT_EQ(best(chain, 6), u"");
  EXPECT_EQ(best(chain, 7), u"depth7.example");

  int visits = 0;
  FakeNode root = window({node(NodeKind::text, u"a.example")});
  root.visits = &visits;
  std::vector<UrlCandidate> candidates;
  CollectCandidates(&root, candidates, 0, 6, std::chrono::steady_clock::now() - std::chrono::milliseconds(1));
  EXPECT_TRUE(candidates.empty());
  EXPECT_EQ(visits, 0);
}

TEST(UrlRules, TheBufferRule) {
  struct Case {
    std::u16string url;
    int capacity;
    bool nullBuffer;
    int written;
    std::u16string buffer;  // what the buffer holds after, up to its first 0
  };
  const std::vector<Case> cases{
      {u"https://a.org", 64, false, 13, u"https://a.org"},
      {u"https://a.org", 6, false, 5, u"https"},  // cut to capacity - 1 and terminated
      {u"https://a.org", 2, false, 1, u"h"},
      {u"https://a.org", 1, false, 0, u"untouched"},
      {u"https://a.org", 0, false, 0, u"untouched"},
      {u"https://a.org", 64, true, 0, u"untouched"},
      {u"", 64, false, 0, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    std::u16string buffer = u"untouched";
    buffer.resize(64, u'#');
    buffer[9] = 0;
    EXPECT_EQ(CopyUrlOut(c.url, c.nullBuffer ? nullptr : buffer.data(), c.capacity), c.written);
    EXPECT_EQ(std::u16string(buffer.c_str()), c.buffer);
  }
}

}  // namespace
