#pragma once
// The browser-URL probe of X11 desktops: AT-SPI over D-Bus. The accessible application whose
// bus connection belongs to the window's process, its frame for that window, the address-bar
// entry in it and the entry's text (while it has the keyboard, the last address it held without
// it: text still being typed is no visited site); the node found is kept per window and walked for again only
// when it is gone, and a window without one is walked again only every few seconds.

#include <memory>
#include <string>

#include "url_probe/url_probe_state.h"

namespace urlprobe {

// Turns the session's accessibility on (org.a11y.Status IsEnabled), as assistive programs do:
// programs started from then on join the accessibility bus. True when it is on.
bool EnableAccessibility();

class AtspiUrlProbe {
 public:
  static constexpr int kMaxDepth = 16;  // below the frame; a browser's address bar sits near 8
  // A window whose walk found no address-bar field keeps that answer this long.
  static constexpr std::chrono::seconds kRewalkAfter{3};

  AtspiUrlProbe();
  ~AtspiUrlProbe();
  AtspiUrlProbe(const AtspiUrlProbe&) = delete;
  AtspiUrlProbe& operator=(const AtspiUrlProbe&) = delete;

  // The address shown by the X11 window, or the empty text; gives up at the deadline. Probes
  // run one at a time.
  std::u16string probe(WindowHandle window, Deadline deadline);
  // Forgets every address-bar node found so far, and what walks without one gave.
  void forgetNodes();

 private:
  struct Impl;
  std::unique_ptr<Impl> _d;
};

}  // namespace urlprobe
