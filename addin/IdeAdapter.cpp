/*
 * Finds the IDE's services object through a pointer exported by the host executable, and queries
 * it for the main menu and its pictures. Nothing is cached here, so each call looks the export and
 * the menu up afresh.
 */
#include "IdeAdapter.h"
#include "base/Diagnostics.h"
#include "base/Helpers.h"

namespace brimlore {

IBorlandIDEServices* BorlandIDEServices() {
    // The export is a variable, not a function: its address is read first, then the pointer stored
    // there.
    auto slot = reinterpret_cast<IBorlandIDEServices**>(
        ::GetProcAddress(::GetModuleHandleA(nullptr), kServicesExport));
    return slot ? *slot : nullptr;
}

bool IsIdeReady() {
    return FindOwnWindow(kIdeMainWindowClass) &&
           !FindOwnWindow(kIdeFormClass, kIdeSplashScreenTitle);
}

bool SameMenuName(const char* a, const char* b) {
    auto withoutAmpersands = [](const char* s) {
        // A null name counts as empty, since std::string must not be built from null; "&Help" and
        // "Help" both become "Help".
        std::string text(s ? s : "");
        std::erase(text, '&');
        return text;
    };
    return CodePageEqualNoCase(withoutAmpersands(a), withoutAmpersands(b));
}

HICON MainMenuPicture(IBorlandIDEServices* services, int index) {
    try {
        auto nta = Query<INTAServices>(services);
        ComPtr<IMainMenu> menu;
        ComPtr<IMenuImages> images;
        if (FAILED(nta->GetMainMenu(menu.put())) || !menu) return nullptr;
        if (FAILED(menu->GetImages(images.put())) || !images) return nullptr;
        return images->GetIcon(index);
    } catch (...) {
        TraceCaughtException("MainMenuPicture");
        return nullptr;
    }
}

ComPtr<IMenuItem> FindHelpMenu(IBorlandIDEServices* services) {
    // Outside any try, unlike in MainMenuPicture: an exception here reaches the caller and ends
    // the expert's construction.
    auto nta = Query<INTAServices>(services);
    ComPtr<IMainMenu> menu;
    if (FAILED(nta->GetMainMenu(menu.put())) || !menu) return nullptr;
    for (int i = 0, n = menu->GetCount(); i < n; ++i) {
        ComPtr<IMenuItem> item;
        if (SUCCEEDED(menu->GetItem(i, item.put())) && item &&
            SameMenuName(item->GetName(), "HelpMenu"))
            return item;
    }
    return nullptr;
}

} // namespace brimlore
