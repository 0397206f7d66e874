#pragma once
// Named method channels on the engine's messenger: a handler per channel name gets the method
// and its argument value and gives the reply. Values are null, bool, integer, UTF-8 text, bytes
// and maps with text keys.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

struct ChannelValue;
using ChannelMap = std::map<std::string, ChannelValue>;

struct ChannelValue {
  std::variant<std::monostate, bool, std::int64_t, std::string, std::vector<std::uint8_t>, ChannelMap> value;

  ChannelValue() = default;
  template <class T>
  ChannelValue(T v) : value(std::move(v)) {}
  ChannelValue(const char* text) : value(std::string(text)) {}

  bool isNull() const { return std::holds_alternative<std::monostate>(value); }
  template <class T>
  const T* get() const { return std::get_if<T>(&value); }
  bool operator==(const ChannelValue&) const = default;
};

struct ChannelReply {
  enum Kind { Success, Error, NotImplemented } kind = Success;
  ChannelValue value;
  bool operator==(const ChannelReply&) const = default;
};

using ChannelHandler = std::function<ChannelReply(const std::string& method, const ChannelValue& arguments)>;

class ChannelMessenger {
 public:
  virtual ~ChannelMessenger() = default;
  // Sets the handler of `name`; an empty handler removes it.
  virtual void setChannelHandler(const std::string& name, ChannelHandler handler) = 0;
};
