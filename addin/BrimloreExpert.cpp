#include "BrimloreExpert.h"
#include "IdeAdapter.h"
#include "MenuClickHandler.h"
#include "MenuIcons.h"
#include "ShortCut.h"
#include "base/Diagnostics.h"
#include "base/Module.h"
#include "subsystems/lookup/OldHelp.h"
#include "subsystems/lookup/TopicCapture.h"
#include "subsystems/lookup/WebSearch.h"
#include "subsystems/quote/QuoteOfTheDay.h"
#include "subsystems/quote/QuoteWindow.h"
#include "subsystems/settings/Folders.h"
#include "subsystems/settings/Language.h"
#include "subsystems/settings/Sections.h"
#include "subsystems/settings/SettingsFile.h"

namespace brimlore {

namespace {

// The named mutex "Brimlore", kept open for the process's life.
HANDLE InstanceMutex = nullptr;

} // namespace

ComPtr<TIDETextExpert> TIDETextExpert::Create() {
    auto expert = ComPtr<TIDETextExpert>::attach(new TIDETextExpert());
    expert->Construct(); // on failure `expert` releases the only reference: the destructor runs
    return expert;
}

void TIDETextExpert::Construct() {
    // Other processes see by this name that the add-in is loaded; when the mutex exists already
    // the call answers it without ownership, and that is fine. It is never released or closed,
    // and made once per loaded image: an unload that a worker's module reference delayed leaves
    // it to the next construction.
    if (!InstanceMutex) InstanceMutex = ::CreateMutexA(nullptr, TRUE, "Brimlore");
    // Decided anew by every construction, not inherited from an expert of the same image.
    SetLanguageChoice(-1);

    settingsFolder_ = GetSettingsFolder(false);
    resources_ = AddinModule();

    helpMenu_ = FindHelpMenu(BorlandIDEServices());
    if (!helpMenu_) return; // no Help menu: no settings, no entries, no quote window
    ConstructFromSettings(helpMenu_.get());
}

namespace {

// The click handler of each web entry, by its site; the entries themselves follow kWebSites.
struct WebClick {
    const WebSite* site;
    void (TIDETextExpert::*click)(IMenuItem*);
};
constexpr WebClick kWebClicks[] = {
    {&kGoogle, &TIDETextExpert::GoogleClick},
    {&kDelphiPraxis, &TIDETextExpert::DelphiPraxisClick},
    {&kDelphiForum, &TIDETextExpert::DelphiForumClick},
    {&kMsdn, &TIDETextExpert::MsdnClick},
};

constexpr auto ClickOf(const WebSite* site) {
    for (const WebClick& entry : kWebClicks)
        if (entry.site == site) return entry.click;
    return decltype(WebClick::click){};
}

constexpr bool EverySiteHasAClick() {
    for (const WebSite* site : kWebSites)
        if (!ClickOf(site)) return false;
    return true;
}
static_assert(EverySiteHasAClick(), "a site of kWebSites has no click handler in kWebClicks");

// The index of the Help menu's first separator, or -1.
int FirstSeparator(IMenuItem* menu) {
    for (int i = 0, n = menu->GetCount(); i < n; ++i) {
        ComPtr<IMenuItem> item;
        if (SUCCEEDED(menu->GetItem(i, item.put())) && item && item->IsLine()) return i;
    }
    return -1;
}

void Check(HRESULT hr) {
    CheckHResult(hr, "The IDE refused a menu operation");
}

} // namespace

SettingsFile TIDETextExpert::Settings() const {
    CreateFolderLevels(settingsFolder_);
    return SettingsFile(SettingsFileIn(settingsFolder_));
}

void TIDETextExpert::ConstructFromSettings(IMenuItem* helpMenu) {
    SettingsFile settings = Settings();
    const std::string path = settings.Path();
    // Entries already shown would be dead once the expert is gone: whatever fails from here on,
    // they go again.
    ScopeGuard removeEntries([this] { RemoveEntries(); });
    // Every write of the phase goes to one working copy of the file, which takes the file's
    // place in one step at the end, the comment lines with it when they are due.
    SettingsBatch batch(path);
    bool commentsDue = false;
    auto commit = [&batch, &commentsDue, &path] {
        SettingsLock lock(path);
        batch.Commit(commentsDue ? WriteBatch::TextEdit(WithSettingsComments)
                                 : WriteBatch::TextEdit());
    };
    try {
        QuoteSettings quote;
        {
            // Another IDE starting at the same moment waits until this one's settings are
            // complete.
            SettingsLock lock(path);
            RemoveLeftoverCopies(path); // of writers that ended before their copy took its place
            DecideLanguage(settings);   // under the lock: a read may not meet the other IDE's write
            ReadSettingsAndBuild(helpMenu, settings, commentsDue, quote);
        }
        // The icons' files are judged after the lock: another IDE's start does not wait for
        // this one's decoding; no download is waited for.
        icons_->Begin();
        // The quote step comes last, after every step that can fail: a start that fails does
        // not use up the day's quote.
        SettingsLock lock(path);
        quote_ = StartQuoteOfTheDay(quote, settings, resources_, IsIdeReady);
        commit();
    } catch (...) {
        // What was written until the failure still reaches the file, as key by key writes
        // would have left it; the first failure is the one told.
        try {
            commit();
        } catch (...) {
            TraceCaughtException("TIDETextExpert construction, settings after a failure");
        }
        throw;
    }
    removeEntries.Dismiss(); // construction succeeded: the entries stay while the expert lives
}

void TIDETextExpert::RemoveEntries() noexcept {
    for (auto& item : entries_)
        helpMenu_->Remove(item.get()); // an entry the menu no longer holds is gone already
    entries_.clear();
}

void TIDETextExpert::ReadSettingsAndBuild(IMenuItem* helpMenu, SettingsFile& settings,
                                          bool& commentsDue, QuoteSettings& quote) {
    faviconMode_ = ReadFaviconMode(settings);
    EntrySettings help = ReadHelpSettings(settings, commentsDue);
    // An entry's icon: planned before its entry is built, set once construction has left the
    // settings lock (MenuIcons::Begin), or when its download comes.
    icons_ = std::make_unique<MenuIcons>(IconSource{faviconMode_, settingsFolder_, resources_});
    icons_->Prepare(helpMenu, 0); // the help viewer's icon, saved once; no download
    BuildEntry(helpMenu, help.caption, help.key, help.shift, &TIDETextExpert::OldHelpClick, -1);
    icons_->Attach(CurrentItem.get());
    int webEntries = 0;
    for (const WebSite* site : kWebSites) {
        EntrySettings web = ReadWebSettings(settings, *site);
        if (!web.active) continue;
        const bool favicon = faviconMode_ > 0;
        if (favicon) icons_->Prepare(helpMenu, site->iconIndex);
        bool inserted =
            BuildEntry(helpMenu, web.caption, web.key, web.shift, ClickOf(site), kStockWebImage);
        if (favicon) icons_->Attach(CurrentItem.get());
        if (inserted) ++webEntries;
    }
    AddWebSeparator(helpMenu, webEntries);
    CurrentItem.reset();
    quote = ReadQuoteSettings(settings);
}

bool TIDETextExpert::BuildEntry(IMenuItem* helpMenu, const std::string& caption, int key, int shift,
                                ClickOperation click, int imageIndex) {
    Check(helpMenu->CreateItem(CurrentItem.put()));
    CurrentItem->SetCaption(caption.c_str());
    auto handler = ComPtr<MenuClickHandler>::attach(new MenuClickHandler(this, click));
    handlers_.push_back(handler);
    CurrentItem->SetOnClick(handler.get());
    CurrentItem->SetShortCut(ComposeShortCut(key, shift));
    CurrentItem->SetImageIndex(imageIndex);
    int separator = FirstSeparator(helpMenu);
    if (separator < 0) return false;
    Check(helpMenu->Insert(separator, CurrentItem.get()));
    entries_.push_back(CurrentItem);
    return true;
}

void TIDETextExpert::AddWebSeparator(IMenuItem* helpMenu, int webEntries) {
    if (webEntries < 1) return;
    int separator = FirstSeparator(helpMenu);
    if (separator < webEntries) return;
    ComPtr<IMenuItem> line;
    Check(helpMenu->CreateItem(line.put()));
    line->SetCaption("-");
    Check(helpMenu->Insert(separator - webEntries, line.get()));
    entries_.push_back(line);
}

std::string TIDETextExpert::GetTopic() {
    return CaptureTopic(BorlandIDEServices());
}

void TIDETextExpert::Search(const WebSite& site) {
    SearchSite(Settings(), site.section, GetTopic());
}

void TIDETextExpert::SearchGoogle() {
    Search(kGoogle);
}
void TIDETextExpert::SearchDelphiPraxis() {
    Search(kDelphiPraxis);
}
void TIDETextExpert::SearchDelphiForum() {
    Search(kDelphiForum);
}
void TIDETextExpert::SearchMsdn() {
    Search(kMsdn);
}

void TIDETextExpert::OldHelpClick(IMenuItem*) {
    Execute();
}
void TIDETextExpert::GoogleClick(IMenuItem*) {
    SearchGoogle();
}
void TIDETextExpert::DelphiPraxisClick(IMenuItem*) {
    SearchDelphiPraxis();
}
void TIDETextExpert::DelphiForumClick(IMenuItem*) {
    SearchDelphiForum();
}
void TIDETextExpert::MsdnClick(IMenuItem*) {
    SearchMsdn();
}

TIDETextExpert::~TIDETextExpert() {
    FreeQuoteWindow(std::move(quote_));
    icons_.reset(); // cancels the downloads still running; no late icon reaches the menu
    // The entries leave the IDE's menu before their handlers let go of the expert: the IDE's
    // menu may outlive the add-in's code.
    RemoveEntries();
    for (auto& handler : handlers_)
        handler->Detach();
    Viewer.Close();
}

const char* STDMETHODCALLTYPE TIDETextExpert::GetIDString() {
    return "zorvat.BrimloreExpert";
}

const char* STDMETHODCALLTYPE TIDETextExpert::GetName() {
    return "BrimloreExpert";
}

DWORD STDMETHODCALLTYPE TIDETextExpert::GetState() {
    return 0;
}

void STDMETHODCALLTYPE TIDETextExpert::Execute() {
    try {
        LookupHold hold(*this);
        SettingsFile settings = Settings();
        DecideLanguage(settings); // without a Help menu construction read no settings
        RunOldHelpLookup(
            settings, Viewer, [this] { return GetTopic(); }, [this] { return Loaded(); },
            [](int index) { return MainMenuPicture(BorlandIDEServices(), index); });
    } catch (...) {
        TraceCaughtException("TIDETextExpert::Execute");
        // A lookup that fails ends quietly; nothing may reach the IDE.
    }
}

} // namespace brimlore
