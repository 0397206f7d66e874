#pragma once
// The UI Automation client interfaces the URL probe calls, declared here from Microsoft's
// public documentation (mingw-w64 ships the constants but not these interfaces). Slots the
// probe never calls are declared as placeholders, in the documented order, so that every
// method lands in its place in the table.

#include <windows.h>
#include <oleauto.h>
#include <unknwn.h>

namespace uia {

constexpr CLSID kCUIAutomation = {0xff48dba4, 0x60ef, 0x4201, {0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e}};
constexpr IID kIUIAutomation = {0x30cbe57d, 0xd9d0, 0x452a, {0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee}};
constexpr IID kIUIAutomationValuePattern = {0xa94cd8b1, 0x0844, 0x4cd6, {0x9d, 0x2d, 0x64, 0x05, 0x37, 0xab, 0x39, 0xe9}};

constexpr int kControlTypeProperty = 30003;
constexpr int kEditControlType = 50004;
constexpr int kValuePattern = 10002;
constexpr int kTreeScopeDescendants = 4;

struct IUIAutomationCondition : IUnknown {};

struct IUIAutomationValuePattern : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetValue(BSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentValue(BSTR* value) = 0;
};

struct IUIAutomationElement;

struct IUIAutomationElementArray : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Length(int* length) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetElement(int index, IUIAutomationElement** element) = 0;
};

struct IUIAutomationElement : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetFocus() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRuntimeId(void*) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindFirst(int, IUIAutomationCondition*, IUIAutomationElement**) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindAll(int scope, IUIAutomationCondition* condition,
                                            IUIAutomationElementArray** found) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindFirstBuildCache() = 0;
  virtual HRESULT STDMETHODCALLTYPE FindAllBuildCache() = 0;
  virtual HRESULT STDMETHODCALLTYPE BuildUpdatedCache() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValue() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValueEx() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCachedPropertyValue() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCachedPropertyValueEx() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPatternAs() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCachedPatternAs() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPattern(int patternId, IUnknown** pattern) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCachedPattern() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCachedParent() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCachedChildren() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentProcessId() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentControlType() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentLocalizedControlType() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentName(BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentAcceleratorKey() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentAccessKey() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentHasKeyboardFocus(BOOL* focused) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentIsKeyboardFocusable() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentIsEnabled() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentAutomationId(BSTR* id) = 0;
};

struct IUIAutomation : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CompareElements() = 0;
  virtual HRESULT STDMETHODCALLTYPE CompareRuntimeIds() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRootElement() = 0;
  virtual HRESULT STDMETHODCALLTYPE ElementFromHandle(HWND window, IUIAutomationElement** element) = 0;
  virtual HRESULT STDMETHODCALLTYPE ElementFromPoint() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFocusedElement() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRootElementBuildCache() = 0;
  virtual HRESULT STDMETHODCALLTYPE ElementFromHandleBuildCache() = 0;
  virtual HRESULT STDMETHODCALLTYPE ElementFromPointBuildCache() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFocusedElementBuildCache() = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateTreeWalker() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ControlViewWalker() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ContentViewWalker() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RawViewWalker() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RawViewCondition() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ControlViewCondition() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ContentViewCondition() = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateCacheRequest() = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateTrueCondition() = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateFalseCondition() = 0;
  virtual HRESULT STDMETHODCALLTYPE CreatePropertyCondition(int propertyId, VARIANT value,
                                                            IUIAutomationCondition** condition) = 0;
};

}  // namespace uia
