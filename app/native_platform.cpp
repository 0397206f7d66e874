/*
 * Reports on every call that this system has no native platform layer.
 */
#include "native_platform.h"

NativePlatformResult createNativePlatform() {
  return std::unexpected(std::string("no native platform layer on this system"));
}
