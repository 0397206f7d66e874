#include "url_rules.h"

#include <algorithm>

namespace urlprobe {

namespace {

bool contains(std::u16string_view text, std::u16string_view part) { return text.find(part) != std::u16string_view::npos; }

std::u16string lowerAscii(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  return out;
}

}  // namespace

bool LooksLikeUrl(std::u16string_view text) {
  if (text.empty()) return false;
  if (contains(text, u"://")) return true;
  const bool space = contains(text, u" ");
  if (contains(text, u":") && !space) return true;
  if (space) return false;
  return contains(text, u".");
}

bool IsDefiniteAddressBar(std::u16string_view automationId, std::u16string_view name) {
  if (automationId == u"urlbar-input") return true;
  const std::u16string lower = lowerAscii(name);
  return contains(lower, u"address") || contains(lower, u"url");
}

bool EditFieldPick::offer(std::u16string_view automationId, std::u16string_view name, std::u16string_view value) {
  if (_definite) return true;
  if (value.empty()) return false;
  if (IsDefiniteAddressBar(automationId, name)) {
    _definite = true;
    _result.assign(value);
    return true;
  }
  if (_result.empty() && LooksLikeUrl(value)) _result.assign(value);
  return false;
}

std::u16string CommittedAddresses::answer(std::uintptr_t window, std::u16string_view text, bool editing) {
  if (editing) {
    const auto it = _committed.find(window);
    return it == _committed.end() ? std::u16string() : it->second;
  }
  if (_committed.size() > kLimit && !_committed.contains(window)) _committed.clear();
  return _committed[window] = std::u16string(text);
}

int CandidateScore(NodeKind kind) {
  switch (kind) {
    case NodeKind::comboBox: return 100;
    case NodeKind::document: return 80;
    case NodeKind::text: return 50;
    case NodeKind::link: return 5;
    default: return 1;
  }
}

void CollectCandidates(AccessibleNode* node, std::vector<UrlCandidate>& candidates, int depth, int maxDepth,
                       Deadline deadline) {
  if (!node || depth > maxDepth || std::chrono::steady_clock::now() >= deadline) return;
  const NodeKind kind = node->kind();
  if (kind == NodeKind::pageTab || kind == NodeKind::pageTabList) return;
  UrlCandidate base;
  base.score = CandidateScore(kind);
  base.depth = depth;
  base.role = node->role();
  base.focused = node->focused();
  for (std::u16string text : {node->value(), node->name()}) {
    if (!LooksLikeUrl(text)) continue;
    UrlCandidate candidate = base;
    candidate.text = std::move(text);
    candidates.push_back(std::move(candidate));
  }
  if (kind == NodeKind::document) return;
  for (auto& child : node->children()) CollectCandidates(child.get(), candidates, depth + 1, maxDepth, deadline);
}

const UrlCandidate* BestCandidate(const std::vector<UrlCandidate>& candidates) {
  const UrlCandidate* best = nullptr;
  for (const UrlCandidate& c : candidates) {
    if (!best) {
      best = &c;
      continue;
    }
    bool better;
    if (c.focused != best->focused)
      better = c.focused;
    else if (c.score != best->score)
      better = c.score > best->score;
    else
      better = c.depth < best->depth;
    if (better) best = &c;
  }
  return best;
}

int CopyUrlOut(std::u16string_view url, char16_t* buffer, int capacity) {
  if (!buffer || capacity < 2) return 0;
  const int n = int(std::min<std::size_t>(url.size(), std::size_t(capacity - 1)));
  std::copy_n(url.data(), n, buffer);
  buffer[n] = 0;
  return n;
}

}  // namespace urlprobe
