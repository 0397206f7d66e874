#include "url_probe_win.h"

#include <oleacc.h>

#include <mutex>
#include <optional>
#include <vector>

#include "uia_client.h"

namespace urlprobe {

namespace {

// IID_IAccessible; mingw's import library hands out a thunk in place of the constant.
constexpr IID kIAccessible = {0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

template <class T>
struct ComRef {
  T* p = nullptr;
  ComRef() = default;
  explicit ComRef(T* q) : p(q) {}
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() {
    if (p) p->Release();
  }
  T** out() { return &p; }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// Takes a BSTR the callee allocated; empty when the call failed.
std::u16string take(HRESULT hr, BSTR text) {
  std::u16string out;
  if (SUCCEEDED(hr) && text) out.assign(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
  if (text) SysFreeString(text);
  return out;
}

NodeKind msaaKind(int role) {
  switch (role) {
    case ROLE_SYSTEM_PAGETAB: return NodeKind::pageTab;
    case ROLE_SYSTEM_PAGETABLIST: return NodeKind::pageTabList;
    case ROLE_SYSTEM_COMBOBOX: return NodeKind::comboBox;
    case ROLE_SYSTEM_DOCUMENT: return NodeKind::document;
    case ROLE_SYSTEM_TEXT: return NodeKind::text;
    case ROLE_SYSTEM_LINK: return NodeKind::link;
    default: return NodeKind::other;
  }
}

// One Active Accessibility object (its own element, child id self).
class MsaaNode final : public AccessibleNode {
 public:
  explicit MsaaNode(IAccessible* object) : _object(object) {
    _self.vt = VT_I4;
    _self.lVal = CHILDID_SELF;
  }
  ~MsaaNode() override { _object->Release(); }

  int role() override {
    if (!_roleRead) {
      _roleRead = true;
      VARIANT v;
      VariantInit(&v);
      if (SUCCEEDED(_object->get_accRole(_self, &v)) && v.vt == VT_I4) _role = int(v.lVal);
      VariantClear(&v);
    }
    return _role;
  }
  NodeKind kind() override { return msaaKind(role()); }
  bool focused() override {
    VARIANT v;
    VariantInit(&v);
    const bool focus = SUCCEEDED(_object->get_accState(_self, &v)) && v.vt == VT_I4 && (v.lVal & STATE_SYSTEM_FOCUSED);
    VariantClear(&v);
    return focus;
  }
  std::u16string value() override {
    BSTR text = nullptr;
    const HRESULT hr = _object->get_accValue(_self, &text);
    return take(hr, text);
  }
  std::u16string name() override {
    BSTR text = nullptr;
    const HRESULT hr = _object->get_accName(_self, &text);
    return take(hr, text);
  }
  std::vector<std::unique_ptr<AccessibleNode>> children() override {
    std::vector<std::unique_ptr<AccessibleNode>> out;
    long count = 0;
    if (FAILED(_object->get_accChildCount(&count)) || count <= 0) return out;
    std::vector<VARIANT> kids(static_cast<size_t>(count));
    for (VARIANT& v : kids) VariantInit(&v);
    long obtained = 0;
    if (SUCCEEDED(AccessibleChildren(_object, 0, count, kids.data(), &obtained))) {
      for (long i = 0; i < obtained && i < count; ++i) {
        if (kids[size_t(i)].vt != VT_DISPATCH || !kids[size_t(i)].pdispVal) continue;
        IAccessible* child = nullptr;
        if (SUCCEEDED(kids[size_t(i)].pdispVal->QueryInterface(kIAccessible, reinterpret_cast<void**>(&child))) &&
            child)
          out.push_back(std::make_unique<MsaaNode>(child));
      }
    }
    for (VARIANT& v : kids) VariantClear(&v);
    return out;
  }

 private:
  IAccessible* _object;
  VARIANT _self;
  bool _roleRead = false;
  int _role = -1;
};

// The UI Automation search over the window's Edit controls; none when a step of the search
// itself fails, or the field found has the keyboard and held no address before.
std::optional<std::u16string> editControlsUrl(HWND window, Deadline deadline) {
  ComRef<uia::IUIAutomation> automation;
  if (FAILED(CoCreateInstance(uia::kCUIAutomation, nullptr, CLSCTX_INPROC_SERVER, uia::kIUIAutomation,
                              reinterpret_cast<void**>(automation.out()))) ||
      !automation)
    return std::nullopt;
  ComRef<uia::IUIAutomationElement> root;
  if (FAILED(automation->ElementFromHandle(window, root.out())) || !root) return std::nullopt;
  VARIANT edit;
  VariantInit(&edit);
  edit.vt = VT_I4;
  edit.lVal = uia::kEditControlType;
  ComRef<uia::IUIAutomationCondition> isEdit;
  if (FAILED(automation->CreatePropertyCondition(uia::kControlTypeProperty, edit, isEdit.out())) || !isEdit) return std::nullopt;
  ComRef<uia::IUIAutomationElementArray> found;
  if (FAILED(root->FindAll(uia::kTreeScopeDescendants, isEdit.p, found.out())) || !found) return std::nullopt;
  int length = 0;
  if (FAILED(found->get_Length(&length))) return std::nullopt;

  EditFieldPick pick;
  bool focused = false;  // the picked field has the keyboard
  for (int i = 0; i < length && std::chrono::steady_clock::now() < deadline; ++i) {
    ComRef<uia::IUIAutomationElement> element;
    if (FAILED(found->GetElement(i, element.out())) || !element) continue;
    BSTR text = nullptr;
    HRESULT hr = element->get_CurrentAutomationId(&text);
    const std::u16string id = take(hr, text);
    text = nullptr;
    hr = element->get_CurrentName(&text);
    const std::u16string name = take(hr, text);
    ComRef<IUnknown> pattern;
    if (FAILED(element->GetCurrentPattern(uia::kValuePattern, pattern.out())) || !pattern) continue;
    ComRef<uia::IUIAutomationValuePattern> valuePattern;
    if (FAILED(pattern->QueryInterface(uia::kIUIAutomationValuePattern, reinterpret_cast<void**>(valuePattern.out()))) ||
        !valuePattern)
      continue;
    text = nullptr;
    hr = valuePattern->get_CurrentValue(&text);
    const bool had = !pick.result().empty();
    const bool stop = pick.offer(id, name, take(hr, text));
    if (pick.definite() || (!had && !pick.result().empty())) {
      BOOL keyboard = FALSE;
      focused = SUCCEEDED(element->get_CurrentHasKeyboardFocus(&keyboard)) && keyboard;
    }
    if (stop) break;
  }
  if (pick.result().empty()) return pick.result();
  // Text still being typed is no visited site.
  static std::mutex mutex;
  static CommittedAddresses committed;
  std::lock_guard lock(mutex);
  std::u16string answer = committed.answer(reinterpret_cast<std::uintptr_t>(window), pick.result(), focused);
  // Nothing committed yet: no fallback either, which would find the same typed text.
  if (answer.empty()) return std::nullopt;
  return answer;
}

}  // namespace

std::u16string MsaaFallbackUrl(HWND window, Deadline deadline) {
  IAccessible* object = nullptr;
  if (FAILED(AccessibleObjectFromWindow(window, DWORD(OBJID_CLIENT), kIAccessible, reinterpret_cast<void**>(&object))) ||
      !object)
    return {};
  std::vector<UrlCandidate> candidates;
  {
    MsaaNode root(object);  // releases the object
    CollectCandidates(&root, candidates, 0, kMsaaMaxDepth, deadline);
  }
  const UrlCandidate* best = BestCandidate(candidates);
  return best ? best->text : std::u16string();
}

std::u16string ProbeWindowUrl(HWND window, Deadline deadline) {
  if (!window) return {};
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const bool balance = init == S_OK || init == S_FALSE;
  std::u16string url;
  // A failing search gives nothing; one that finds no address falls back to the walk.
  if (const auto edits = editControlsUrl(window, deadline)) {
    url = *edits;
    if (url.empty() && std::chrono::steady_clock::now() < deadline) url = MsaaFallbackUrl(window, deadline);
  }
  if (balance) CoUninitialize();
  return url;
}

}  // namespace urlprobe
