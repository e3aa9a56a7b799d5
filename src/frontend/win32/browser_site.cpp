// The browser control's container site: fixed answers for everything a plain, non-editing,
// menu-less host does not offer.
#include "frontend/win32/browser_site.h"

#include <new>

#include "platform/memory.h"

// Placement new into MemAlloc memory because Release ends the object with an explicit destructor
// call and MemFree; a site made any other way would be freed wrongly. The count starts at 1, so
// the caller owns that first reference and must Release it.
BrowserSite* BrowserSite::Create(HWND window) {
  void* memory = MemAlloc(sizeof(BrowserSite));
  return memory != nullptr ? new (memory) BrowserSite(window) : nullptr;
}

BrowserSite::~BrowserSite() { ReleaseControl(); }

void BrowserSite::AttachControl(IUnknown* control) {
  // Any control attached earlier is released first, so attaching a new one does not leak the old
  // reference.
  ReleaseControl();
  control_ = control;
}

void BrowserSite::ReleaseControl() {
  // Clearing control_ before the call means a nested ReleaseControl or the destructor, run while
  // the control releases itself, finds nothing left to release.
  IUnknown* control = control_;
  control_ = nullptr;
  if (control != nullptr) control->Release();
}

// The rectangle is always anchored at the window's top-left corner; SetRect(640, 480) gives {0, 0,
// 640, 480}.
void BrowserSite::SetRect(LONG width, LONG height) {
  rect_.left = 0;
  rect_.top = 0;
  rect_.right = width;
  rect_.bottom = height;
}

// ---- IUnknown ----

HRESULT BrowserSite::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  // IUnknown is answered through the IOleClientSite base, so every IUnknown query yields the same
  // pointer even though each base has its own IUnknown part.
  if (IsEqualIID(iid, IID_IOleClientSite))
    *object = static_cast<IOleClientSite*>(this);
  else if (IsEqualIID(iid, IID_IOleInPlaceSite))
    *object = static_cast<IOleInPlaceSite*>(this);
  else if (IsEqualIID(iid, IID_IOleInPlaceFrame))
    *object = static_cast<IOleInPlaceFrame*>(this);
  else if (IsEqualIID(iid, IID_IDispatch))
    *object = static_cast<IDispatch*>(this);
  else if (IsEqualIID(iid, IID_IUnknown))
    *object = static_cast<IOleClientSite*>(this);
  else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Every successful answer adds one reference, which the caller must release.
  AddRef();
  return S_OK;
}

ULONG BrowserSite::AddRef() { return ++references_; }

ULONG BrowserSite::Release() {
  // The new count is kept in a local because at zero the destructor runs (dropping the control)
  // and the memory goes back through MemFree, after which no member may be read.
  ULONG left = --references_;
  if (left == 0) {
    this->~BrowserSite();
    MemFree(this);
  }
  return left;
}

// ---- IOleClientSite ----

HRESULT BrowserSite::SaveObject() { return E_NOTIMPL; }

HRESULT BrowserSite::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
  // The out-parameter is nulled before failing, so callers never see a leftover pointer.
  if (moniker != nullptr) *moniker = nullptr;
  return E_NOTIMPL;
}

HRESULT BrowserSite::GetContainer(IOleContainer** container) {
  if (container != nullptr) *container = nullptr;
  return E_NOINTERFACE;
}

HRESULT BrowserSite::ShowObject() { return S_OK; }
HRESULT BrowserSite::OnShowWindow(BOOL) { return S_OK; }
HRESULT BrowserSite::RequestNewObjectLayout() { return E_NOTIMPL; }

// ---- IOleWindow ----

HRESULT BrowserSite::GetWindow(HWND* window) {
  if (window == nullptr) return E_POINTER;
  *window = window_;
  // The handle is stored even when it is no longer a window; only the result turns to S_FALSE.
  return IsWindow(window_) ? S_OK : S_FALSE;
}

HRESULT BrowserSite::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

// ---- IOleInPlaceSite ----

HRESULT BrowserSite::CanInPlaceActivate() { return S_OK; }
HRESULT BrowserSite::OnInPlaceActivate() { return S_OK; }
HRESULT BrowserSite::OnUIActivate() { return S_OK; }

HRESULT BrowserSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                      LPRECT position, LPRECT clip,
                                      LPOLEINPLACEFRAMEINFO info) {
  // The site itself serves as the frame, with one added reference for the control to release;
  // there is no separate document window.
  if (frame != nullptr) {
    *frame = static_cast<IOleInPlaceFrame*>(this);
    AddRef();
  }
  if (document != nullptr) *document = nullptr;
  // Zero-initialized so that a failing GetClientRect yields an empty area. Position and clip are
  // both the whole client area, e.g. an 800x600 client gives {0, 0, 800, 600}.
  RECT client = {0, 0, 0, 0};
  GetClientRect(window_, &client);
  RECT area = {0, 0, client.right - client.left, client.bottom - client.top};
  if (position != nullptr) *position = area;
  if (clip != nullptr) *clip = area;
  // The frame has no accelerators, and the site's window is the frame window.
  if (info != nullptr) {
    info->cb = sizeof(OLEINPLACEFRAMEINFO);
    info->fMDIApp = FALSE;
    info->hwndFrame = window_;
    info->haccel = nullptr;
    info->cAccelEntries = 0;
  }
  return S_OK;
}

HRESULT BrowserSite::Scroll(SIZE) { return E_NOTIMPL; }
HRESULT BrowserSite::OnUIDeactivate(BOOL) { return E_NOTIMPL; }
HRESULT BrowserSite::OnInPlaceDeactivate() { return S_OK; }
HRESULT BrowserSite::DiscardUndoState() { return E_NOTIMPL; }
HRESULT BrowserSite::DeactivateAndUndo() { return E_NOTIMPL; }
HRESULT BrowserSite::OnPosRectChange(LPCRECT) { return S_OK; }

// ---- IOleInPlaceUIWindow ----

HRESULT BrowserSite::GetBorder(LPRECT) { return E_NOTIMPL; }
HRESULT BrowserSite::RequestBorderSpace(LPCBORDERWIDTHS) { return E_NOTIMPL; }
HRESULT BrowserSite::SetBorderSpace(LPCBORDERWIDTHS) { return E_NOTIMPL; }
HRESULT BrowserSite::SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) { return E_NOTIMPL; }

// ---- IOleInPlaceFrame ----

HRESULT BrowserSite::InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) { return E_NOTIMPL; }
HRESULT BrowserSite::SetMenu(HMENU, HOLEMENU, HWND) { return E_NOTIMPL; }
HRESULT BrowserSite::RemoveMenus(HMENU) { return E_NOTIMPL; }
HRESULT BrowserSite::SetStatusText(LPCOLESTR) { return S_OK; }
HRESULT BrowserSite::EnableModeless(BOOL) { return E_NOTIMPL; }
// Every keystroke offered to the frame is reported as handled.
HRESULT BrowserSite::TranslateAccelerator(LPMSG, WORD) { return S_OK; }

// ---- IDispatch ----

HRESULT BrowserSite::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }

HRESULT BrowserSite::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info != nullptr) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT BrowserSite::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID* ids) {
  // Every name is unknown, so the first id slot is marked DISPID_UNKNOWN.
  if (ids != nullptr) ids[0] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

HRESULT BrowserSite::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                            UINT*) {
  // Every dispatch id fails, so the control uses its own defaults for any ambient property it asks
  // for.
  return DISP_E_MEMBERNOTFOUND;
}
