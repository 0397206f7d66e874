#include "now_playing/grapheme_break.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "now_playing/grapheme_table.h"

namespace grapheme {

Class classOf(char32_t cp) {
  if (cp >= 0xAC00 && cp <= 0xD7A3) return (cp - 0xAC00) % 28 == 0 ? hangulLV : hangulLVT;
  const auto* end = std::end(kRanges);
  const auto* it = std::upper_bound(std::begin(kRanges), end, cp, [](char32_t c, const Range& r) { return c < r.first; });
  if (it == std::begin(kRanges)) return other;
  --it;
  return cp <= it->last ? it->cls : other;
}

}  // namespace grapheme

namespace {

using namespace grapheme;

struct CodePoint {
  std::size_t end;  // byte offset just past it
  Class cls;
};

// The code point at `at`: its value and length; a byte that starts no valid sequence is one.
std::pair<char32_t, std::size_t> decode(std::string_view s, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b = byte(at);
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (n == 0 || at + n > s.size()) return {0xFFFD, 1};
  char32_t cp = n == 1 ? b : b & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {0xFFFD, 1};
    cp = (cp << 6) | (byte(at + i) & 0x3F);
  }
  return {cp, n};
}

// Whether a cluster may end between points[k - 1] and points[k].
bool boundaryBefore(const std::vector<CodePoint>& points, std::size_t k) {
  const Class a = points[k - 1].cls, b = points[k].cls;
  if (a == cr && b == lf) return false;
  if (a == control || a == cr || a == lf || b == control || b == cr || b == lf) return true;
  if (a == hangulL && (b == hangulL || b == hangulV || b == hangulLV || b == hangulLVT)) return false;
  if ((a == hangulLV || a == hangulV) && (b == hangulV || b == hangulT)) return false;
  if ((a == hangulLVT || a == hangulT) && b == hangulT) return false;
  if (b == extend || b == linker || b == zwj || b == spacingMark || a == prepend) return false;
  if (b == consonant) {
    std::size_t i = k;
    while (i > 0 && (points[i - 1].cls == extend || points[i - 1].cls == zwj)) --i;
    if (i > 0 && points[i - 1].cls == linker) return false;
  }
  if (a == zwj && b == pictographic) {
    std::size_t i = k - 1;
    while (i > 0 && (points[i - 1].cls == extend || points[i - 1].cls == linker)) --i;
    if (i > 0 && points[i - 1].cls == pictographic) return false;
  }
  if (a == regional && b == regional) {
    std::size_t run = 0;
    for (std::size_t i = k; i > 0 && points[i - 1].cls == regional; --i) ++run;
    return run % 2 == 0;
  }
  return true;
}

}  // namespace

std::string CutToUtf16Units(std::string_view utf8, std::size_t maxUnits) {
  std::vector<CodePoint> points;
  std::size_t units = 0, at = 0;
  while (at < utf8.size()) {
    const auto [cp, length] = decode(utf8, at);
    units += cp > 0xFFFF ? 2 : 1;
    at += length;
    points.push_back({at, classOf(cp)});
    if (units > maxUnits) break;
  }
  if (units <= maxUnits) return std::string(utf8);
  // points.back() is the first that does not fit; cut before it, or earlier on a boundary.
  std::size_t keep = points.size() - 1;
  while (keep > 0 && !boundaryBefore(points, keep)) --keep;
  if (keep == 0) keep = points.size() - 1;
  return std::string(utf8.substr(0, keep == 0 ? 0 : points[keep - 1].end));
}
