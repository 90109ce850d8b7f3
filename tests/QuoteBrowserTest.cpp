// The quote window's browser container: the interfaces its site answers, the ambient download
// flags, the page's security manager (alone and behind the system's), the accelerator and title
// hooks, and loading a page when the system's browser control has no HTML engine behind it (as
// in this Wine prefix, made without one).
#include "ideapi/Query.h"
#include "subsystems/quote/BrowserHost.h"

#include <exdispid.h>
#include <gtest/gtest.h>

using namespace brimlore;

// A fixture builds a hidden frame window with a container in it and puts a BrowserHost there, and
// the tests then play the part of the control: they query the host for interfaces, send it
// dispatch calls and ask its client site for services. One table of URL actions and one list of
// addresses are run first against the host's own security manager and then against the system's
// manager sited on it, so both tests hold to the same answers. Titles travel the other way, from a
// dispatched event through the host's callback into a vector of the fixture. Closing the host
// stops that path, and the teardown relies on closing it before the windows and OLE go.
BRIMLORE_IIDS(IInternetSecurityMgrSite, &IID_IInternetSecurityMgrSite)

namespace {

// What the document does with the system's security manager: it hands the manager a site of
// its own that passes service requests on to the control's client site.
class DocumentSecuritySite final
    : public ideapi::ComObject<IInternetSecurityMgrSite, IServiceProvider> {
  public:
    // Takes the host as IServiceProvider, the one interface this site needs to pass requests on.
    explicit DocumentSecuritySite(IServiceProvider* clientSite)
        : clientSite_(ComPtr<IServiceProvider>::share(clientSite)) {}
    STDMETHODIMP GetWindow(HWND* hwnd) override {
        *hwnd = nullptr;
        // The out handle is cleared before the refusal, so a caller that ignores the HRESULT finds
        // null and not an old value.
        return E_NOTIMPL;
    }
    STDMETHODIMP EnableModeless(BOOL) override { return E_NOTIMPL; }
    // Service, interface and out pointer go through unchanged, so the answer the system's manager
    // gets, a refusal included, is the client site's own.
    STDMETHODIMP QueryService(REFGUID service, REFIID riid, void** out) override {
        return clientSite_->QueryService(service, riid, out);
    }

  private:
    ComPtr<IServiceProvider> clientSite_;
};

// The answer column also decides what must happen to the policy buffer: S_FALSE goes with a
// written URLPOLICY_DISALLOW, INET_E_DEFAULT_ACTION with a buffer left as it was. A new row
// therefore needs no further change in the tests that walk the table.
struct ActionAnswer {
    DWORD action;
    const char* name;
    HRESULT answer;
};

// URL actions and the answer of the page's own manager: ActiveX, script-safe overrides, shell
// execution and file downloads refused (S_FALSE with URLPOLICY_DISALLOW), everything the page's
// scripts, images, fonts and links meet left to the system.
constexpr ActionAnswer kActionAnswers[] = {
    {URLACTION_DOWNLOAD_SIGNED_ACTIVEX, "download signed ActiveX", S_FALSE},
    {URLACTION_DOWNLOAD_UNSIGNED_ACTIVEX, "download unsigned ActiveX", S_FALSE},
    {URLACTION_ACTIVEX_RUN, "run ActiveX", S_FALSE},
    {URLACTION_ACTIVEX_OVERRIDE_OBJECT_SAFETY, "ActiveX not marked safe", S_FALSE},
    {URLACTION_ACTIVEX_OVERRIDE_SCRIPT_SAFETY, "ActiveX script safety", S_FALSE},
    {URLACTION_ACTIVEX_CONFIRM_NOOBJECTSAFETY, "ActiveX without object safety", S_FALSE},
    {URLACTION_ACTIVEX_SCRIPTLET_RUN, "run scriptlet", S_FALSE},
    {URLACTION_SCRIPT_OVERRIDE_SAFETY, "script override safety", S_FALSE},
    {URLACTION_SCRIPT_SAFE_ACTIVEX, "script ActiveX marked safe", S_FALSE},
    {URLACTION_SHELL_SHELLEXECUTE, "shell execute", S_FALSE},
    {URLACTION_SHELL_EXECUTE_MODRISK, "shell execute, moderate risk", S_FALSE},
    {URLACTION_SHELL_EXECUTE_LOWRISK, "shell execute, low risk", S_FALSE},
    {URLACTION_SHELL_FILE_DOWNLOAD, "file download", S_FALSE},
    {URLACTION_SCRIPT_RUN, "run script", INET_E_DEFAULT_ACTION},
    {URLACTION_SCRIPT_NAVIGATE, "script navigates", INET_E_DEFAULT_ACTION},
    {URLACTION_CROSS_DOMAIN_DATA, "cross-domain data", INET_E_DEFAULT_ACTION},
    {URLACTION_HTML_FONT_DOWNLOAD, "font download", INET_E_DEFAULT_ACTION},
    {URLACTION_HTML_MIXED_CONTENT, "mixed content", INET_E_DEFAULT_ACTION},
    {URLACTION_HTML_SUBFRAME_NAVIGATE, "subframe navigation", INET_E_DEFAULT_ACTION},
    {URLACTION_SHELL_POPUPMGR, "pop-up manager", INET_E_DEFAULT_ACTION},
    {URLACTION_ALLOW_AUDIO_VIDEO, "audio and video", INET_E_DEFAULT_ACTION},
    {URLACTION_CREDENTIALS_USE, "credentials", INET_E_DEFAULT_ACTION},
};

// The page and every address it may come to, local ones included.
constexpr const wchar_t* kPageUrls[] = {
    L"about:blank",
    L"http://www.quotationspage.com/data/1qotd.js?Reload=1735110000",
    L"http://www.zitate.de/scripts/zitat.js?Reload=1735110000",
    L"http://www.zitate.de",
    L"http://127.0.0.1/",
    L"http://localhost/",
    L"file:///C:/windows/win.ini",
    L"C:\\windows\\win.ini",
    L"res://shdoclet.dll/blank.htm",
    L"",
};

// One host per test, together with the windows it lives in. The title callback captures the
// fixture, so the host must be closed while the fixture still exists, which TearDown sees to.
class QuoteBrowser : public ::testing::Test {
  protected:
    void SetUp() override {
        ::OleInitialize(nullptr);
        // Without WS_VISIBLE the frame never shows, and its child container stays off the screen
        // with it, although the container has the visible style.
        frame_ = ::CreateWindowExA(0, "STATIC", "frame", WS_POPUP, 0, 0, 340, 200, nullptr, nullptr,
                                   nullptr, nullptr);
        container_ = ::CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 8, 8, 313, 177,
                                       frame_, nullptr, nullptr, nullptr);
        // Each title the host reports is kept in order of arrival, empty ones too, for the title
        // tests to compare.
        host_ = BrowserHost::Create(container_,
                                    [this](const std::wstring& t) { titles_.push_back(t); });
        // A skip here leaves out the test body, but TearDown still runs, which is why it checks
        // host_ before closing it.
        if (!host_) GTEST_SKIP() << "the system has no web browser control";
    }
    void TearDown() override {
        // The order matters: Close lets the browser go while its container window still exists,
        // then the fixture's reference is dropped, then the windows are destroyed. OleUninitialize
        // comes last because COM objects must not outlive it.
        if (host_) host_->Close();
        host_.reset();
        ::DestroyWindow(frame_);
        ::OleUninitialize();
    }

    // Arguments are positional only, with no named ones, and would stand in reverse order as
    // IDispatch requires. With count 0, args may be null; result may be null for an event, which
    // returns nothing.
    HRESULT Invoke(DISPID id, WORD flags, VARIANT* args, UINT count, VARIANT* result) {
        DISPPARAMS params{args, nullptr, count, 0};
        return host_->Invoke(id, IID_NULL, 0, flags, &params, result, nullptr, nullptr);
    }
    // The security manager the control gets through its client site.
    ComPtr<IInternetSecurityManager> SecurityManager() {
        // The host has several COM interfaces as bases and each brings its own IUnknown, so a
        // direct cast to IUnknown would be ambiguous. Going through IOleClientSite picks one, and
        // it is also the pointer a control is given.
        auto services = TryQuery<IServiceProvider>(
            static_cast<IUnknown*>(static_cast<IOleClientSite*>(host_.get())));
        // The HRESULT is not looked at: a failure leaves this pointer empty, and the callers
        // assert on that.
        ComPtr<IInternetSecurityManager> manager;
        if (services)
            services->QueryService(SID_SInternetSecurityManager, IID_IInternetSecurityManager,
                                   reinterpret_cast<void**>(manager.put()));
        return manager;
    }
    // The caller of Invoke owns the arguments, so the string is freed here once the call is back.
    // The host must have copied the text by then. An empty title still makes a real BSTR of length
    // 0, which differs from an event with no argument.
    HRESULT TitleChange(const wchar_t* title) {
        VARIANT arg;
        arg.vt = VT_BSTR;
        arg.bstrVal = ::SysAllocString(title);
        HRESULT hr = Invoke(DISPID_TITLECHANGE, DISPATCH_METHOD, &arg, 1, nullptr);
        ::VariantClear(&arg);
        return hr;
    }

    HWND frame_ = nullptr, container_ = nullptr;
    ComPtr<BrowserHost> host_;
    std::vector<std::wstring> titles_;
};

} // namespace

TEST_F(QuoteBrowser, SiteAnswersItsInterfacesAsOneObject) {
    ASSERT_TRUE(host_->Browser());
    // COM lets an object be recognised only by its IUnknown: asking for it through any of the
    // object's interfaces must give the same pointer. The loop goes out to each interface and back
    // to IUnknown, so an interface served by a separate object would show up here.
    ComPtr<IUnknown> identity;
    ASSERT_EQ(host_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(identity.put())), S_OK);
    const IID* answered[] = {
        &IID_IOleClientSite,      &IID_IOleWindow,          &IID_IOleInPlaceSite,
        &IID_IOleInPlaceUIWindow, &IID_IOleInPlaceFrame,    &IID_IDocHostUIHandler,
        &IID_IDispatch,           &DIID_DWebBrowserEvents2, &IID_IServiceProvider};
    for (const IID* iid : answered) {
        ComPtr<IUnknown> itf;
        ASSERT_EQ(host_->QueryInterface(*iid, reinterpret_cast<void**>(itf.put())), S_OK);
        auto back = TryQuery<IUnknown>(itf);
        EXPECT_EQ(back.get(), identity.get());
    }
    // The starting value 1 is no valid pointer, it only differs from null: the check below then
    // proves that the refusal cleared the pointer.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(host_->QueryInterface(IID_IOleObject, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(host_->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

    HWND window = nullptr;
    EXPECT_EQ(static_cast<IOleInPlaceSite*>(host_.get())->GetWindow(&window), S_OK);
    // This is the window an in-place object takes as its parent, so it has to be the container and
    // not the frame.
    EXPECT_EQ(window, container_);
    // The control lives inside the container.
    EXPECT_TRUE(::GetWindow(container_, GW_CHILD));
}

TEST_F(QuoteBrowser, HostClaimsEveryAcceleratorAndShowsNoUserInterface) {
    // S_OK tells the control that the host has dealt with the key, so the browser's own shortcuts,
    // such as reload on F5 or a new window on Ctrl+N, do not run.
    MSG key{container_, WM_KEYDOWN, VK_F5, 0, 0, {}};
    EXPECT_EQ(static_cast<IDocHostUIHandler*>(host_.get())->TranslateAccelerator(&key, nullptr, 0),
              S_OK);
    MSG ctrlN{container_, WM_KEYDOWN, 'N', 0, 0, {}};
    EXPECT_EQ(
        static_cast<IDocHostUIHandler*>(host_.get())->TranslateAccelerator(&ctrlN, nullptr, 0),
        S_OK);

    DOCHOSTUIINFO info{};
    info.cbSize = sizeof info;
    // Filled with ones first, so that the zero below must have been written by the host.
    info.dwFlags = 0xFFFF;
    EXPECT_EQ(host_->GetHostInfo(&info), S_OK);
    EXPECT_EQ(info.dwFlags, 0u); // no user-interface flags
}

// The control reads the ambient property through the IDispatch it gets from its client site.
TEST_F(QuoteBrowser, AmbientDownloadControlLoadsMediaKeepsScriptsAndRefusesActiveXJavaBehaviors) {
    auto ambient =
        TryQuery<IDispatch>(static_cast<IUnknown*>(static_cast<IOleClientSite*>(host_.get())));
    ASSERT_TRUE(ambient);
    DISPPARAMS none{};
    // Automation clients may ask for a property with the method flag set as well, so the host has
    // to test for the property bit and not compare the whole value.
    for (WORD flags : {WORD(DISPATCH_PROPERTYGET), WORD(DISPATCH_PROPERTYGET | DISPATCH_METHOD)}) {
        VARIANT result;
        ::VariantInit(&result);
        ASSERT_EQ(ambient->Invoke(DISPID_AMBIENT_DLCONTROL, IID_NULL, 0, flags, &none, &result,
                                  nullptr, nullptr),
                  S_OK);
        ASSERT_EQ(result.vt, VT_I4);
        const LONG dl = result.lVal;
        // The sum is 0x8770. The flags run in two directions: the three media flags switch
        // something on, the NO_ flags switch something off. Scripts are therefore allowed by the
        // absence of DLCTL_NO_SCRIPTS, which the second loop checks. The loops repeat the test by
        // name, so a failure shows which flag is wrong.
        EXPECT_EQ(dl, 0x10 | 0x20 | 0x40 | 0x100 | 0x200 | 0x400 | 0x8000) << std::hex << dl;
        for (LONG on : {DLCTL_DLIMAGES, DLCTL_VIDEOS, DLCTL_BGSOUNDS, DLCTL_NO_RUNACTIVEXCTLS,
                        DLCTL_NO_DLACTIVEXCTLS, DLCTL_NO_JAVA, DLCTL_NO_BEHAVIORS})
            EXPECT_EQ(dl & on, on) << std::hex << on;
        for (LONG off : {DLCTL_NO_SCRIPTS, DLCTL_DOWNLOADONLY, DLCTL_NO_FRAMEDOWNLOAD,
                         DLCTL_FORCEOFFLINE, DLCTL_NO_CLIENTPULL, DLCTL_SILENT})
            EXPECT_EQ(dl & off, 0) << std::hex << off; // the page and its script work as on the web
    }
    EXPECT_EQ(ambient->Invoke(DISPID_AMBIENT_DLCONTROL, IID_NULL, 0, DISPATCH_PROPERTYGET, &none,
                              nullptr, nullptr, nullptr),
              E_POINTER);
    VARIANT other;
    ::VariantInit(&other);
    // An id the host does not serve must be reported as unknown, not answered with an empty value,
    // which the control could take for a setting.
    EXPECT_EQ(Invoke(-5511, DISPATCH_PROPERTYGET, nullptr, 0, &other), DISP_E_MEMBERNOTFOUND);
}

TEST_F(QuoteBrowser, ClientSiteServesOneSecurityManagerAndNoOtherService) {
    auto services = TryQuery<IServiceProvider>(
        static_cast<IUnknown*>(static_cast<IOleClientSite*>(host_.get())));
    ASSERT_TRUE(services);
    auto first = SecurityManager();
    ASSERT_TRUE(first);
    // The first pointer is still held while the second is fetched, so equal addresses mean the
    // same object and not a new one placed in freed memory.
    EXPECT_EQ(SecurityManager().get(), first.get());
    ComPtr<IUnknown> asUnknown;
    ASSERT_EQ(services->QueryService(SID_SInternetSecurityManager, IID_IUnknown,
                                     reinterpret_cast<void**>(asUnknown.put())),
              S_OK);
    EXPECT_EQ(TryQuery<IUnknown>(first).get(), asUnknown.get());
    // The manager is an object of its own, not another face of the site.
    EXPECT_FALSE(TryQuery<IOleClientSite>(first));

    // The first row has the right service with a wrong interface, the others a wrong service. The
    // last one asks for IUnknown, which any COM object has, so only the service id can be the
    // reason for its refusal.
    struct Refused {
        const GUID* service;
        const IID* iid;
    } refused[] = {
        {&SID_SInternetSecurityManager, &IID_IOleObject},                 // not the manager's
        {&SID_SInternetSecurityManagerEx, &IID_IInternetSecurityManager}, // other services
        {&SID_SInternetHostSecurityManager, &IID_IInternetHostSecurityManager},
        {&IID_IWebBrowserApp, &IID_IWebBrowser2},
        {&GUID_NULL, &IID_IUnknown},
    };
    for (const Refused& r : refused) {
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(services->QueryService(*r.service, *r.iid, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(
        services->QueryService(SID_SInternetSecurityManager, IID_IInternetSecurityManager, nullptr),
        E_POINTER);
}

TEST_F(QuoteBrowser, EveryUrlOfThePageIsInTheInternetZone) {
    auto manager = SecurityManager();
    ASSERT_TRUE(manager);
    for (const wchar_t* url : kPageUrls) {
        // The zone starts as the local machine, a value the test does not accept, so a call that
        // returned S_OK without writing the zone would fail.
        DWORD zone = URLZONE_LOCAL_MACHINE;
        EXPECT_EQ(manager->MapUrlToZone(url, &zone, 0), S_OK);
        EXPECT_EQ(zone, DWORD(URLZONE_INTERNET)) << testing::PrintToString(std::wstring(url));
    }
    DWORD zone = URLZONE_LOCAL_MACHINE;
    // A missing URL is still placed in the Internet zone, while a missing place for the zone is an
    // error.
    EXPECT_EQ(manager->MapUrlToZone(nullptr, &zone, 0), S_OK);
    EXPECT_EQ(zone, DWORD(URLZONE_INTERNET));
    EXPECT_EQ(manager->MapUrlToZone(L"about:blank", nullptr, 0), E_INVALIDARG);
}

TEST_F(QuoteBrowser, SecurityManagerRefusesActiveXShellAndFileDownloadAndDefersTheRest) {
    auto manager = SecurityManager();
    ASSERT_TRUE(manager);
    // A pattern that is no expected policy: after a deferral it must still be there, since the
    // system's manager then decides and nothing of the page's manager may be mixed in.
    constexpr DWORD kUntouched = 0xA5A5A5A5;
    for (const ActionAnswer& a : kActionAnswers) {
        for (const wchar_t* url : {L"about:blank", L"http://www.zitate.de/scripts/zitat.js"}) {
            SCOPED_TRACE(testing::Message()
                         << a.name << " for " << testing::PrintToString(std::wstring(url)));
            DWORD policy = kUntouched;
            EXPECT_EQ(manager->ProcessUrlAction(url, a.action, reinterpret_cast<BYTE*>(&policy),
                                                sizeof policy, nullptr, 0, PUAF_DEFAULT, 0),
                      a.answer);
            EXPECT_EQ(policy, a.answer == S_FALSE ? DWORD(URLPOLICY_DISALLOW) : kUntouched);
        }
        // Without room for the policy the answer alone says it, and nothing is written.
        BYTE small[2] = {0xA5, 0xA5};
        // Two bytes cannot hold the DWORD policy. Writing it anyway would run past the array, so
        // the host has to compare the size before it writes.
        EXPECT_EQ(manager->ProcessUrlAction(L"about:blank", a.action, small, sizeof small, nullptr,
                                            0, PUAF_DEFAULT, 0),
                  a.answer)
            << a.name;
        // Both bytes unchanged give 0xA5 & 0xA5 = 0xA5. The start of a written URLPOLICY_DISALLOW,
        // which is 3, would give 0x03 & 0x00 = 0.
        EXPECT_EQ(small[0] & small[1], 0xA5) << a.name;
        EXPECT_EQ(manager->ProcessUrlAction(L"about:blank", a.action, nullptr, 0, nullptr, 0,
                                            PUAF_DEFAULT, 0),
                  a.answer)
            << a.name;
    }

    // Everything else the system's manager answers: the documented "defer" answer.
    BYTE sid[512];
    DWORD sidSize = sizeof sid;
    EXPECT_EQ(manager->GetSecurityId(L"about:blank", sid, &sidSize, 0), INET_E_DEFAULT_ACTION);
    // Both out values start as something other than null and 0. A deferral must clear them, or a
    // caller could try to free or read a buffer that was never allocated.
    BYTE* custom = reinterpret_cast<BYTE*>(1);
    DWORD customSize = 7;
    constexpr GUID kSomePolicy = {0x5d1c6a2e, 0x3f0b, 0x4c8e, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(manager->QueryCustomPolicy(L"about:blank", kSomePolicy, &custom, &customSize, nullptr,
                                         0, 0),
              INET_E_DEFAULT_ACTION);
    EXPECT_EQ(custom, nullptr);
    EXPECT_EQ(customSize, 0u);
    EXPECT_EQ(manager->SetZoneMapping(URLZONE_TRUSTED, L"http://www.zitate.de", SZM_CREATE),
              INET_E_DEFAULT_ACTION);
    IEnumString* mappings = reinterpret_cast<IEnumString*>(1);
    EXPECT_EQ(manager->GetZoneMappings(URLZONE_TRUSTED, &mappings, 0), INET_E_DEFAULT_ACTION);
    EXPECT_EQ(mappings, nullptr);
    IInternetSecurityMgrSite* site = reinterpret_cast<IInternetSecurityMgrSite*>(1);
    EXPECT_EQ(manager->GetSecuritySite(&site), INET_E_DEFAULT_ACTION);
    EXPECT_EQ(site, nullptr);
}

// The system's own security manager, sited the way the document sites it, asks the client site
// for the page's manager and follows it: the zone and the refusals are the page's, every
// deferred action gets the answer the system gives without the page's manager.
TEST_F(QuoteBrowser, SystemSecurityManagerFollowsThePagesManagerThroughTheClientSite) {
    // Two managers of the same class: plain never gets a site and supplies the system's own
    // answers, sited is the one that is led to the page's manager.
    ComPtr<IInternetSecurityManager> plain, sited;
    if (FAILED(::CoCreateInstance(CLSID_InternetSecurityManager, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IInternetSecurityManager,
                                  reinterpret_cast<void**>(plain.put()))) ||
        FAILED(::CoCreateInstance(CLSID_InternetSecurityManager, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IInternetSecurityManager,
                                  reinterpret_cast<void**>(sited.put()))))
        GTEST_SKIP() << "the system has no security manager";
    auto site = ideapi::Make<DocumentSecuritySite>(static_cast<IServiceProvider*>(host_.get()));
    // From here on the system's manager can ask this site for a security manager, and the request
    // goes through DocumentSecuritySite to the host.
    ASSERT_EQ(sited->SetSecuritySite(site.get()), S_OK);

    const wchar_t* local = L"file:///C:/windows/win.ini";
    DWORD zone = URLZONE_INVALID;
    ASSERT_EQ(plain->MapUrlToZone(local, &zone, 0), S_OK);
    // The zone check needs a system that would place a local file elsewhere. If it already says
    // Internet, agreement would not show that the page's manager was asked.
    if (zone == URLZONE_INTERNET) GTEST_SKIP() << "the system puts local files on the Internet";
    for (const wchar_t* url : kPageUrls) {
        if (!*url) continue; // the system's manager refuses an empty URL before asking
        // Reset for each address, so that the zone of the address before cannot pass for this
        // one's.
        zone = URLZONE_INVALID;
        EXPECT_EQ(sited->MapUrlToZone(url, &zone, 0), S_OK);
        EXPECT_EQ(zone, DWORD(URLZONE_INTERNET)) << testing::PrintToString(std::wstring(url));
    }

    for (const ActionAnswer& a : kActionAnswers) {
        for (const wchar_t* url : {L"about:blank", L"http://www.zitate.de/scripts/zitat.js"}) {
            DWORD policy = 0xA5A5A5A5, expectedPolicy = 0xA5A5A5A5;
            // PUAF_NOUI keeps the system from asking the user, which would hold up the test run at
            // a dialog.
            HRESULT hr = sited->ProcessUrlAction(url, a.action, reinterpret_cast<BYTE*>(&policy),
                                                 sizeof policy, nullptr, 0, PUAF_NOUI, 0);
            HRESULT expected = S_FALSE;
            expectedPolicy = URLPOLICY_DISALLOW;
            // For shell execution the table alone gives the expectation, S_FALSE with
            // URLPOLICY_DISALLOW. For running scripts the table says defer, so plain is asked with
            // the same arguments and its result and policy are expected, whatever this system's
            // settings are. Both buffers start with the same pattern, so they also match when
            // neither manager writes.
            if (a.answer != S_FALSE) {
                expectedPolicy = 0xA5A5A5A5;
                expected =
                    plain->ProcessUrlAction(url, a.action, reinterpret_cast<BYTE*>(&expectedPolicy),
                                            sizeof expectedPolicy, nullptr, 0, PUAF_NOUI, 0);
            }
            EXPECT_EQ(hr, expected) << a.name;
            EXPECT_EQ(policy, expectedPolicy) << a.name;
        }
    }
    // Detaches the manager from the site, and so from the host, before TearDown closes the host.
    EXPECT_EQ(sited->SetSecuritySite(nullptr), S_OK);
}

TEST_F(QuoteBrowser, TitleEventsReachTheWindowUntilTheBrowserCloses) {
    EXPECT_EQ(TitleChange(L"Zitat des Tages"), S_OK);
    EXPECT_EQ(TitleChange(L""), S_OK);
    // An event without its argument is accepted but reports no title, which is why the list below
    // has two entries after three events.
    EXPECT_EQ(Invoke(DISPID_TITLECHANGE, DISPATCH_METHOD, nullptr, 0, nullptr), S_OK); // no text
    EXPECT_EQ(titles_, (std::vector<std::wstring>{L"Zitat des Tages", L""}));
    host_->Close();
    EXPECT_FALSE(host_->Browser());
    // The fixture still holds the host, so the object can be called after Close. A late event gets
    // S_OK, but its title no longer reaches the callback and the count stays at 2.
    EXPECT_EQ(TitleChange(L"late"), S_OK);
    EXPECT_EQ(titles_.size(), 2u);
    host_->Close(); // twice is fine
}

TEST_F(QuoteBrowser, WithoutAnHtmlEngineTheBlankPageStaysAndLoadingEnds) {
    const std::string page = "<html><head><title>Q</title></head><body>quote</body></html>";
    DWORD start = ::GetTickCount();
    LoadPageIntoBrowser(host_.get(), page);
    // The difference of two unsigned tick counts stays right when the counter wraps: from
    // 0xFFFFFFF0 to 0x10 is 0x20, or 32 ms. The extra second leaves room for a slow machine.
    EXPECT_LT(::GetTickCount() - start, kBlankPageWaitMs + 1000);
    // The window carries on with its browser: it still answers, and nothing was loaded.
    ASSERT_TRUE(host_->Browser());
    ComPtr<IDispatch> document;
    host_->Browser()->get_Document(document.put());
    // Only now is it known whether there is an engine, so the time bound above is checked on
    // either kind of system and the rest only without one.
    if (document) GTEST_SKIP() << "this system's browser has an HTML engine";
    // The page has the title Q, so a page that did load could have shown itself by a title event.
    EXPECT_TRUE(titles_.empty());

    start = ::GetTickCount();
    // With 300 ms allowed and 1500 ms as the limit, a call that ignored its argument and waited
    // much longer would be noticed.
    LoadPageIntoBrowser(host_.get(), page, 300); // a short bound holds as well
    EXPECT_LT(::GetTickCount() - start, 1500u);
}

// Needs neither OLE nor a window, so it stands outside the fixture and also runs where the system
// has no browser control. A null host must return before any waiting starts, hence the limit of
// 100 ms.
TEST(QuoteBrowserLoad, NoBrowserLoadsNothingAtOnce) {
    DWORD start = ::GetTickCount();
    LoadPageIntoBrowser(nullptr, "<html></html>");
    EXPECT_LT(::GetTickCount() - start, 100u);
}
