// The web entries' menu icons while the expert is constructed and after: every download that
// the entries need starts at once, each on a worker thread of its own (IconDownload);
// construction waits for them together for a bound, then gives every entry its image; an entry
// whose download still runs shows the image it would have without it and gets the downloaded
// icon when it comes, applied on the main thread by a hidden window that this object owns.
// Everything here but the downloads runs on the IDE's main thread.
#pragma once

#include "base/UniqueHandle.h"
#include "ideapi/ToolsApi.h"
#include "subsystems/icons/IconDownload.h"

#include <memory>
#include <vector>

namespace brimlore {

// How long construction waits for the downloads, all together.
inline constexpr DWORD kIconWaitMs = 1000;
// The image of a web entry without an icon: index 153 of the IDE's menu image list.
inline constexpr int kStockWebImage = 153;

class MenuIcons {
  public:
    explicit MenuIcons(IconSource source) : source_(std::move(source)) {}
    // Cancels the downloads still running and destroys the window: no late result reaches the
    // menu or the image list afterwards.
    ~MenuIcons();
    MenuIcons(const MenuIcons&) = delete;
    MenuIcons& operator=(const MenuIcons&) = delete;

    // Plans the icon of web entry `iconIndex` (reading and completing its "Favicon" key, testing
    // its cache file) and starts its download when one is due. Fails with an AddinError when a
    // file cannot be written or no thread can be started.
    void Prepare(IMenuItem* helpMenu, int iconIndex);
    // The menu item of the entry prepared last.
    void Attach(IMenuItem* item);
    // Waits for the downloads together until `waitMs` after the first one started, then sets
    // the image of every prepared entry, in the order prepared, into the Help menu's image
    // list. A finished download that could not write its cache file fails with its AddinError.
    void Settle(DWORD waitMs = kIconWaitMs);

    // Downloads that have not yet been applied (tests).
    int Pending() const;

  private:
    struct Entry {
        ComPtr<IMenuItem> helpMenu, item;
        MenuIconPlan plan;
        std::shared_ptr<IconDownload> download;
        UniqueIcon before; // the image it has without the download
    };
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    HWND Window();
    void Arrived(size_t entry);
    static void Show(Entry& entry, HICON icon);
    static void Load(Entry& entry);

    const IconSource source_;
    std::vector<Entry> entries_;
    UniqueWindow window_;
    ULONGLONG firstStart_ = 0;
};

} // namespace brimlore
