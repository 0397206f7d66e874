#pragma once
// Core law vocabulary of the context check: doctrine phrases and terms of art (lower-case).

#include <span>
#include <string_view>

class LawGazetteer {
 public:
  static const std::span<const std::string_view> phrases;
  static const std::span<const std::string_view> singles;
};
