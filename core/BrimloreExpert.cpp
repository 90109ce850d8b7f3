#include "BrimloreExpert.h"
#include "IdeAdapter.h"
#include "MenuClickHandler.h"
#include "ModuleState.h"
#include "quote/QuoteOfTheDay.h"
#include "settings/Folders.h"
#include "settings/Sections.h"

namespace brimlore {

int FaviconMode = 1;
int LanguageChoice = -1;
HANDLE InstanceMutex = nullptr;

ComPtr<TIDETextExpert> TIDETextExpert::Create() {
    auto expert = ComPtr<TIDETextExpert>::attach(new TIDETextExpert());
    expert->Construct(); // on failure `expert` releases the only reference: the destructor runs
    return expert;
}

void TIDETextExpert::Construct() {
    // Other processes see by this name that the add-in is loaded; when the mutex exists already
    // the call answers it without ownership, and that is fine. It is never released or closed.
    InstanceMutex = ::CreateMutexA(nullptr, TRUE, "Brimlore");

    ComPtr<IMenuItem> helpMenu = FindHelpMenu(BorlandIDEServices());
    if (!helpMenu) return; // no Help menu: no settings, no entries, no quote window
    ConstructFromSettings(helpMenu.get());
}

void TIDETextExpert::ConstructFromSettings(IMenuItem* helpMenu) {
    (void)helpMenu;
    const std::string path = GetSettingsFile();
    bool commentsDue = false;
    // The comment lines follow once the settings are done with, also when a step failed.
    struct CommentsAfter {
        const std::string& path;
        const bool& due;
        ~CommentsAfter() {
            if (due) WriteSettingsComments(path);
        }
    } commentsAfter{path, commentsDue};

    SettingsFile settings(path);
    FaviconMode = ReadFaviconMode(settings);
    EntrySettings help = ReadHelpSettings(settings, commentsDue);
    (void)help;
    for (const WebSite* site : kWebSites) {
        EntrySettings web = ReadWebSettings(settings, *site);
        (void)web;
    }
    StartQuoteOfTheDay(settings);
}

TIDETextExpert::~TIDETextExpert() {
    FreeQuoteWindow();
    for (auto& handler : handlers_) handler->Detach();
    if (ViewerHandle_) ::SendMessageA(ViewerHandle_, WM_CLOSE, 0, 0);
}

HRESULT STDMETHODCALLTYPE TIDETextExpert::QueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IOTANotifier || riid == IID_IOTAWizard) {
        *out = static_cast<IOTAWizard*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE TIDETextExpert::AddRef() { return ::InterlockedIncrement(&refCount_); }

ULONG STDMETHODCALLTYPE TIDETextExpert::Release() {
    ULONG n = ::InterlockedDecrement(&refCount_);
    if (n == 0) delete this;
    return n;
}

const char* STDMETHODCALLTYPE TIDETextExpert::GetIDString() { return "zorvat.BrimloreExpert"; }

const char* STDMETHODCALLTYPE TIDETextExpert::GetName() { return "BrimloreExpert"; }

DWORD STDMETHODCALLTYPE TIDETextExpert::GetState() { return 0; }

void STDMETHODCALLTYPE TIDETextExpert::Execute() {
    try {
    } catch (...) {
        // A lookup that fails ends quietly; nothing may reach the IDE.
    }
}

} // namespace brimlore
