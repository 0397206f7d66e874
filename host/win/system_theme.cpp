#include "system_theme.h"

namespace {

constexpr DWORD kImmersiveDarkMode = 20;

HRESULT WINAPI dwmSetWindowAttribute(HWND window, DWORD attribute, const void* value, DWORD size) {
  static const SetWindowAttributeFn bound = [] {
    HMODULE dwmapi = LoadLibraryW(L"dwmapi.dll");
    return dwmapi ? reinterpret_cast<SetWindowAttributeFn>(
                        reinterpret_cast<void*>(GetProcAddress(dwmapi, "DwmSetWindowAttribute")))
                  : nullptr;
  }();
  return bound ? bound(window, attribute, value, size) : E_NOTIMPL;
}

SetWindowAttributeFn g_setter = &dwmSetWindowAttribute;

}  // namespace

void SetWindowAttributeSetter(SetWindowAttributeFn setter) { g_setter = setter ? setter : &dwmSetWindowAttribute; }

std::optional<DWORD> ReadAppsUseLightTheme() {
  DWORD value = 0;
  DWORD size = sizeof(value);
  const LSTATUS status =
      RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  if (status != ERROR_SUCCESS) return std::nullopt;
  return value;
}

void ApplySystemTheme(HWND window) {
  const auto light = ReadAppsUseLightTheme();
  if (!light) return;
  const BOOL dark = *light == 0;
  g_setter(window, kImmersiveDarkMode, &dark, sizeof(dark));
}
