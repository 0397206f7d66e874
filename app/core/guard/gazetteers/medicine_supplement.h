#pragma once
// Medicine vocabulary of the context check (lower-case).

#include <span>
#include <string_view>

class MedicineSupplement {
 public:
  static const std::span<const std::string_view> phrases;
  static const std::span<const std::string_view> singles;
  static const std::span<const std::string_view> shortAcronyms;
};
