#pragma once
// The Win32 shapes the Windows bridge binds at run time: function types of the bound table,
// the records they take and the constants the window operations use. Basic types (HWND, DWORD,
// ...) come from the toolchain's <windows.h>; everything bound is declared here, so the bridge
// does not depend on which declarations a toolchain ships.

#include <windows.h>

#include <cstdint>

namespace winapi {

// RECT as the window functions fill it.
struct Rect {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

// DWM_BLURBEHIND.
struct DwmBlurBehind {
  DWORD flags;
  BOOL enable;
  HRGN blurRegion;
  BOOL transitionOnMaximized;
};

using EnumWindowsCallback = BOOL(CALLBACK*)(HWND, LPARAM);

using CoTaskMemAllocFn = void*(WINAPI*)(SIZE_T);
using CoTaskMemFreeFn = void(WINAPI*)(void*);
using GetWindowFn = HWND(WINAPI*)();
using EnumWindowsFn = BOOL(WINAPI*)(EnumWindowsCallback, LPARAM);
using GetWindowRectFn = BOOL(WINAPI*)(HWND, Rect*);
using GetSystemMetricsFn = int(WINAPI*)(int);
using MoveWindowFn = BOOL(WINAPI*)(HWND, int, int, int, int, BOOL);
using GetWindowLongPtrFn = LONG_PTR(WINAPI*)(HWND, int);
using SetWindowLongPtrFn = LONG_PTR(WINAPI*)(HWND, int, LONG_PTR);
using SetWindowPosFn = BOOL(WINAPI*)(HWND, HWND, int, int, int, int, UINT);
using ShowWindowFn = BOOL(WINAPI*)(HWND, int);
using WindowPredicateFn = BOOL(WINAPI*)(HWND);
using ReleaseCaptureFn = BOOL(WINAPI*)();
using SendMessageFn = LRESULT(WINAPI*)(HWND, UINT, WPARAM, LPARAM);
using SetWindowRgnFn = int(WINAPI*)(HWND, HRGN, BOOL);
using CreateRoundRectRgnFn = HRGN(WINAPI*)(int, int, int, int, int, int);
using ReadWindowTextFn = int(WINAPI*)(HWND, wchar_t*, int);
using GetWindowThreadProcessIdFn = DWORD(WINAPI*)(HWND, DWORD*);
using OpenProcessFn = HANDLE(WINAPI*)(DWORD, BOOL, DWORD);
using CloseHandleFn = BOOL(WINAPI*)(HANDLE);
using GetCurrentIdFn = DWORD(WINAPI*)();
using AttachThreadInputFn = BOOL(WINAPI*)(DWORD, DWORD, BOOL);
using QueryFullProcessImageNameFn = BOOL(WINAPI*)(HANDLE, DWORD, wchar_t*, DWORD*);
using MciSendStringFn = DWORD(WINAPI*)(const wchar_t*, wchar_t*, UINT, HWND);
using PlaySoundFn = BOOL(WINAPI*)(const wchar_t*, HMODULE, DWORD);
using GetShortPathNameFn = DWORD(WINAPI*)(const wchar_t*, wchar_t*, DWORD);
using DwmSetWindowAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, const void*, DWORD);
using DwmEnableBlurBehindWindowFn = HRESULT(WINAPI*)(HWND, const DwmBlurBehind*);
using CreateRectRgnFn = HRGN(WINAPI*)(int, int, int, int);
using DeleteObjectFn = BOOL(WINAPI*)(HGDIOBJ);

// The host executable's URL exports (plain C, default calling convention).
extern "C" {
using HostGetUrlFn = int (*)(std::intptr_t window, wchar_t* buffer, int capacity);
using HostRequestUrlFn = void (*)(std::intptr_t window);
}

inline constexpr UINT kWmClose = 16;
inline constexpr UINT kWmSysCommand = 274;
inline constexpr WPARAM kScMinimize = 61472;
inline constexpr UINT kWmNcLButtonDown = 161;
inline constexpr WPARAM kHtCaption = 2;

inline constexpr int kSwHide = 0;
inline constexpr int kSwMaximize = 3;
inline constexpr int kSwShow = 5;
inline constexpr int kSwMinimize = 6;
inline constexpr int kSwRestore = 9;

inline const HWND kHwndTopmost = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));
inline const HWND kHwndNoTopmost = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-2));

inline constexpr int kGwlStyle = -16;
inline constexpr LONG_PTR kBorderStyleBits = 0xC50000;  // caption, thick frame, maximise box

inline constexpr UINT kSwpTopmostFlags = 19;        // no size, no move, no activate
inline constexpr UINT kSwpBorderlessFlags = 39;     // no size, no move, no z-order, frame changed
inline constexpr UINT kSwpFixedSizeFlags = 38;      // no move, no z-order, frame changed

inline constexpr DWORD kDwmWindowCornerPreference = 33;
inline constexpr DWORD kDwmCornerDoNotRound = 1;
inline constexpr DWORD kDwmCornerRound = 2;
inline constexpr DWORD kDwmImmersiveDarkMode = 20;

inline constexpr DWORD kBlurBehindFlags = 3;  // enable and blur region

inline constexpr int kSmXVirtualScreen = 76;
inline constexpr int kSmYVirtualScreen = 77;
inline constexpr int kSmCxVirtualScreen = 78;
inline constexpr int kSmCyVirtualScreen = 79;

inline constexpr DWORD kProcessQueryLimitedInformation = 0x1000;

inline constexpr DWORD kPlaySoundFlags = 0x20003;  // file name, no default sound, asynchronous

}  // namespace winapi
