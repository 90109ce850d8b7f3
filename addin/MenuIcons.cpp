#include "MenuIcons.h"
#include "base/Diagnostics.h"
#include "base/Errors.h"
#include "base/Helpers.h"
#include "base/Module.h"
#include "base/WindowClass.h"
#include "base/WindowReport.h"
#include "subsystems/icons/IconDecoding.h"

namespace brimlore {

namespace {

constexpr char kWindowClass[] = "BrimloreMenuIcons";

} // namespace

MenuIcons::~MenuIcons() {
    for (Entry& e : entries_)
        if (e.work) e.work->Cancel(); // nothing is posted or changed after this
    if (window_) {
        window_.reset(); // and what was posted before goes with the window
        ::UnregisterClassA(kWindowClass, AddinModule());
    }
}

HWND MenuIcons::Window() {
    if (window_) return window_.get();
    if (!RegisterWindowClass({kWindowClass, WindowProc, AddinModule()}))
        throw AddinError("cannot register the menu icons' window");
    // A message-only window: never shown, never listed among the IDE's windows.
    window_.reset(::CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    AddinModule(), CreationParam()));
    if (!window_) throw AddinError("cannot create the menu icons' window");
    return window_.get();
}

void MenuIcons::Prepare(IMenuItem* helpMenu, MenuIconPlan plan) {
    Entry entry;
    entry.helpMenu = ComPtr<IMenuItem>::share(helpMenu);
    if (plan.index == 0) entry.without = -1; // the old-help entry has no stock image
    entry.plan = std::move(plan);
    entries_.push_back(std::move(entry));
}

void MenuIcons::Attach(IMenuItem* item) {
    if (!entries_.empty()) entries_.back().item = ComPtr<IMenuItem>::share(item);
}

void MenuIcons::Begin() {
    for (size_t place = 0; place < entries_.size(); ++place) {
        Entry& e = entries_[place];
        if (!e.item) continue; // begun already
        Show(e, nullptr);
        if (!e.plan.path.empty()) {
            try {
                const Left left = AtOnce(e);
                if (left != Left::kNothing) {
                    e.work = MenuIconWork::Start(e.plan, Window(), kMenuIconArrived, place,
                                                 left == Left::kDownload);
                    continue; // the icon follows when its file has been read or downloaded
                }
            } catch (...) {
                TraceCaughtException("MenuIcons work"); // the entry keeps what it shows
            }
        }
        e = Entry{};
    }
}

MenuIcons::Left MenuIcons::AtOnce(Entry& e) {
    MenuIconPlan& plan = e.plan;
    // "help.ico" is never tested or renewed once it exists.
    if (plan.index == 0 && !FileExists(plan.path) && !TrySaveViewerIcon(plan.path))
        return Left::kFile; // its write would wait for a held file
    JudgedCacheFile file;
    const CacheFileState state = TryCacheFile(plan.path, file);
    if (state == CacheFileState::kHeld) return Left::kFile;
    const JudgedCacheFile* read = state == CacheFileState::kRead ? &file : nullptr;
    JudgeMenuIcon(plan, read); // a damaged file deleted, under the settings lock
    if (read && read->bytes && plan.loads.value_or(true)) {
        UniqueIcon icon(IconOfIcoFile(*read->bytes));
        Show(e, icon.get());
    }
    return plan.download ? Left::kDownload : Left::kNothing;
}

int MenuIcons::Pending() const {
    int n = 0;
    for (const Entry& e : entries_)
        n += e.work != nullptr;
    return n;
}

void MenuIcons::Arrived(size_t place) {
    if (place >= entries_.size()) return;
    Entry& e = entries_[place];
    if (!e.work || !e.item) return;             // ended already
    const bool finished = e.work->IsFinished(); // before the reading: the last comes first
    if (std::optional<std::string> reading = e.work->TakeReading()) {
        UniqueIcon icon(reading->empty() ? nullptr : IconOfIcoFile(*reading));
        Show(e, icon.get());
    }
    if (!finished) return;
    try {
        e.work->Changed();
    } catch (...) {
        TraceCaughtException("MenuIcons late work");
        // A cache file that could not be written: the entry keeps what it shows.
    }
    e = Entry{};
}

void MenuIcons::Show(Entry& entry, HICON icon) {
    int index = entry.without; // no icon
    if (icon) {
        ComPtr<IMenuImages> images;
        CheckHResult(entry.helpMenu->GetImageList(images.put()),
                     "The IDE refused a menu operation");
        // The index the list returns, also when it refuses the icon (-1: no image).
        if (images) index = images->AddIcon(icon); // the list keeps its own copy
    }
    entry.item->SetImageIndex(index);
}

std::optional<LRESULT> MenuIcons::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    static constexpr MessageHandler<MenuIcons> kMessageMap[] = {
        {kMenuIconArrived, &MenuIcons::OnIconArrived},
    };
    return Dispatch(*this, kMessageMap, msg, wp, lp);
}

LRESULT MenuIcons::OnIconArrived(WPARAM entry, LPARAM) {
    Arrived(static_cast<size_t>(entry));
    return 0;
}

} // namespace brimlore
