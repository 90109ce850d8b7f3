// The quote window's web browser: the system's web browser control embedded in a child window
// through a small OLE container of our own (client site, in-place site and frame, the document
// host's UI handler, ambient properties, the browser's events and the page's security manager).
#pragma once

#include "base/UniqueHandle.h"
#include "ideapi/ComObject.h"

#include <exdisp.h>
#include <functional>
#include <mshtmdid.h>
#include <mshtmhst.h>
#include <ole2.h>
#include <servprov.h>
#include <string>
#include <urlmon.h>

namespace brimlore {

// Ambient property through which the document asks what it may download.
inline constexpr DISPID kDispidAmbientDlControl = DISPID_AMBIENT_DLCONTROL;
// Images, videos and background sounds are loaded and scripts stay on (the page needs them);
// no ActiveX control is downloaded or run, no Java applet and no binary behavior.
inline constexpr LONG kQuoteDownloadControl = DLCTL_DLIMAGES | DLCTL_VIDEOS | DLCTL_BGSOUNDS |
                                              DLCTL_NO_RUNACTIVEXCTLS | DLCTL_NO_DLACTIVEXCTLS |
                                              DLCTL_NO_JAVA | DLCTL_NO_BEHAVIORS;

// How long LoadPageIntoBrowser waits for the blank document before it gives up.
inline constexpr DWORD kBlankPageWaitMs = 5000;

} // namespace brimlore

BRIMLORE_IIDS(IOleClientSite, &IID_IOleClientSite)
BRIMLORE_IIDS(IOleInPlaceSite, &IID_IOleInPlaceSite, &IID_IOleWindow)
BRIMLORE_IIDS(IOleInPlaceFrame, &IID_IOleInPlaceFrame, &IID_IOleInPlaceUIWindow, &IID_IOleWindow)
BRIMLORE_IIDS(IDocHostUIHandler, &IID_IDocHostUIHandler)
BRIMLORE_IIDS(IDispatch, &IID_IDispatch)
BRIMLORE_IIDS(IServiceProvider, &IID_IServiceProvider)

namespace brimlore {

// IUnknown and IOleWindow answer the client site and the in-place site.
//
// Through IServiceProvider the page gets a security manager of the window's own: every URL is in
// the Internet zone; running, downloading or scripting ActiveX controls, overriding their safety,
// shell execution and file downloads are refused; every other action is the system's to decide.
// None of it reaches beyond this control: nothing is set for the process or in the registry.
class BrowserHost final
    : public ideapi::ComObject<IOleClientSite, IOleInPlaceSite, IOleInPlaceFrame, IDocHostUIHandler,
                               IDispatch, IServiceProvider> {
  public:
    using TitleHandler = std::function<void(const std::wstring&)>;

    // Embeds the browser control in `container`, filling its client area. Empty when the system
    // has no browser control or the control refuses to be embedded; never throws.
    static ComPtr<BrowserHost> Create(HWND container, TitleHandler onTitleChange);

    // The control, or nullptr once closed.
    IWebBrowser2* Browser() const { return browser_.get(); }
    // Fits the control to the container's client area.
    void Resize();
    // Lets the control handle a keyboard message first; true when it did.
    bool TranslateKey(MSG& msg);
    // Gives the control the keyboard focus.
    void Focus();
    // Stops the events, deactivates and closes the control and lets go of it; the owner calls
    // it before the container window goes. Safe to call more than once.
    void Close();

    // IUnknown: the interfaces listed, and the browser's events (DWebBrowserEvents2) as IDispatch.
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override;

    // IOleClientSite
    STDMETHODIMP SaveObject() override;
    STDMETHODIMP GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) override;
    STDMETHODIMP GetContainer(IOleContainer** container) override;
    STDMETHODIMP ShowObject() override;
    STDMETHODIMP OnShowWindow(BOOL show) override;
    STDMETHODIMP RequestNewObjectLayout() override;

    // IOleWindow (of the in-place site and the frame)
    STDMETHODIMP GetWindow(HWND* hwnd) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL enterMode) override;

    // IOleInPlaceSite
    STDMETHODIMP CanInPlaceActivate() override;
    STDMETHODIMP OnInPlaceActivate() override;
    STDMETHODIMP OnUIActivate() override;
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, LPRECT pos,
                                  LPRECT clip, LPOLEINPLACEFRAMEINFO info) override;
    STDMETHODIMP Scroll(SIZE extent) override;
    STDMETHODIMP OnUIDeactivate(BOOL undoable) override;
    STDMETHODIMP OnInPlaceDeactivate() override;
    STDMETHODIMP DiscardUndoState() override;
    STDMETHODIMP DeactivateAndUndo() override;
    STDMETHODIMP OnPosRectChange(LPCRECT pos) override;

    // IOleInPlaceUIWindow, IOleInPlaceFrame
    STDMETHODIMP GetBorder(LPRECT border) override;
    STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS widths) override;
    STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS widths) override;
    STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR name) override;
    STDMETHODIMP InsertMenus(HMENU shared, LPOLEMENUGROUPWIDTHS widths) override;
    STDMETHODIMP SetMenu(HMENU shared, HOLEMENU olemenu, HWND activeObject) override;
    STDMETHODIMP RemoveMenus(HMENU shared) override;
    STDMETHODIMP SetStatusText(LPCOLESTR text) override;
    STDMETHODIMP EnableModeless(BOOL enable) override;
    STDMETHODIMP TranslateAccelerator(LPMSG msg, WORD id) override;

    // IDocHostUIHandler
    STDMETHODIMP ShowContextMenu(DWORD id, POINT* pt, IUnknown* target, IDispatch* object) override;
    STDMETHODIMP GetHostInfo(DOCHOSTUIINFO* info) override;
    STDMETHODIMP ShowUI(DWORD id, IOleInPlaceActiveObject* active, IOleCommandTarget* target,
                        IOleInPlaceFrame* frame, IOleInPlaceUIWindow* doc) override;
    STDMETHODIMP HideUI() override;
    STDMETHODIMP UpdateUI() override;
    STDMETHODIMP OnDocWindowActivate(BOOL activate) override;
    STDMETHODIMP OnFrameWindowActivate(BOOL activate) override;
    STDMETHODIMP ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* window,
                              BOOL frameWindow) override;
    STDMETHODIMP TranslateAccelerator(LPMSG msg, const GUID* group, DWORD id) override;
    STDMETHODIMP GetOptionKeyPath(LPOLESTR* key, DWORD reserved) override;
    STDMETHODIMP GetDropTarget(IDropTarget* target, IDropTarget** replacement) override;
    STDMETHODIMP GetExternal(IDispatch** external) override;
    STDMETHODIMP TranslateUrl(DWORD translate, LPWSTR url, LPWSTR* translated) override;
    STDMETHODIMP FilterDataObject(IDataObject* object, IDataObject** replacement) override;

    // IDispatch: the site's ambient properties, and the browser's events (DWebBrowserEvents2)
    // through the connection point; their dispatch ids do not overlap.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                               DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                        VARIANT* result, EXCEPINFO* excep, UINT* argError) override;

    // IServiceProvider: SID_SInternetSecurityManager only, the same manager on every request.
    STDMETHODIMP QueryService(REFGUID service, REFIID riid, void** out) override;

  private:
    BrowserHost(HWND container, TitleHandler onTitleChange)
        : container_(container), onTitleChange_(std::move(onTitleChange)) {}
    ~BrowserHost() override = default;
    bool Embed();

    HWND container_;
    TitleHandler onTitleChange_;
    ComPtr<IOleObject> object_;
    ComPtr<IWebBrowser2> browser_;
    ComPtr<IOleInPlaceObject> inPlace_;
    ComPtr<IOleInPlaceActiveObject> active_;
    ComPtr<IConnectionPoint> events_;
    ComPtr<IInternetSecurityManager> security_; // made on the first request
    DWORD eventsCookie_ = 0;
    bool navigationFailed_ = false; // the browser reported that the last navigation failed

    friend void LoadPageIntoBrowser(BrowserHost*, const std::string&, DWORD);
};

// Hands `page` to the browser as its document: navigates to about:blank, processes window
// messages until the blank document is at least interactive (at most `waitMs`, less when the
// browser reports that the navigation failed), then loads the page from a stream into the
// document. Without a browser or a document nothing is loaded and the blank page stays.
// Never throws.
void LoadPageIntoBrowser(BrowserHost* browser, const std::string& page,
                         DWORD waitMs = kBlankPageWaitMs);

} // namespace brimlore
