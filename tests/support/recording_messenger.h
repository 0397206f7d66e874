#pragma once
// The Windows host's channel messenger for its tests: keeps the handlers set on it by name.

#include <map>
#include <string>

#include "method_channel.h"

struct RecordingMessenger : ChannelMessenger {
  std::map<std::string, ChannelHandler> handlers;
  void setChannelHandler(const std::string& name, ChannelHandler handler) override {
    if (handler)
      handlers[name] = std::move(handler);
    else
      handlers.erase(name);
  }
};
