#include "BrimloreExpert.h"
#include "IdeAdapter.h"
#include "MenuClickHandler.h"
#include "MenuIcons.h"
#include "ShortCut.h"
#include "base/Diagnostics.h"
#include "base/Module.h"
#include "base/SharedFile.h"
#include "subsystems/icons/FaviconCache.h"
#include "subsystems/icons/ListedSiteIcon.h"
#include "subsystems/lookup/OldHelp.h"
#include "subsystems/lookup/TopicCapture.h"
#include "subsystems/lookup/WebSearch.h"
#include "subsystems/quote/QuoteOfTheDay.h"
#include "subsystems/quote/QuoteWindow.h"
#include "subsystems/settings/Folders.h"
#include "subsystems/settings/Language.h"
#include "subsystems/settings/ListedSites.h"
#include "subsystems/settings/Sections.h"
#include "subsystems/settings/SettingsFile.h"
#include "subsystems/settings/SettingsLock.h"
#include "subsystems/settings/SettingsPhase.h"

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

// What the settings phase reads at start: every section in the order of the file's rules, each
// completed, and the plan of every entry's icon (a web entry's "Favicon" key completed).
struct StartSettings {
    int faviconMode = 1;
    EntrySettings help;
    bool commentsDue = false; // the old-help entry's caption was written
    struct Web {
        const WebSite* site;
        EntrySettings settings;
        std::optional<MenuIconPlan> icon;
    };
    std::vector<Web> web;
    // The sites the user listed in "Sites", in the list's order, after the four.
    struct Listed {
        ListedSite site;
        std::optional<MenuIconPlan> icon;
    };
    std::vector<Listed> listed;
    MenuIconPlan helpIcon;
    QuoteSettings quote;
};

namespace {

StartSettings ReadStartSettings(SettingsFile& settings, const IconSource& where) {
    DecideLanguage(settings); // once per process
    StartSettings start;
    start.faviconMode = ReadFaviconMode(settings);
    start.help = ReadHelpSettings(settings, start.commentsDue);
    IconSource source = where;
    source.mode = start.faviconMode;
    start.helpIcon = PlanMenuIcon(0, source, settings); // the help viewer's icon; no download
    for (const WebSite* site : kWebSites) {
        StartSettings::Web web{site, ReadWebSettings(settings, *site), std::nullopt};
        if (web.settings.active && start.faviconMode > 0)
            web.icon = PlanMenuIcon(site->iconIndex, source, settings);
        start.web.push_back(std::move(web));
    }
    int iconIndex = kFirstListedIconIndex;
    for (const std::string& section : ReadSiteList(settings).sections) {
        StartSettings::Listed listed{ReadListedSite(settings, section), std::nullopt};
        if (listed.site.hasUrl && listed.site.settings.active && start.faviconMode > 0)
            listed.icon = PlanListedSiteIcon(iconIndex, section, source, settings);
        ++iconIndex;
        start.listed.push_back(std::move(listed));
    }
    start.quote = ReadQuoteSettings(settings);
    return start;
}

} // namespace

void TIDETextExpert::ConstructFromSettings(IMenuItem* helpMenu) {
    const std::string path = Settings().Path();
    // Entries already shown would be dead once the expert is gone: whatever fails from here on,
    // they go again.
    ScopeGuard removeEntries([this] { RemoveEntries(); });
    // The phase decides from one reading of the file; every write of it reaches the file in one
    // step at the end, the comment lines with it when they are due.
    SettingsPhase phase(path, ConstructionStepHook());
    StartSettings start;
    const IconSource where{1, settingsFolder_, resources_};
    auto commit = [&phase, &start, &path] {
        SettingsLock lock(path);
        phase.Commit([&start](ProfileText& text) {
            if (start.commentsDue) AddSettingsComments(text);
        });
    };
    try {
        {
            // Another IDE starting at the same moment waits until this one's settings are
            // complete.
            SettingsLock lock(path);
            RemoveLeftoverCopies(settingsFolder_, AddinFileNames());
            phase.Read([&start, &where](SettingsFile& settings) {
                start = ReadStartSettings(settings, where);
            });
            SweepListedSiteCopies(start);
        }
        BuildFromSettings(helpMenu, start);
        // The icons' files are read and judged on the network worker, after the lock: the
        // start waits for no file another program holds and for no download.
        icons_->Begin();
        // The quote step comes last, after every step that can fail: a start that fails does
        // not use up the day's quote.
        SettingsLock lock(path);
        SettingsFile settings = phase.File();
        quote_ = StartQuoteOfTheDay(start.quote, settings, resources_, IsIdeReady);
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

void TIDETextExpert::SweepListedSiteCopies(const StartSettings& start) const {
    if (start.listed.empty()) return;
    std::vector<std::string> names;
    for (const StartSettings::Listed& listed : start.listed)
        names.push_back(ListedSiteImageFile(listed.site.section));
    RemoveLeftoverCopies(settingsFolder_, names);
}

void TIDETextExpert::RemoveEntries() noexcept {
    for (auto& item : entries_)
        helpMenu_->Remove(item.get()); // an entry the menu no longer holds is gone already
    entries_.clear();
}

void TIDETextExpert::BuildFromSettings(IMenuItem* helpMenu, const StartSettings& start) {
    faviconMode_ = start.faviconMode;
    const EntrySettings& help = start.help;
    // An entry's icon: planned in the phase, set once construction has left the settings lock
    // (MenuIcons::Begin), or when its download comes.
    icons_ = std::make_unique<MenuIcons>(IconSource{faviconMode_, settingsFolder_, resources_});
    icons_->Prepare(helpMenu, start.helpIcon);
    BuildEntry(helpMenu, help.caption, help.key, help.shift, &TIDETextExpert::OldHelpClick, -1);
    icons_->Attach(CurrentItem.get());
    int webEntries = 0;
    for (const StartSettings::Web& web : start.web) {
        if (!web.settings.active) continue;
        if (web.icon) icons_->Prepare(helpMenu, *web.icon);
        bool inserted = BuildEntry(helpMenu, web.settings.caption, web.settings.key,
                                   web.settings.shift, ClickOf(web.site), kStockWebImage);
        if (web.icon) icons_->Attach(CurrentItem.get());
        if (inserted) ++webEntries;
    }
    for (const StartSettings::Listed& listed : start.listed) {
        const ListedSite& site = listed.site;
        if (!site.hasUrl || !site.settings.active) continue;
        if (listed.icon) icons_->Prepare(helpMenu, *listed.icon);
        bool inserted = BuildEntry(helpMenu, site.settings.caption, site.settings.key,
                                   site.settings.shift, nullptr, kStockWebImage, site.section);
        if (listed.icon) icons_->Attach(CurrentItem.get());
        if (inserted) ++webEntries;
    }
    AddWebSeparator(helpMenu, webEntries);
    CurrentItem.reset();
}

bool TIDETextExpert::BuildEntry(IMenuItem* helpMenu, const std::string& caption, int key, int shift,
                                ClickOperation click, int imageIndex, const std::string& site) {
    Check(helpMenu->CreateItem(CurrentItem.put()));
    CurrentItem->SetCaption(caption.c_str());
    auto handler = ComPtr<MenuClickHandler>::attach(
        site.empty() ? new MenuClickHandler(this, click) : new MenuClickHandler(this, site));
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
void TIDETextExpert::SearchListed(const std::string& section) {
    SearchSite(Settings(), section.c_str(), GetTopic());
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
