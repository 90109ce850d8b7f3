// The quote window's browser container: the interfaces its site answers, the ambient download
// flags, the accelerator and title hooks, and loading a page when the system's browser control
// has no HTML engine behind it (as in this Wine prefix, made without one).
#include "ideapi/Query.h"
#include "subsystems/quote/BrowserHost.h"

#include <exdispid.h>
#include <gtest/gtest.h>

using namespace brimlore;

namespace {

class QuoteBrowser : public ::testing::Test {
  protected:
    void SetUp() override {
        ::OleInitialize(nullptr);
        frame_ = ::CreateWindowExA(0, "STATIC", "frame", WS_POPUP, 0, 0, 340, 200, nullptr, nullptr,
                                   nullptr, nullptr);
        container_ = ::CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 8, 8, 313, 177,
                                       frame_, nullptr, nullptr, nullptr);
        host_ = BrowserHost::Create(container_,
                                    [this](const std::wstring& t) { titles_.push_back(t); });
        if (!host_) GTEST_SKIP() << "the system has no web browser control";
    }
    void TearDown() override {
        if (host_) host_->Close();
        host_.reset();
        ::DestroyWindow(frame_);
        ::OleUninitialize();
    }

    HRESULT Invoke(DISPID id, WORD flags, VARIANT* args, UINT count, VARIANT* result) {
        DISPPARAMS params{args, nullptr, count, 0};
        return host_->Invoke(id, IID_NULL, 0, flags, &params, result, nullptr, nullptr);
    }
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
    ComPtr<IUnknown> identity;
    ASSERT_EQ(host_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(identity.put())), S_OK);
    const IID* answered[] = {&IID_IOleClientSite,   &IID_IOleWindow,
                             &IID_IOleInPlaceSite,  &IID_IOleInPlaceUIWindow,
                             &IID_IOleInPlaceFrame, &IID_IDocHostUIHandler,
                             &IID_IDispatch,        &DIID_DWebBrowserEvents2};
    for (const IID* iid : answered) {
        ComPtr<IUnknown> itf;
        ASSERT_EQ(host_->QueryInterface(*iid, reinterpret_cast<void**>(itf.put())), S_OK);
        auto back = TryQuery<IUnknown>(itf);
        EXPECT_EQ(back.get(), identity.get());
    }
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(host_->QueryInterface(IID_IOleObject, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(host_->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

    HWND window = nullptr;
    EXPECT_EQ(static_cast<IOleInPlaceSite*>(host_.get())->GetWindow(&window), S_OK);
    EXPECT_EQ(window, container_);
    // The control lives inside the container.
    EXPECT_TRUE(::GetWindow(container_, GW_CHILD));
}

TEST_F(QuoteBrowser, HostClaimsEveryAcceleratorAndAllowsImagesVideosAndSounds) {
    MSG key{container_, WM_KEYDOWN, VK_F5, 0, 0, {}};
    EXPECT_EQ(static_cast<IDocHostUIHandler*>(host_.get())->TranslateAccelerator(&key, nullptr, 0),
              S_OK);
    MSG ctrlN{container_, WM_KEYDOWN, 'N', 0, 0, {}};
    EXPECT_EQ(
        static_cast<IDocHostUIHandler*>(host_.get())->TranslateAccelerator(&ctrlN, nullptr, 0),
        S_OK);

    VARIANT result;
    ::VariantInit(&result);
    ASSERT_EQ(Invoke(kDispidAmbientDlControl, DISPATCH_PROPERTYGET, nullptr, 0, &result), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 0x10 | 0x20 | 0x40); // images, videos, background sounds; scripts on
    EXPECT_EQ(Invoke(-5511, DISPATCH_PROPERTYGET, nullptr, 0, &result), DISP_E_MEMBERNOTFOUND);

    DOCHOSTUIINFO info{};
    info.cbSize = sizeof info;
    info.dwFlags = 0xFFFF;
    EXPECT_EQ(host_->GetHostInfo(&info), S_OK);
    EXPECT_EQ(info.dwFlags, 0u); // no user-interface flags
}

TEST_F(QuoteBrowser, TitleEventsReachTheWindowUntilTheBrowserCloses) {
    EXPECT_EQ(TitleChange(L"Zitat des Tages"), S_OK);
    EXPECT_EQ(TitleChange(L""), S_OK);
    EXPECT_EQ(Invoke(DISPID_TITLECHANGE, DISPATCH_METHOD, nullptr, 0, nullptr), S_OK); // no text
    EXPECT_EQ(titles_, (std::vector<std::wstring>{L"Zitat des Tages", L""}));
    host_->Close();
    EXPECT_FALSE(host_->Browser());
    EXPECT_EQ(TitleChange(L"late"), S_OK);
    EXPECT_EQ(titles_.size(), 2u);
    host_->Close(); // twice is fine
}

TEST_F(QuoteBrowser, WithoutAnHtmlEngineTheBlankPageStaysAndLoadingEnds) {
    const std::string page = "<html><head><title>Q</title></head><body>quote</body></html>";
    DWORD start = ::GetTickCount();
    LoadPageIntoBrowser(host_.get(), page);
    EXPECT_LT(::GetTickCount() - start, kBlankPageWaitMs + 1000);
    // The window carries on with its browser: it still answers, and nothing was loaded.
    ASSERT_TRUE(host_->Browser());
    ComPtr<IDispatch> document;
    host_->Browser()->get_Document(document.put());
    if (document) GTEST_SKIP() << "this system's browser has an HTML engine";
    EXPECT_TRUE(titles_.empty());

    start = ::GetTickCount();
    LoadPageIntoBrowser(host_.get(), page, 300); // a short bound holds as well
    EXPECT_LT(::GetTickCount() - start, 1500u);
}

TEST(QuoteBrowserLoad, NoBrowserLoadsNothingAtOnce) {
    DWORD start = ::GetTickCount();
    LoadPageIntoBrowser(nullptr, "<html></html>");
    EXPECT_LT(::GetTickCount() - start, 100u);
}
