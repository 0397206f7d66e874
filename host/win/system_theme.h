#pragma once
// The window frame follows the system's light or dark app theme.

#include <windows.h>

#include <optional>

// "AppsUseLightTheme" of the current user, none when it cannot be read.
std::optional<DWORD> ReadAppsUseLightTheme();

// Sets the dark-mode frame attribute from the current value; nothing when it cannot be read.
void ApplySystemTheme(HWND window);

// How the attribute is set (DwmSetWindowAttribute unless replaced).
using SetWindowAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, const void*, DWORD);
void SetWindowAttributeSetter(SetWindowAttributeFn setter);
