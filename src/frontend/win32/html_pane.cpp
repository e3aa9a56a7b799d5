// The HTML text pane: the system's web browser control embedded in a child window laid over a
// dialog's text control; when the control cannot show the text, plain text in the control.
#include "frontend/win32/html_pane.h"

#include <commctrl.h>
#include <exdisp.h>
#include <ole2.h>

#include "core/front_end.h"
#include "frontend/html_text.h"
#include "frontend/win32/browser_site.h"
#include "frontend/win32/html_document.h"
// The system's headers name these as macros, which would rename the platform's functions.
#undef OemToAnsi
#undef AnsiToOem
#include "platform/charset.h"
#include "platform/memory.h"

struct HtmlPane {
  HINSTANCE instance = nullptr;
  HWND window = nullptr;
  BrowserSite* site = nullptr;      // while the browser exists
  IWebBrowser2* browser = nullptr;
  const char* text = nullptr;       // the caller's
  bool oleStarted = false;
  bool loaded = false;              // the last text went into the browser
  bool browserDisabled = false;
};

namespace {

constexpr char kPaneClassName[] = "KubHtmlClassName";
constexpr DWORD kDocumentWaitMilliseconds = 10000;
// Longest sleep between two looks for the browser's document while no message arrives.
constexpr DWORD kDocumentPollMilliseconds = 10;

HtmlPane startDialogPane;
HtmlPane licenseDialogPane;

template <typename Interface>
Interface* Query(IUnknown* from, REFIID iid) {
  void* result = nullptr;
  if (from == nullptr || FAILED(from->QueryInterface(iid, &result))) return nullptr;
  return static_cast<Interface*>(result);
}

// Waits for the document of the blank page (the browser builds it while messages are
// dispatched) and loads stream into it.
bool LoadDocumentStream(HWND window, IWebBrowser2* browser, IStream* stream) {
  DWORD start = GetTickCount();
  IDispatch* document = nullptr;
  for (;;) {
    if (SUCCEEDED(browser->get_Document(&document)) && document != nullptr) break;
    document = nullptr;
    if (GetTickCount() - start >= kDocumentWaitMilliseconds) return false;
    CurrentFrontEnd().PumpOneMessage();
    // A message dispatched above may have ended the pane.
    if (!IsWindow(window)) return false;
    // Sleep until the next message rather than spin while the browser works.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, kDocumentPollMilliseconds, QS_ALLINPUT);
  }
  bool loaded = false;
  if (auto* persist = Query<IPersistStreamInit>(document, IID_IPersistStreamInit)) {
    persist->InitNew();
    loaded = SUCCEEDED(persist->Load(stream));
    persist->Release();
  }
  document->Release();
  return loaded;
}

void LoadHtmlIntoBrowser(HtmlPane& pane, HWND window) {
  IWebBrowser2* browser = pane.browser;
  if (browser == nullptr) return;
  // Held for the wait, in which a nested message may destroy the pane window.
  browser->AddRef();
  BSTR blank = SysAllocString(L"about:blank");
  VARIANT empty;
  VariantInit(&empty);
  browser->Navigate(blank, &empty, &empty, &empty, &empty);
  SysFreeString(blank);

  HGLOBAL block = BuildHtmlDocument(pane.text, UseUtf8Documents());
  IStream* stream = nullptr;
  if (block != nullptr && FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
    GlobalFree(block);
    stream = nullptr;
  }
  if (stream != nullptr) {
    bool loaded = LoadDocumentStream(window, browser, stream);
    if (IsWindow(window)) pane.loaded = loaded;
    stream->Release();
  }
  browser->Release();
}

// Embeds the browser control into the pane window (WM_CREATE). Whatever was made before a
// step failed is kept in the pane and site, and WM_DESTROY releases it.
void EmbedBrowser(HtmlPane& pane, HWND window) {
  BrowserSite* site = BrowserSite::Create(window);
  if (site == nullptr) return;
  pane.site = site;

  wchar_t progId[] = L"Shell.Explorer";
  CLSID browserClass;
  if (FAILED(CLSIDFromString(progId, &browserClass))) return;
  IUnknown* control = nullptr;
  if (FAILED(CoCreateInstance(browserClass, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                              IID_IUnknown, reinterpret_cast<void**>(&control))) ||
      control == nullptr)
    return;
  site->AttachControl(control);

  auto* object = Query<IOleObject>(control, IID_IOleObject);
  if (object == nullptr) return;
  object->SetClientSite(site);
  if (auto* persist = Query<IPersistStreamInit>(control, IID_IPersistStreamInit)) {
    persist->InitNew();
    persist->Release();
  }
  object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, 0, window, site->Rect());
  object->DoVerb(OLEIVERB_SHOW, nullptr, site, 0, window, site->Rect());
  object->DoVerb(OLEIVERB_UIACTIVATE, nullptr, site, 0, window, site->Rect());
  object->Release();

  pane.browser = Query<IWebBrowser2>(control, IID_IWebBrowser2);
  if (pane.browser != nullptr) pane.browser->put_Offline(VARIANT_TRUE);
  LoadHtmlIntoBrowser(pane, window);
}

// Closes the control and releases the browser and the site of the pane window.
void ReleaseBrowser(HtmlPane& pane) {
  if (pane.browser != nullptr) {
    pane.browser->Release();
    pane.browser = nullptr;
  }
  BrowserSite* site = pane.site;
  if (site == nullptr) return;
  pane.site = nullptr;
  if (IUnknown* control = site->Control()) {
    if (auto* object = Query<IOleObject>(control, IID_IOleObject)) {
      object->Close(OLECLOSE_NOSAVE);
      object->SetClientSite(nullptr);
      object->Release();
    }
    if (auto* inPlace = Query<IOleInPlaceObject>(control, IID_IOleInPlaceObject)) {
      inPlace->UIDeactivate();
      inPlace->InPlaceDeactivate();
      inPlace->Release();
    }
    site->ReleaseControl();
  }
  site->Release();
}

LRESULT CALLBACK PaneWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* pane = reinterpret_cast<HtmlPane*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (pane != nullptr) {
    switch (message) {
      case WM_CREATE: {
        int nt = NtMajorVersion();
        if (!pane->browserDisabled && !(nt >= 1 && nt <= 4)) EmbedBrowser(*pane, window);
        break;
      }
      case WM_SIZE:
        if (pane->site != nullptr && pane->site->Window() == window) {
          pane->site->SetRect(LOWORD(lParam), HIWORD(lParam));
          if (auto* inPlace =
                  Query<IOleInPlaceObject>(pane->site->Control(), IID_IOleInPlaceObject)) {
            inPlace->SetObjectRects(pane->site->Rect(), pane->site->Rect());
            inPlace->Release();
          }
        }
        break;
      case WM_DESTROY:
        // Only the browser of this window: a pane's older window may go after a newer one.
        if (pane->site != nullptr && pane->site->Window() == window) ReleaseBrowser(*pane);
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        break;
      default:
        break;
    }
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterPaneClass(HINSTANCE instance) {
  WNDCLASSA windowClass;
  MemFill(&windowClass, 0, sizeof(windowClass));
  windowClass.style = CS_DBLCLKS | CS_OWNDC | CS_SAVEBITS;
  windowClass.lpfnWndProc = PaneWindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = kPaneClassName;
  RegisterClassA(&windowClass);  // fails harmlessly once registered
}

// The text as the plain text control can show it.
void ShowPlainText(HWND textControl, const char* text) {
  char* plain = HtmlFallbackText(text);
  SetWindowTextA(textControl, plain != nullptr ? plain : text);
  MemFree(plain);
}

}  // namespace

HtmlPane& StartDialogPane() { return startDialogPane; }
HtmlPane& LicenseDialogPane() { return licenseDialogPane; }

void ShowHtmlText(HtmlPane& pane, HINSTANCE instance, HWND textControl, const char* text) {
  if (text == nullptr) text = "";
  if (!pane.oleStarted) {
    // A failed start is not undone at the end; the browser then fails and plain text shows.
    pane.oleStarted = SUCCEEDED(OleInitialize(nullptr));
    InitCommonControls();
  }
  pane.loaded = false;
  ShowWindow(textControl, SW_HIDE);
  RegisterPaneClass(instance);
  pane.instance = instance;
  pane.text = text;

  HWND dialog = GetParent(textControl);
  RECT area;
  GetWindowRect(textControl, &area);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&area), 2);
  DestroyHtmlPaneWindow(pane);

  pane.window = CreateWindowExA(0, kPaneClassName, nullptr, WS_CHILD, area.left + 1, area.top,
                                area.right - area.left - 2, area.bottom - area.top, dialog,
                                nullptr, instance, &pane);
  if (pane.window != nullptr) {
    ShowWindow(pane.window, SW_SHOW);
    UpdateWindow(pane.window);
  } else if (pane.site != nullptr) {
    ReleaseBrowser(pane);  // the window failed after its creation had embedded the browser
  }
  if (pane.loaded) return;

  DestroyHtmlPaneWindow(pane);
  ShowWindow(textControl, SW_SHOW);
  ShowPlainText(textControl, text);
}

void DestroyHtmlPaneWindow(HtmlPane& pane) {
  HWND window = pane.window;
  pane.window = nullptr;
  if (window != nullptr) DestroyWindow(window);
}

void DestroyHtmlPane(HtmlPane& pane) {
  DestroyHtmlPaneWindow(pane);
  if (pane.oleStarted) {
    OleUninitialize();
    pane.oleStarted = false;
  }
}
