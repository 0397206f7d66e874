#pragma once
// Grapheme cluster boundaries (the extended clusters of Unicode's text segmentation), Qt-free
// for both hosts: where a text can be cut without splitting what a reader sees as one character.

#include <cstddef>
#include <string>
#include <string_view>

namespace grapheme {

enum Class : unsigned char {
  other, cr, lf, control, extend, zwj, regional, prepend, spacingMark,
  hangulL, hangulV, hangulT, hangulLV, hangulLVT, pictographic,
  linker, consonant,  // an Indic virama (an extend) and an Indic letter: conjuncts hold together
};

struct Range {
  char32_t first, last;
  Class cls;
};

Class classOf(char32_t cp);

}  // namespace grapheme

// The longest start of the UTF-8 text that takes at most `maxUnits` UTF-16 units and ends on a
// grapheme boundary; a single cluster longer than that is cut between code points. Bytes that
// are no UTF-8 count as one unit each and are kept as they are.
std::string CutToUtf16Units(std::string_view utf8, std::size_t maxUnits);
