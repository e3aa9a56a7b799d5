// The browser pane's container site: which interfaces it answers, its reference count, and the
// fixed results of its methods.
#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include "frontend/win32/browser_site.h"

namespace {

// Stands in for the browser control: counts the references the site gives back.
class CountingUnknown : public IUnknown {
 public:
  // Exercises BrowserSite, one object that serves as client site, in-place site, frame and
  // dispatch. Create returns it holding one reference, and QueryInterface hands out those four
  // interfaces and IUnknown, adding a reference for each. Its final Release also releases an
  // attached control unless ReleaseControl already did. Other tests pin the fixed HRESULTs of its
  // methods and the window, rectangle and frame information it reports. CountingUnknown and
  // SizedWindow supply a control whose count can be read and a window of known client size.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Each returns the new count so tests can read it directly.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }
  // Starts at 1, the reference held by whoever made the object.
  ULONG references = 1;
};

// A window of a known client size, or null without a screen.
class SizedWindow {
 public:
  // A 100 by 100 borderless static window; its client size is read back rather than assumed.
  SizedWindow() {
    window_ = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
    // Creation fails where no desktop is available, and the tests that need a window then skip.
    if (window_ != nullptr) {
      RECT client;
      GetClientRect(window_, &client);
      width = client.right;
      height = client.bottom;
    }
  }
  ~SizedWindow() {
    if (window_ != nullptr) DestroyWindow(window_);
  }
  HWND Get() const { return window_; }
  LONG width = 0, height = 0;

 private:
  HWND window_ = nullptr;
};

struct InterfaceCase {
  const char* name;
  const IID* iid;
  int slot;  // 0 client site, 1 in-place site, 2 frame, 3 dispatch
};

// Casts to each interface to get the exact pointer the site must hand out for it; with several
// interface bases these can be different addresses within the one object.
void* Slot(BrowserSite* site, int slot) {
  switch (slot) {
    case 0: return static_cast<IOleClientSite*>(site);
    case 1: return static_cast<IOleInPlaceSite*>(site);
    case 2: return static_cast<IOleInPlaceFrame*>(site);
    default: return static_cast<IDispatch*>(site);
  }
}

TEST(BrowserSite, AnswersItsFourInterfacesAndUnknownWithAReferenceEach) {
  const InterfaceCase cases[] = {
      {"IOleClientSite", &IID_IOleClientSite, 0}, {"IOleInPlaceSite", &IID_IOleInPlaceSite, 1},
      {"IOleInPlaceFrame", &IID_IOleInPlaceFrame, 2}, {"IDispatch", &IID_IDispatch, 3},
      {"IUnknown", &IID_IUnknown, 0},
  };
  BrowserSite* site = BrowserSite::Create(nullptr);
  ASSERT_NE(site, nullptr);
  // Create gives one reference and each of the five answers adds one, so the count reaches 6.
  // AddRef then shows 7 and Release 6, and six more Releases end at 0.
  ULONG expected = 1;
  for (const InterfaceCase& c : cases) {
    void* answer = nullptr;
    EXPECT_EQ(site->QueryInterface(*c.iid, &answer), S_OK) << c.name;
    // IUnknown must come back as the client site's pointer, slot 0.
    EXPECT_EQ(answer, Slot(site, c.slot)) << c.name;
    ++expected;
  }
  // Each answer added one reference; one more and back shows the count.
  EXPECT_EQ(site->AddRef(), expected + 1);
  EXPECT_EQ(site->Release(), expected);
  for (ULONG i = 0; i < expected; ++i) site->Release();
}

TEST(BrowserSite, EveryInterfaceLeadsBackToTheSameIdentity) {
  BrowserSite* site = BrowserSite::Create(nullptr);
  ASSERT_NE(site, nullptr);
  IUnknown* identity = nullptr;
  ASSERT_EQ(site->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  IUnknown* views[] = {static_cast<IOleInPlaceSite*>(site), static_cast<IOleInPlaceFrame*>(site),
                       static_cast<IDispatch*>(site)};
  // Asking any interface for IUnknown must give the same pointer, which is how COM tells whether
  // two pointers are one object.
  for (IUnknown* view : views) {
    IUnknown* back = nullptr;
    ASSERT_EQ(view->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back)), S_OK);
    EXPECT_EQ(back, identity);
    back->Release();
  }
  identity->Release();
  // Every extra reference was given back, so this release of Create's reference reaches 0.
  EXPECT_EQ(site->Release(), 0u);
}

TEST(BrowserSite, RefusesOtherInterfacesAndMissingOutputs) {
  BrowserSite* site = BrowserSite::Create(nullptr);
  ASSERT_NE(site, nullptr);
  const IID* others[] = {&IID_IOleObject, &IID_IOleInPlaceUIWindow, &IID_IOleWindow,
                         &IID_IPersistStream, &IID_IOleContainer};
  for (const IID* iid : others) {
    // Starts non-null so the test sees a refusal clear the output.
    void* answer = reinterpret_cast<void*>(1);
    EXPECT_EQ(site->QueryInterface(*iid, &answer), E_NOINTERFACE);
    EXPECT_EQ(answer, nullptr);
  }
  // A null output pointer gives E_POINTER.
  EXPECT_EQ(site->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  // None of them added a reference.
  EXPECT_EQ(site->Release(), 0u);
}

TEST(BrowserSite, LastReleaseReleasesTheControl) {
  CountingUnknown control;
  BrowserSite* site = BrowserSite::Create(nullptr);
  ASSERT_NE(site, nullptr);
  // AttachControl takes over this reference rather than adding one: the control sits at 2 and only
  // the site's last Release brings it back to 1.
  control.AddRef();  // the reference the site takes over
  site->AttachControl(&control);
  EXPECT_EQ(site->Control(), &control);
  // An extra AddRef and Release on the site leave the control's count alone.
  site->AddRef();
  site->Release();
  EXPECT_EQ(control.references, 2u);
  site->Release();
  EXPECT_EQ(control.references, 1u);
}

TEST(BrowserSite, ReleasingTheControlEarlyDropsItOnce) {
  CountingUnknown control;
  BrowserSite* site = BrowserSite::Create(nullptr);
  ASSERT_NE(site, nullptr);
  control.AddRef();
  site->AttachControl(&control);
  // ReleaseControl drops the control at once and forgets it, so the site's final Release does not
  // drop it a second time.
  site->ReleaseControl();
  EXPECT_EQ(control.references, 1u);
  EXPECT_EQ(site->Control(), nullptr);
  site->Release();
  EXPECT_EQ(control.references, 1u);
}

TEST(BrowserSite, MethodsGiveTheirFixedResults) {
  BrowserSite* site = BrowserSite::Create(nullptr);
  ASSERT_NE(site, nullptr);
  IOleClientSite* client = site;
  IOleInPlaceSite* inPlace = site;
  IOleInPlaceFrame* frame = site;
  IDispatch* dispatch = site;
  // These start non-null so the later expectations show the methods write null.
  IMoniker* moniker = reinterpret_cast<IMoniker*>(1);
  IOleContainer* container = reinterpret_cast<IOleContainer*>(1);
  RECT rect = {};
  SIZE size = {};
  MSG message = {};
  // The calls run while the array is initialised, in listed order, and each result is compared
  // afterwards.
  struct {
    const char* name;
    HRESULT result, expected;
  } cases[] = {
      {"SaveObject", client->SaveObject(), E_NOTIMPL},
      {"GetMoniker", client->GetMoniker(OLEGETMONIKER_ONLYIFTHERE, OLEWHICHMK_OBJFULL, &moniker),
       E_NOTIMPL},
      {"GetContainer", client->GetContainer(&container), E_NOINTERFACE},
      {"ShowObject", client->ShowObject(), S_OK},
      {"OnShowWindow", client->OnShowWindow(TRUE), S_OK},
      {"RequestNewObjectLayout", client->RequestNewObjectLayout(), E_NOTIMPL},
      {"ContextSensitiveHelp (site)", inPlace->ContextSensitiveHelp(TRUE), E_NOTIMPL},
      {"ContextSensitiveHelp (frame)", frame->ContextSensitiveHelp(TRUE), E_NOTIMPL},
      {"CanInPlaceActivate", inPlace->CanInPlaceActivate(), S_OK},
      {"OnInPlaceActivate", inPlace->OnInPlaceActivate(), S_OK},
      {"OnUIActivate", inPlace->OnUIActivate(), S_OK},
      {"Scroll", inPlace->Scroll(size), E_NOTIMPL},
      {"OnUIDeactivate", inPlace->OnUIDeactivate(FALSE), E_NOTIMPL},
      {"OnInPlaceDeactivate", inPlace->OnInPlaceDeactivate(), S_OK},
      {"DiscardUndoState", inPlace->DiscardUndoState(), E_NOTIMPL},
      {"DeactivateAndUndo", inPlace->DeactivateAndUndo(), E_NOTIMPL},
      {"OnPosRectChange", inPlace->OnPosRectChange(&rect), S_OK},
      {"GetBorder", frame->GetBorder(&rect), E_NOTIMPL},
      {"RequestBorderSpace", frame->RequestBorderSpace(&rect), E_NOTIMPL},
      {"SetBorderSpace", frame->SetBorderSpace(&rect), E_NOTIMPL},
      {"SetActiveObject", frame->SetActiveObject(nullptr, nullptr), E_NOTIMPL},
      {"InsertMenus", frame->InsertMenus(nullptr, nullptr), E_NOTIMPL},
      {"SetMenu", frame->SetMenu(nullptr, nullptr, nullptr), E_NOTIMPL},
      {"RemoveMenus", frame->RemoveMenus(nullptr), E_NOTIMPL},
      {"SetStatusText", frame->SetStatusText(L"text"), S_OK},
      {"EnableModeless", frame->EnableModeless(TRUE), E_NOTIMPL},
      {"TranslateAccelerator", frame->TranslateAccelerator(&message, 0), S_OK},
      {"GetTypeInfo", dispatch->GetTypeInfo(0, 0, nullptr), E_NOTIMPL},
      {"Invoke", dispatch->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr,
                                  nullptr),
       DISP_E_MEMBERNOTFOUND},
  };
  UINT count = 7;
  EXPECT_EQ(dispatch->GetTypeInfoCount(&count), E_NOTIMPL);
  for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
  EXPECT_EQ(moniker, nullptr);
  EXPECT_EQ(container, nullptr);

  wchar_t nameText[] = L"Anything";
  LPOLESTR names[] = {nameText};
  DISPID id = 5;
  // An unknown name is refused and its id slot set to DISPID_UNKNOWN.
  EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, DISPID_UNKNOWN);

  // Nothing above kept a reference.
  EXPECT_EQ(site->Release(), 0u);
}

TEST(BrowserSite, GetWindowTellsWhetherItsWindowExists) {
  BrowserSite* site = BrowserSite::Create(nullptr);
  ASSERT_NE(site, nullptr);
  // A site made without a window answers S_FALSE and clears the output.
  HWND window = reinterpret_cast<HWND>(1);
  EXPECT_EQ(static_cast<IOleInPlaceSite*>(site)->GetWindow(&window), S_FALSE);
  EXPECT_EQ(window, nullptr);
  site->Release();

  SizedWindow sized;
  // Everything below needs a real window.
  if (sized.Get() == nullptr) GTEST_SKIP() << "no screen to make windows on";
  site = BrowserSite::Create(sized.Get());
  ASSERT_NE(site, nullptr);
  // Through the frame interface the site gives back the window it was created with.
  EXPECT_EQ(static_cast<IOleInPlaceFrame*>(site)->GetWindow(&window), S_OK);
  EXPECT_EQ(window, sized.Get());
  site->Release();
}

TEST(BrowserSite, WindowContextIsTheSiteItselfOverTheWholeClientArea) {
  SizedWindow sized;
  if (sized.Get() == nullptr) GTEST_SKIP() << "no screen to make windows on";
  ASSERT_GT(sized.width, 0);
  BrowserSite* site = BrowserSite::Create(sized.Get());
  ASSERT_NE(site, nullptr);
  IOleInPlaceFrame* frame = nullptr;
  IOleInPlaceUIWindow* document = reinterpret_cast<IOleInPlaceUIWindow*>(1);
  RECT position = {9, 9, 9, 9}, clip = {9, 9, 9, 9};
  OLEINPLACEFRAMEINFO info;
  // Filled with a byte pattern so that a field the call left alone would not read as zero or null.
  memset(&info, 0xCC, sizeof(info));
  // The frame is the site itself and the document window is null. Position and clip both cover the
  // whole client area. The frame info gives its size, no MDI, the window and no accelerators.
  ASSERT_EQ(site->GetWindowContext(&frame, &document, &position, &clip, &info), S_OK);
  EXPECT_EQ(frame, static_cast<IOleInPlaceFrame*>(site));
  EXPECT_EQ(document, nullptr);
  const RECT expected = {0, 0, sized.width, sized.height};
  for (const RECT* r : {&position, &clip}) {
    EXPECT_EQ(r->left, expected.left);
    EXPECT_EQ(r->top, expected.top);
    EXPECT_EQ(r->right, expected.right);
    EXPECT_EQ(r->bottom, expected.bottom);
  }
  EXPECT_EQ(info.cb, sizeof(OLEINPLACEFRAMEINFO));
  EXPECT_FALSE(info.fMDIApp);
  EXPECT_EQ(info.hwndFrame, sized.Get());
  EXPECT_EQ(info.haccel, nullptr);
  EXPECT_EQ(info.cAccelEntries, 0u);
  // The frame came with its own reference.
  EXPECT_EQ(frame->Release(), 1u);
  EXPECT_EQ(site->Release(), 0u);
}

TEST(BrowserSite, RectangleFollowsTheWindowSize) {
  BrowserSite* site = BrowserSite::Create(nullptr);
  ASSERT_NE(site, nullptr);
  // A site created without a window starts with an empty rectangle.
  EXPECT_EQ(site->Rect()->right, 0);
  // Takes a width and height and keeps the origin at 0,0.
  site->SetRect(320, 200);
  EXPECT_EQ(site->Rect()->left, 0);
  EXPECT_EQ(site->Rect()->top, 0);
  EXPECT_EQ(site->Rect()->right, 320);
  EXPECT_EQ(site->Rect()->bottom, 200);
  site->Release();
}

}  // namespace
