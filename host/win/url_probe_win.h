#pragma once
// The browser-URL probe of Windows: the Edit controls of the window through UI Automation,
// then, when they give nothing, a walk of its Active Accessibility tree.

#include <windows.h>

#include <string>

#include "url_probe/url_rules.h"

namespace urlprobe {

constexpr int kMsaaMaxDepth = 6;

// CoInitializeEx on the calling thread for the probe's run, balanced only when it succeeded.
std::u16string ProbeWindowUrl(HWND window, Deadline deadline);
// The best address of the window's Active Accessibility tree, or the empty text.
std::u16string MsaaFallbackUrl(HWND window, Deadline deadline);

}  // namespace urlprobe
