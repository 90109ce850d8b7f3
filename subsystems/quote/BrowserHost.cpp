/*
 * Embeds the system's web browser control in a window and shows it a page held in memory. The host
 * object is the control's site: it answers the control's OLE callbacks, reports title changes to a
 * handler and supplies the security manager that narrows what the page may do. Create builds and
 * activates the control, and Close takes it apart and ends the references the two hold on each
 * other. LoadPageIntoBrowser needs a created host: it navigates to a blank document, pumps
 * messages until that is usable, and streams the page's bytes into it. A failed navigation reaches
 * its wait loop through navigationFailed_, which Invoke sets.
 */
#include "BrowserHost.h"
#include "base/Diagnostics.h"
#include "ideapi/Query.h"

#include <algorithm>
#include <cstring>
#include <exdispid.h>
#include <iterator>

BRIMLORE_IIDS(IInternetSecurityManager, &IID_IInternetSecurityManager)

// The browser's interfaces the site queries.
BRIMLORE_IIDS(IWebBrowser2, &IID_IWebBrowser2)
BRIMLORE_IIDS(IOleInPlaceObject, &IID_IOleInPlaceObject)
BRIMLORE_IIDS(IOleInPlaceActiveObject, &IID_IOleInPlaceActiveObject)
BRIMLORE_IIDS(IConnectionPointContainer, &IID_IConnectionPointContainer)
BRIMLORE_IIDS(IPersistStreamInit, &IID_IPersistStreamInit)

namespace brimlore {

namespace {

// Nothing may leave a COM method: a failure inside becomes E_UNEXPECTED.
template <typename F> HRESULT Guarded(F&& body) {
    try {
        // Callers of Guarded pass the whole method body, so pointer checks and calls into other
        // objects are covered as well.
        return body();
    } catch (...) {
        TraceCaughtException("BrowserHost COM method");
        return E_UNEXPECTED;
    }
}

// The URL actions the page is refused whatever its zone: ActiveX controls downloaded, run,
// scripted or trusted beyond their safety marking (scriptlets are ActiveX controls too), and the
// shell starting programs or saving downloaded files.
constexpr DWORD kRefusedActions[] = {
    URLACTION_DOWNLOAD_SIGNED_ACTIVEX,
    URLACTION_DOWNLOAD_UNSIGNED_ACTIVEX,
    URLACTION_ACTIVEX_RUN,
    URLACTION_ACTIVEX_OVERRIDE_OBJECT_SAFETY,
    URLACTION_ACTIVEX_OVERRIDE_DATA_SAFETY,
    URLACTION_ACTIVEX_OVERRIDE_SCRIPT_SAFETY,
    URLACTION_ACTIVEX_CONFIRM_NOOBJECTSAFETY,
    URLACTION_ACTIVEX_SCRIPTLET_RUN,
    URLACTION_SCRIPT_OVERRIDE_SAFETY,
    URLACTION_SCRIPT_SAFE_ACTIVEX,
    URLACTION_SHELL_FILE_DOWNLOAD,
    URLACTION_SHELL_EXECUTE_HIGHRISK, // also URLACTION_SHELL_SHELLEXECUTE
    URLACTION_SHELL_EXECUTE_MODRISK,
    URLACTION_SHELL_EXECUTE_LOWRISK,
};

// The quote page's security manager. The system's manager asks it first and takes over wherever
// it answers INET_E_DEFAULT_ACTION.
class QuoteSecurityManager final : public ideapi::ComObject<IInternetSecurityManager> {
  public:
    QuoteSecurityManager() = default;

    STDMETHODIMP SetSecuritySite(IInternetSecurityMgrSite*) override {
        return INET_E_DEFAULT_ACTION;
    }
    STDMETHODIMP GetSecuritySite(IInternetSecurityMgrSite** site) override {
        return Guarded([&] {
            // Cleared even though the answer is a failure code, so that a caller that ignores the
            // code finds no stale pointer. The other out parameters below are cleared for the same
            // reason.
            if (site) *site = nullptr;
            return INET_E_DEFAULT_ACTION;
        });
    }

    // Whatever the URL (about:blank, the quote service, a local file), the Internet zone.
    STDMETHODIMP MapUrlToZone(LPCWSTR, DWORD* zone, DWORD) override {
        // The URL is not looked at, so the zone cannot change with the address: about:blank and a
        // file path both give URLZONE_INTERNET.
        return Guarded([&] {
            if (!zone) return E_INVALIDARG;
            *zone = URLZONE_INTERNET;
            return S_OK;
        });
    }

    STDMETHODIMP GetSecurityId(LPCWSTR, BYTE*, DWORD*, DWORD_PTR) override {
        return INET_E_DEFAULT_ACTION;
    }

    // A refused action: S_FALSE, and URLPOLICY_DISALLOW in the policy when there is room for it.
    STDMETHODIMP ProcessUrlAction(LPCWSTR, DWORD action, BYTE* policy, DWORD policySize, BYTE*,
                                  DWORD, DWORD, DWORD) override {
        return Guarded([&] {
            // URLACTION_ACTIVEX_RUN is in the list, so it is refused here; URLACTION_SCRIPT_RUN is
            // not, so the system's manager decides it by the zone that MapUrlToZone gave. An
            // action added to the list is refused with no other change.
            if (std::find(std::begin(kRefusedActions), std::end(kRefusedActions), action) ==
                std::end(kRefusedActions))
                return INET_E_DEFAULT_ACTION;
            if (policy && policySize >= sizeof(DWORD)) {
                const DWORD disallow = URLPOLICY_DISALLOW;
                // The policy is a plain byte buffer with no promise of alignment, hence a copy
                // instead of a DWORD store. With a null or too small buffer the S_FALSE below
                // still carries the refusal.
                std::memcpy(policy, &disallow, sizeof disallow);
            }
            return S_FALSE;
        });
    }

    STDMETHODIMP QueryCustomPolicy(LPCWSTR, REFGUID, BYTE** policy, DWORD* policySize, BYTE*, DWORD,
                                   DWORD) override {
        return Guarded([&] {
            if (policy) *policy = nullptr;
            if (policySize) *policySize = 0;
            return INET_E_DEFAULT_ACTION;
        });
    }
    STDMETHODIMP SetZoneMapping(DWORD, LPCWSTR, DWORD) override { return INET_E_DEFAULT_ACTION; }
    STDMETHODIMP GetZoneMappings(DWORD, IEnumString** mappings, DWORD) override {
        return Guarded([&] {
            if (mappings) *mappings = nullptr;
            return INET_E_DEFAULT_ACTION;
        });
    }
};

RECT ClientRect(HWND hwnd) {
    // Zeroed first, so a failed GetClientRect yields an empty rectangle instead of stray values.
    RECT rc{};
    ::GetClientRect(hwnd, &rc);
    return rc;
}

} // namespace

ComPtr<BrowserHost> BrowserHost::Create(HWND container, TitleHandler onTitleChange) {
    try {
        auto host =
            ComPtr<BrowserHost>::attach(new BrowserHost(container, std::move(onTitleChange)));
        if (host->Embed()) return host;
        // Embed may have stopped halfway, with this host already set as the control's site. Close
        // copes with members that were not filled yet and makes the control drop its reference to
        // the host.
        host->Close();
    } catch (...) {
        TraceCaughtException("BrowserHost::Create");
        // No browser: the window goes on without one.
    }
    return nullptr;
}

bool BrowserHost::Embed() {
    if (FAILED(::CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                  reinterpret_cast<void**>(object_.put()))) ||
        !object_)
        return false;
    // The site has to be in place before the activation below, because the control asks it for the
    // parent window, the frame, the ambient properties and the security manager.
    if (FAILED(object_->SetClientSite(static_cast<IOleClientSite*>(this)))) return false;
    ::OleSetContainedObject(object_.get(), TRUE);
    RECT rc = ClientRect(container_);
    // In-place activation creates the control's window inside container_, at the size the
    // container has now.
    if (FAILED(object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr,
                               static_cast<IOleClientSite*>(this), 0, container_, &rc)))
        return false;
    browser_ = TryQuery<IWebBrowser2>(object_);
    // Only IWebBrowser2 is required. inPlace_ and active_ may stay empty, and the methods that use
    // them test for that.
    if (!browser_) return false;
    inPlace_ = TryQuery<IOleInPlaceObject>(object_);
    active_ = TryQuery<IOleInPlaceActiveObject>(object_);

    // The title-change event; without it the window simply keeps its caption.
    if (auto points = TryQuery<IConnectionPointContainer>(object_)) {
        if (SUCCEEDED(points->FindConnectionPoint(DIID_DWebBrowserEvents2, events_.put())) &&
            events_) {
            if (FAILED(events_->Advise(static_cast<IDispatch*>(this), &eventsCookie_))) {
                // Cookie and connection point are dropped together, so Close does not try to end a
                // subscription that never began.
                eventsCookie_ = 0;
                events_.reset();
            }
        }
    }
    // inPlace_ was still empty during DoVerb, so a position change reported by the control in that
    // time was not passed back; this sets the rectangle now.
    Resize();
    return true;
}

void BrowserHost::Resize() {
    // Nothing to size before Embed has got this far, or after Close.
    if (!inPlace_) return;
    RECT rc = ClientRect(container_);
    inPlace_->SetObjectRects(&rc, &rc);
}

bool BrowserHost::TranslateKey(MSG& msg) {
    try {
        // True only when the control answers S_OK, meaning it used the key and the message must
        // not be dispatched again. S_FALSE, an error or a missing active object leaves the message
        // to the caller.
        return active_ && active_->TranslateAccelerator(&msg) == S_OK;
    } catch (...) {
        TraceCaughtException("BrowserHost::TranslateKey");
        return false;
    }
}

void BrowserHost::Focus() {
    if (!object_) return;
    RECT rc = ClientRect(container_);
    // UI activation, unlike the in-place activation in Embed, also gives the control the keyboard
    // focus.
    object_->DoVerb(OLEIVERB_UIACTIVATE, nullptr, static_cast<IOleClientSite*>(this), 0, container_,
                    &rc);
}

void BrowserHost::Close() {
    // The handler goes first, so a title change fired during the teardown reaches nobody. The rest
    // runs from the outside in: events, in-place state, then the object itself. Every step tests
    // or empties its own member, so a second call does nothing more.
    onTitleChange_ = nullptr;
    if (events_) {
        if (eventsCookie_) events_->Unadvise(eventsCookie_);
        eventsCookie_ = 0;
        events_.reset();
    }
    active_.reset();
    if (inPlace_) {
        inPlace_->InPlaceDeactivate();
        inPlace_.reset();
    }
    browser_.reset();
    if (object_) {
        object_->Close(OLECLOSE_NOSAVE);
        // The control holds a reference to its site. Without this call host and control could keep
        // each other alive.
        object_->SetClientSite(nullptr);
        object_.reset();
    }
}

// --- IUnknown

STDMETHODIMP BrowserHost::QueryInterface(REFIID riid, void** out) {
    // The browser's events arrive through the site's IDispatch.
    return ComObject::QueryInterface(
        IsEqualIID(riid, DIID_DWebBrowserEvents2) ? IID_IDispatch : riid, out);
}

// --- IOleClientSite

STDMETHODIMP BrowserHost::SaveObject() {
    return E_NOTIMPL;
}

STDMETHODIMP BrowserHost::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
    return Guarded([&] {
        if (moniker) *moniker = nullptr;
        return E_NOTIMPL;
    });
}

STDMETHODIMP BrowserHost::GetContainer(IOleContainer** container) {
    return Guarded([&] {
        if (container) *container = nullptr;
        // The control is told that it stands alone, with no surrounding document or sibling
        // objects to list.
        return E_NOINTERFACE;
    });
}

STDMETHODIMP BrowserHost::ShowObject() {
    return S_OK;
}
STDMETHODIMP BrowserHost::OnShowWindow(BOOL) {
    return S_OK;
}
STDMETHODIMP BrowserHost::RequestNewObjectLayout() {
    return E_NOTIMPL;
}

// --- IOleWindow

STDMETHODIMP BrowserHost::GetWindow(HWND* hwnd) {
    return Guarded([&] {
        if (!hwnd) return E_POINTER;
        *hwnd = container_;
        return S_OK;
    });
}

STDMETHODIMP BrowserHost::ContextSensitiveHelp(BOOL) {
    return E_NOTIMPL;
}

// --- IOleInPlaceSite

STDMETHODIMP BrowserHost::CanInPlaceActivate() {
    return S_OK;
}
STDMETHODIMP BrowserHost::OnInPlaceActivate() {
    return S_OK;
}
STDMETHODIMP BrowserHost::OnUIActivate() {
    return S_OK;
}

STDMETHODIMP BrowserHost::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc,
                                           LPRECT pos, LPRECT clip, LPOLEINPLACEFRAMEINFO info) {
    return Guarded([&] {
        // All five results are required, and they are checked before the first is written, so a
        // refused call leaves the caller's variables untouched.
        if (!frame || !doc || !pos || !clip || !info) return E_POINTER;
        *frame = static_cast<IOleInPlaceFrame*>(this);
        // The frame handed out is this same object, and the caller will release it, so it needs a
        // reference of its own. Without it the count would drop once too often.
        AddRef();
        *doc = nullptr;
        *pos = *clip = ClientRect(container_);
        info->fMDIApp = FALSE;
        // The frame window is the top-level window above the container, or the container itself
        // when that is top-level. The null document window set above tells OLE that frame and
        // document window are the same.
        info->hwndFrame = ::GetAncestor(container_, GA_ROOT);
        info->haccel = nullptr;
        info->cAccelEntries = 0;
        return S_OK;
    });
}

STDMETHODIMP BrowserHost::Scroll(SIZE) {
    return E_NOTIMPL;
}
STDMETHODIMP BrowserHost::OnUIDeactivate(BOOL) {
    return S_OK;
}
STDMETHODIMP BrowserHost::OnInPlaceDeactivate() {
    return S_OK;
}
STDMETHODIMP BrowserHost::DiscardUndoState() {
    return S_OK;
}
STDMETHODIMP BrowserHost::DeactivateAndUndo() {
    return S_OK;
}

STDMETHODIMP BrowserHost::OnPosRectChange(LPCRECT pos) {
    return Guarded([&] {
        // The control proposes a rectangle and waits for the site to confirm it through
        // SetObjectRects; the proposal is granted unchanged, also as the clip. Before Embed has
        // set inPlace_, the request is only acknowledged.
        if (inPlace_ && pos) inPlace_->SetObjectRects(pos, pos);
        return S_OK;
    });
}

// --- IOleInPlaceUIWindow, IOleInPlaceFrame

STDMETHODIMP BrowserHost::GetBorder(LPRECT) {
    // The frame has no room to lend for toolbars. RequestBorderSpace and SetBorderSpace refuse in
    // keeping with this answer.
    return INPLACE_E_NOTOOLSPACE;
}
STDMETHODIMP BrowserHost::RequestBorderSpace(LPCBORDERWIDTHS) {
    return INPLACE_E_NOTOOLSPACE;
}
STDMETHODIMP BrowserHost::SetBorderSpace(LPCBORDERWIDTHS) {
    return OLE_E_INVALIDRECT;
}
STDMETHODIMP BrowserHost::SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) {
    return S_OK;
}
STDMETHODIMP BrowserHost::InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) {
    return E_NOTIMPL;
}
STDMETHODIMP BrowserHost::SetMenu(HMENU, HOLEMENU, HWND) {
    return S_OK;
}
STDMETHODIMP BrowserHost::RemoveMenus(HMENU) {
    return E_NOTIMPL;
}
STDMETHODIMP BrowserHost::SetStatusText(LPCOLESTR) {
    return S_OK;
}
STDMETHODIMP BrowserHost::EnableModeless(BOOL) {
    return S_OK;
}
STDMETHODIMP BrowserHost::TranslateAccelerator(LPMSG, WORD) {
    // The frame has no accelerators, so the key is reported as unused. This is the
    // IOleInPlaceFrame method; the overload with a GUID further down belongs to IDocHostUIHandler
    // and answers the opposite.
    return S_FALSE;
}

// --- IDocHostUIHandler

STDMETHODIMP BrowserHost::ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) {
    return S_FALSE; // the page itself switches its context menu off
}

STDMETHODIMP BrowserHost::GetHostInfo(DOCHOSTUIINFO* info) {
    return Guarded([&] {
        if (!info) return E_POINTER;
        info->dwFlags = 0; // no user-interface flags
        info->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
        info->pchHostCss = nullptr;
        info->pchHostNS = nullptr;
        return S_OK;
    });
}

STDMETHODIMP BrowserHost::ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*,
                                 IOleInPlaceFrame*, IOleInPlaceUIWindow*) {
    // S_OK claims the user interface for the host, so the HTML engine adds no menus or toolbars of
    // its own.
    return S_OK;
}

STDMETHODIMP BrowserHost::HideUI() {
    return S_OK;
}
STDMETHODIMP BrowserHost::UpdateUI() {
    return S_OK;
}
STDMETHODIMP BrowserHost::OnDocWindowActivate(BOOL) {
    return S_OK;
}
STDMETHODIMP BrowserHost::OnFrameWindowActivate(BOOL) {
    return S_OK;
}
STDMETHODIMP BrowserHost::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) {
    return S_OK;
}

// Every key counts as handled by the host: the browser runs none of its own accelerators
// (reload, new window, find, ...) inside the quote window.
STDMETHODIMP BrowserHost::TranslateAccelerator(LPMSG, const GUID*, DWORD) {
    return S_OK;
}

STDMETHODIMP BrowserHost::GetOptionKeyPath(LPOLESTR* key, DWORD) {
    return Guarded([&] {
        if (key) *key = nullptr;
        return E_NOTIMPL;
    });
}

STDMETHODIMP BrowserHost::GetDropTarget(IDropTarget*, IDropTarget** replacement) {
    return Guarded([&] {
        if (replacement) *replacement = nullptr;
        return E_NOTIMPL;
    });
}

STDMETHODIMP BrowserHost::GetExternal(IDispatch** external) {
    return Guarded([&] {
        // Scripts in the page get no window.external object from this host.
        if (external) *external = nullptr;
        return E_NOTIMPL;
    });
}

STDMETHODIMP BrowserHost::TranslateUrl(DWORD, LPWSTR, LPWSTR* translated) {
    return Guarded([&] {
        // S_FALSE with no replacement means that the URL is used as it stands.
        if (translated) *translated = nullptr;
        return S_FALSE;
    });
}

STDMETHODIMP BrowserHost::FilterDataObject(IDataObject*, IDataObject** replacement) {
    return Guarded([&] {
        if (replacement) *replacement = nullptr;
        return S_FALSE;
    });
}

// --- IDispatch

STDMETHODIMP BrowserHost::GetTypeInfoCount(UINT* count) {
    return Guarded([&] {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    });
}

STDMETHODIMP BrowserHost::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    return Guarded([&] {
        if (info) *info = nullptr;
        return E_NOTIMPL;
    });
}

STDMETHODIMP BrowserHost::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
    // No names are offered: callers must already know the numeric ids that Invoke handles, as the
    // browser does for its standard events and ambient properties.
    return DISP_E_UNKNOWNNAME;
}

STDMETHODIMP BrowserHost::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                 VARIANT* result, EXCEPINFO*, UINT*) {
    return Guarded([&]() -> HRESULT {
        // A property the control reads from its site, not an event: it asks what a page may
        // download and run, and expects the flags as a 32-bit integer.
        if (id == kDispidAmbientDlControl && (flags & DISPATCH_PROPERTYGET)) {
            if (!result) return E_POINTER;
            ::VariantInit(result);
            result->vt = VT_I4;
            result->lVal = kQuoteDownloadControl;
            return S_OK;
        }
        if (id == DISPID_TITLECHANGE && (flags & DISPATCH_METHOD)) {
            if (params && params->cArgs >= 1 && onTitleChange_) {
                VARIANT text;
                ::VariantInit(&text);
                // Arguments arrive in reverse order, but the title is the event's only one, so it
                // is at index 0. The conversion makes a copy, which has to be cleared here.
                if (SUCCEEDED(::VariantChangeType(&text, &params->rgvarg[0], 0, VT_BSTR))) {
                    // A null BSTR stands for an empty string. Taking the stored length keeps a
                    // title with embedded NULs whole. The copy lets the BSTR be freed before the
                    // handler runs, so a handler that throws cannot leak it.
                    std::wstring title(text.bstrVal ? text.bstrVal : L"",
                                       text.bstrVal ? ::SysStringLen(text.bstrVal) : 0);
                    ::VariantClear(&text);
                    TitleHandler handler = onTitleChange_; // survives a Close inside the call
                    handler(title);
                }
            }
            return S_OK;
        }
        if (id == DISPID_NAVIGATEERROR && (flags & DISPATCH_METHOD)) {
            // Only noted here; the wait loop in LoadPageIntoBrowser reads it and stops waiting.
            navigationFailed_ = true;
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    });
}

// --- IServiceProvider

STDMETHODIMP BrowserHost::QueryService(REFGUID service, REFIID riid, void** out) {
    return Guarded([&]() -> HRESULT {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!IsEqualGUID(service, SID_SInternetSecurityManager)) return E_NOINTERFACE;
        // Made on the first request and kept, so later requests get the same manager.
        // QueryInterface adds the caller's reference, and the host keeps its own.
        if (!security_) security_ = ideapi::Make<QuoteSecurityManager>();
        return security_->QueryInterface(riid, out);
    });
}

// --- Loading a page

namespace {

// Processes pending messages; false when the thread's message loop is asked to quit (the
// request is put back for the loop that owns it).
bool PumpMessages() {
    MSG msg;
    // Empties the queue and returns without waiting. The control does its loading through messages
    // of this thread, so navigation makes no progress unless they are dispatched. Any window
    // procedure may run in here, including one that closes the host.
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
    return true;
}

bool AtLeastInteractive(IWebBrowser2* browser) {
    READYSTATE state = READYSTATE_UNINITIALIZED;
    // The states are ordered, from uninitialized (0) to complete (4), so interactive (3) and
    // complete both pass. A failed query counts as not ready.
    return SUCCEEDED(browser->get_ReadyState(&state)) && state >= READYSTATE_INTERACTIVE;
}

void LoadIntoDocument(IWebBrowser2* browser, const std::string& page) {
    ComPtr<IDispatch> document;
    // The document exists only once the blank navigation has produced it; with none there, the
    // page is silently dropped.
    if (FAILED(browser->get_Document(document.put())) || !document) return;
    auto persist = TryQuery<IPersistStreamInit>(document);
    if (!persist) return;

    // A movable block is what CreateStreamOnHGlobal works on. An empty page still asks for one
    // byte, because a movable allocation of zero bytes gives a handle that has no memory to lock.
    UniqueGlobal memory(::GlobalAlloc(GMEM_MOVEABLE, page.size() ? page.size() : 1));
    if (!memory) return;
    void* bytes = ::GlobalLock(memory.get());
    if (!bytes) return;
    if (!page.empty()) std::memcpy(bytes, page.data(), page.size());
    ::GlobalUnlock(memory.get());
    ComPtr<IStream> stream;
    // TRUE makes the stream free the block with its last reference. Until this call succeeds the
    // block still belongs to `memory`, so the early return frees it.
    if (FAILED(::CreateStreamOnHGlobal(memory.get(), TRUE, stream.put())) || !stream) return;
    memory.release(); // the stream frees it now
    ULARGE_INTEGER size{};
    size.QuadPart = page.size();
    // A new stream is as long as its block, which the system may round up: a 13-byte page in a
    // 16-byte block would be followed by 3 stray bytes. For an empty page this cuts the one spare
    // byte.
    stream->SetSize(size);
    if (SUCCEEDED(persist->InitNew())) persist->Load(stream.get());
}

} // namespace

void LoadPageIntoBrowser(BrowserHost* host, const std::string& page, DWORD waitMs) {
    try {
        if (!host) return;
        auto keep = ComPtr<BrowserHost>::share(host); // messages below may close the window
        // A reference of its own, because a Close during the message pumping releases the host's.
        ComPtr<IWebBrowser2> browser = ComPtr<IWebBrowser2>::share(host->Browser());
        if (!browser) return;
        UniqueBstr blank(::SysAllocString(L"about:blank"));
        VARIANT empty;
        ::VariantInit(&empty);
        // Cleared before Navigate, not after: a failure left from an earlier load would end the
        // wait at once, and one reported during the call itself must not be wiped out.
        host->navigationFailed_ = false;
        // The one empty variant stands for all four optional arguments: flags, target frame, post
        // data and headers. Success only means that the navigation has started.
        if (FAILED(browser->Navigate(blank.get(), &empty, &empty, &empty, &empty))) return;

        const DWORD start = ::GetTickCount();
        for (;;) {
            // Returning gives the page up, because the thread is quitting or the host has lost its
            // browser. The breaks below still go on to try the load.
            if (!PumpMessages() || !host->Browser()) return;
            if (AtLeastInteractive(browser.get())) break;
            if (host->navigationFailed_) break; // no blank document is coming (no HTML engine)
            // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to
            // 0x10 it gives 32 ms.
            DWORD spent = ::GetTickCount() - start;
            // This test also keeps `waitMs - spent` below from wrapping. The sleep ends at the
            // next message or after 50 ms at most, so the state is looked at again even in a quiet
            // queue; with waitMs 120 and 100 spent it lasts 20. A waitMs of 0 pumps once and then
            // tries the load.
            if (spent >= waitMs) break; // not ready in time: load only if a document is there
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, std::min<DWORD>(50, waitMs - spent),
                                        QS_ALLINPUT);
        }
        LoadIntoDocument(browser.get(), page);
    } catch (...) {
        TraceCaughtException("LoadPageIntoBrowser");
        // Without the page the window shows the blank document.
    }
}

} // namespace brimlore
