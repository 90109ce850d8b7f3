// The add-in's one expert: a wizard that the IDE registers and drives, and that owns the
// add-in's Help-menu entries' behaviour.
#pragma once

#include "base/UniqueHandle.h"
#include "ideapi/ComObject.h"
#include "ideapi/ToolsApi.h"
#include "subsystems/lookup/Shell.h"
#include "subsystems/settings/SettingsFile.h"

#include <memory>
#include <string>
#include <vector>

namespace brimlore {

class MenuClickHandler;
class MenuIcons;
class QuoteOfTheDay;
struct QuoteSettings;
struct StartSettings;
struct WebSite;

// Whether the IDE called the termination callback since the last start (a callback without
// context, so the flag is the library's).
extern bool Terminated;

class TIDETextExpert final : public ideapi::ComObject<IOTAWizard> {
  public:
    // Constructs the expert and runs its construction sequence. On failure the half-built expert
    // is destroyed and the failure propagates. Answers the one reference the caller holds.
    static ComPtr<TIDETextExpert> Create();

    // IOTANotifier: nothing to do on these notifications.
    void STDMETHODCALLTYPE AfterSave() override {}
    void STDMETHODCALLTYPE BeforeSave() override {}
    void STDMETHODCALLTYPE Destroyed() override {}
    void STDMETHODCALLTYPE Modified() override {}
    // IOTAWizard
    const char* STDMETHODCALLTYPE GetIDString() override;
    const char* STDMETHODCALLTYPE GetName() override;
    DWORD STDMETHODCALLTYPE GetState() override;
    void STDMETHODCALLTYPE Execute() override;

    // Keeps the expert alive while a lookup runs, also when the IDE lets go of it meanwhile.
    class LookupHold {
      public:
        explicit LookupHold(TIDETextExpert& expert) : expert_(expert) {
            ::InterlockedIncrement(&expert_.lookupHolds_);
            expert_.AddRef();
        }
        ~LookupHold() {
            ::InterlockedDecrement(&expert_.lookupHolds_);
            expert_.Release(); // may be the last reference
        }
        LookupHold(const LookupHold&) = delete;
        LookupHold& operator=(const LookupHold&) = delete;

      private:
        TIDETextExpert& expert_;
    };
    // Whether the add-in is still loaded: false once the IDE has called the termination
    // callback, or when nobody but running lookups holds the expert any more.
    bool Loaded() const { return !Terminated && RefCount() > lookupHolds_; }

    // The lookups; each web search is the lookup of its site's section.
    std::string GetTopic();
    void Search(const WebSite& site);
    void SearchGoogle();
    void SearchDelphiPraxis();
    void SearchDelphiForum();
    void SearchMsdn();
    // The lookup of a site the user listed, by its section.
    void SearchListed(const std::string& section);
    // Click handlers of the Help-menu entries; the sender is ignored.
    void OldHelpClick(IMenuItem* sender);
    void GoogleClick(IMenuItem* sender);
    void DelphiPraxisClick(IMenuItem* sender);
    void DelphiForumClick(IMenuItem* sender);
    void MsdnClick(IMenuItem* sender);

  private:
    using ClickOperation = void (TIDETextExpert::*)(IMenuItem*);

    TIDETextExpert() = default;
    ~TIDETextExpert() override;
    void Construct();
    // The settings phase, under the settings lock, then the icons outside it (no download waited
    // for), then the quote step; the phase's writes reach the file in one step at the end, also
    // when a step failed. When it fails, the entries it inserted are taken out of the menu again.
    void ConstructFromSettings(IMenuItem* helpMenu);
    // The Help menu's entries and their icons' plans as the settings phase read them.
    void BuildFromSettings(IMenuItem* helpMenu, const StartSettings& start);
    // Creates an entry owned by the Help menu and inserts it above the menu's first separator;
    // answers whether it was inserted (a menu without separators shows none).
    // `site`: the section of the listed site whose lookup the click runs instead of `click`.
    bool BuildEntry(IMenuItem* helpMenu, const std::string& caption, int key, int shift,
                    ClickOperation click, int imageIndex, const std::string& site = {});
    // Under the settings lock: the copies that killed writers left of the listed sites' cache
    // files (the other files' are swept before the reading).
    void SweepListedSiteCopies(const StartSettings& start) const;
    // Takes every entry the expert put into the Help menu out of it again.
    void RemoveEntries() noexcept;
    // A separator above the first of `webEntries` web entries just inserted.
    void AddWebSeparator(IMenuItem* helpMenu, int webEntries);
    // The settings file, its folder made first when it is missing.
    SettingsFile Settings() const;

    // What construction decided once and hands down.
    std::string settingsFolder_;           // with "\" at the end
    HMODULE resources_ = nullptr;          // the module with the add-in's resources
    int faviconMode_ = 1;                  // LoadFavicon as read at start
    std::unique_ptr<QuoteOfTheDay> quote_; // the quote window, while one was started

    LONG lookupHolds_ = 0;
    ComPtr<IMenuItem> CurrentItem; // the entry being built
    HelpViewer Viewer;             // the viewer the last old-help lookup started
    // Click handlers handed to the IDE's menu items; detached when the expert goes, after its
    // entries have left the menu.
    std::vector<ComPtr<MenuClickHandler>> handlers_;
    ComPtr<IMenuItem> helpMenu_;             // the IDE's Help menu, when it has one
    std::vector<ComPtr<IMenuItem>> entries_; // the entries and separator put into it
    // The web entries' icons, with the downloads that may still run after construction.
    std::unique_ptr<MenuIcons> icons_;
};

} // namespace brimlore
