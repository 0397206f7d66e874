#pragma once
// Everyday and practice-area law vocabulary of the context check (lower-case).

#include <span>
#include <string_view>

class LawSupplement {
 public:
  static const std::span<const std::string_view> phrases;
  static const std::span<const std::string_view> singles;
};
